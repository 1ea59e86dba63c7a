// The request queue: taking requests (killed ones dropped), the listing, killing, and the
// persistent form: request files in day folders, the list file, the error folder and a queue
// made again over the same folder after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatDateTime.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "server/XMLRequestQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

Ref<TXMLRequest> NewRequest(const std::string& Action = "") {
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  request->SetAction(Action);
  return request;
}

// Every regular file below Dir, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& Dir) {
  // Directory iteration has no fixed order and separators differ between platforms; sorting and
  // generic paths make the result comparable with a literal list. Directories themselves are left
  // out, so empty folders do not show.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Dir))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), Dir).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

class RequestQueue : public ::testing::Test {
 protected:
  void SetUp() override { HostSetup(); }
};

// Without an argument the queue gives its first live request. With an argument it gives that very
// request, queued or not, as long as the queue is not empty.
TEST_F(RequestQueue, DequeueDropsKilledRequestsAndTakesAGivenRequestOnly) {
  TXMLRequestQueue queue;
  EXPECT_EQ(queue.Dequeue(), nullptr);
  EXPECT_EQ(queue.Dequeue(NewRequest()), nullptr) << "an empty queue gives none, even for a given request";

  std::vector<Ref<TXMLRequest>> requests;
  for (int i = 0; i < 4; ++i) {
    requests.push_back(NewRequest());
    queue.Enqueue(requests.back());
  }
  requests[0]->Kill();
  requests[1]->Kill();
  // The two killed requests at the front are removed on the way to the third, so four queued
  // entries become one.
  EXPECT_EQ(queue.Dequeue().get(), requests[2].get());
  EXPECT_EQ(queue.Count(), 1);

  const Ref<TXMLRequest> stranger = NewRequest();
  // A request that was not queued comes straight back and the count stays at 1; the next call
  // passes a queued one, which is taken out.
  EXPECT_EQ(queue.Dequeue(stranger).get(), stranger.get());
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(queue.Dequeue(requests[3]).get(), requests[3].get());
  EXPECT_EQ(queue.Count(), 0);
}

TEST_F(RequestQueue, KillByNumberAndKillAll) {
  TXMLRequestQueue queue;
  const Ref<TXMLRequest> a = NewRequest(), b = NewRequest();
  queue.Enqueue(a);
  queue.Enqueue(b);
  // The number is passed as text and touches the matching request alone.
  queue.Kill(std::to_string(b->GetRequestNo()));
  EXPECT_FALSE(a->GetKilled());
  EXPECT_TRUE(b->GetKilled());
  // Text that matches no request is accepted without an exception.
  queue.Kill("no such number");
  queue.KillAll();
  EXPECT_TRUE(a->GetKilled());
  EXPECT_EQ(queue.Dequeue(), nullptr) << "only killed requests were queued";
}

TEST_F(RequestQueue, ListingShowsRowCountPathsAndKillMarks) {
  TXMLRequestQueue queue;
  const Ref<TXMLRequest> slash = NewRequest("/list"), plain = NewRequest(""), named = NewRequest("Show");
  slash->SetRemoteHost("client.example");
  slash->SetMaxWaitingTime(1500);
  named->Kill();
  for (const auto& request : {slash, plain, named}) queue.Enqueue(request);

  const Ref<IXMLCursor> doc = NewXMLCursor();
  doc->LoadXML("<Root/>");
  // A row limit of 0 still reports how many requests wait, but lists none of them.
  queue.GetXML(doc, "Waiting", 0);
  EXPECT_EQ(doc->GetValue("Waiting/@RowCount"), "3");
  EXPECT_EQ(doc->GetValue("Waiting/@MaxRows"), "0");
  EXPECT_EQ(doc->Select("Waiting/WAITING")->GetCount(), 0);

  doc->LoadXML("<Root/>");
  // The limit of 10 is above the three waiting requests, so each gets a row, named after the list
  // in capitals and placed in queue order.
  queue.GetXML(doc, "Waiting", 10);
  const Ref<IXMLCursor> rows = doc->Select("Waiting/WAITING");
  ASSERT_EQ(rows->GetCount(), 3);
  EXPECT_EQ(doc->GetValue("Waiting/WAITING[1]/WAITING_INDEX"), std::to_string(slash->GetRequestNo()));
  EXPECT_EQ(doc->GetValue("Waiting/WAITING[1]/CLIENT_NAME"), "client.example");
  // PATH is derived from the action: "/list" loses its slash and is put in capitals, an empty
  // action shows as "Default", and "Show" stays as it is.
  EXPECT_EQ(doc->GetValue("Waiting/WAITING[1]/PATH"), "LIST");
  EXPECT_EQ(doc->GetValue("Waiting/WAITING[1]/MAX_WAITING"), "1500");
  EXPECT_EQ(doc->GetValue("Waiting/WAITING[2]/PATH"), "Default");
  EXPECT_EQ(doc->GetValue("Waiting/WAITING[3]/PATH"), "Show");
  // The element is present just on rows of killed requests; the others lack it instead of carrying
  // an empty one.
  EXPECT_EQ(doc->Select("Waiting/WAITING/CLIENT_KILLED")->GetCount(), 1);
  EXPECT_EQ(doc->GetValue("Waiting/WAITING[3]/CLIENT_KILLED"), "(Kill requested)");
}

TEST_F(RequestQueue, PersistentQueueStoresDayFilesAndSurvivesARestart) {
  TempDir dir("voxa-queue");
  const std::string folder = (dir / "Queue").string();
  const std::string listFile = (dir / "Queue.lst").string();
  Ref<TXMLApplication> app = MakeRef<TXMLApplication>(dir.Path().string());
  // The application must be set before the restart step, because a request loaded from its file
  // takes its parameters from the application's InitParams. It is a global and is reset at the end
  // of the test.
  SetXMLApplication(app);
  const std::string day = FormatDateTime("yyyymmdd", Now());

  std::string storedFile;
  {
    // Neither the folder nor the list file exists yet; the queue makes them. The inner block ends
    // the queue's life with its request still waiting, which stands for a process that stops.
    TXMLRequestQueue queue(folder, listFile);
    const Ref<TXMLRequest> request = NewRequest("MAIL");
    request->SetAsync(true);
    request->GetContext()->SetValue("Recipient", "ann@example.org");
    queue.Enqueue(request);
    storedFile = request->GetQueueFileName();
    const fs::path stored(storedFile);
    EXPECT_EQ(stored.parent_path(), fs::path(folder) / day);
    const std::string name = stored.filename().string();
    // Eight digits of the date and a dot make nine characters. The name ends with the request
    // number and ".log".
    EXPECT_EQ(name.substr(0, 9), day + ".");
    EXPECT_TRUE(name.ends_with("." + std::to_string(request->GetRequestNo()) + ".log")) << name;
    // The list file holds one full path per line, each closed by CR LF.
    EXPECT_EQ(ReadAnsiStringFromFile(listFile), storedFile + "\r\n");
    // Written through temporary files that were renamed: nothing else is left in the folder.
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{day + "/" + name});
  }

  // The process ends with the request still queued; a new queue over the same files has it.
  TXMLRequestQueue restarted(folder, listFile);
  // The constructor filled the queue from the list file; nothing was enqueued here.
  ASSERT_EQ(restarted.Count(), 1);
  const Ref<IXMLRequest> loaded = restarted.Dequeue();
  ASSERT_NE(loaded, nullptr);
  auto* loaded2 = dynamic_cast<IXMLRequest2*>(loaded.get());
  EXPECT_TRUE(loaded2->GetAsync());
  EXPECT_EQ(loaded2->GetAction(), "MAIL");
  EXPECT_EQ(loaded->GetContext()->GetValue("Recipient"), "ann@example.org");
  EXPECT_EQ(loaded2->GetParams().get(), app->InitParams.get()) << "a loaded request reads the settings";
  EXPECT_EQ(restarted.FileList(), std::vector<std::string>{storedFile}) << "listed until it is settled";

  // A request that failed goes to the error folder of the day, off the list.
  restarted.Error(loaded);
  EXPECT_FALSE(fs::exists(storedFile));
  // The failed request keeps its file name and moves under Errors, again into a folder for the
  // day.
  EXPECT_TRUE(fs::exists(fs::path(folder) / "Errors" / day / fs::path(storedFile).filename()));
  EXPECT_TRUE(restarted.FileList().empty());
  EXPECT_EQ(ReadAnsiStringFromFile(listFile), "");
  // A third queue over the same files reads the now empty list, so what lies in the error folder
  // stays out.
  EXPECT_EQ(TXMLRequestQueue(folder, listFile).Count(), 0) << "a moved request is not queued again";
  SetXMLApplication(nullptr);
}

TEST_F(RequestQueue, SettledAndUnreadableRequestFiles) {
  testing::TraceCapture trace;
  TempDir dir("voxa-queue");
  const std::string folder = (dir / "Queue").string();
  const std::string listFile = (dir / "Queue.lst").string();
  TXMLRequestQueue queue(folder, listFile);

  // A processed request's file is deleted and unlisted.
  const Ref<TXMLRequest> done = NewRequest("A");
  queue.Enqueue(done);
  // Taking a request does not settle it: its file and list entry go when Done is called.
  queue.Done(queue.Dequeue());
  EXPECT_FALSE(fs::exists(done->GetQueueFileName()));
  EXPECT_TRUE(queue.FileList().empty());

  // A killed request dropped on the way leaves no file behind.
  const Ref<TXMLRequest> killed = NewRequest("B");
  queue.Enqueue(killed);
  killed->Kill();
  // Nobody receives a killed request to call Done on it, so Dequeue has to delete its file and
  // list entry itself.
  EXPECT_EQ(queue.Dequeue(), nullptr);
  EXPECT_FALSE(fs::exists(killed->GetQueueFileName()));
  EXPECT_TRUE(queue.FileList().empty());

  // A file queued by name that cannot be read is moved aside; the request is still given out.
  const std::string broken = (dir / "broken.log").string();
  WriteAnsiStringToFile("not a request", broken, true);
  // The name is listed at once, while the content is read when the request is taken, so the bad
  // file does not show until Dequeue.
  queue.EnqueueFile(broken);
  EXPECT_EQ(queue.FileList(), std::vector<std::string>{broken});
  const Ref<IXMLRequest> taken = queue.Dequeue();
  ASSERT_NE(taken, nullptr);
  // Nothing could be loaded from the file, yet the request handed out is marked asynchronous.
  EXPECT_TRUE(dynamic_cast<IXMLRequest2*>(taken.get())->GetAsync());
  EXPECT_FALSE(fs::exists(broken));
  EXPECT_TRUE(queue.FileList().empty());
  // The log line carries the full original path, which identifies the file after it has been moved
  // away.
  EXPECT_NE(trace.Text().find("TXMLRequestQueue.Dequeue - Cannot load request " + broken), std::string::npos);
}

}  // namespace
}  // namespace voxa
