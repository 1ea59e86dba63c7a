// Asynchronous execution: ExecuteAsync prepares and queues requests for the application's
// worker, which runs them in order, settles their queue files and runs what is queued before it
// stops; a stored queue is picked up again by the next worker; an EnqueueAsyncRequest handler
// may take a request over. Also the upload registry.
// Labels: threads
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/PathUtils.h"
#include "platform/NamedEvent.h"
#include "platform/Sync.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "server/ApplicationEvents.h"
#include "server/UploadProgress.h"
#include "server/XMLApplication.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A dispatch that records the actions it runs; an action "FAIL" raises, "HOLD" waits for
// release, "SPAWN" queues the action "child" through App.
class RecordingDispatch {
 public:
  TXMLApplication* App = nullptr;
  TAsyncDispatch Function() {
    return [this](const Ref<IXMLRequest>& Request) {
      const std::string action = Request->GetContext()->GetValue("Action");
      if (action == "HOLD") {
        held.SetEvent();
        release.WaitFor(INFINITE_WAIT);
      }
      {
        std::lock_guard guard(lock_);
        actions_.push_back(action);
      }
      if (action == "FAIL") throw Exception("the service failed");
      if (action == "SPAWN") App->ExecuteAsync(nullptr, "child");
    };
  }
  std::vector<std::string> Actions() {
    std::lock_guard guard(lock_);
    return actions_;
  }
  TEvent held{true, false};
  TEvent release{true, false};

 private:
  std::mutex lock_;
  std::vector<std::string> actions_;
};

class AsyncExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
    dispatch.App = app.get();
  }
  Ref<TXMLApplication> app = MakeRef<TXMLApplication>("/srv/app");
  RecordingDispatch dispatch;
};

TEST_F(AsyncExecution, QueuedRequestsRunInOrderAndTheWorkerDrainsWhenStopped) {
  app->StartAsyncThread(std::make_shared<TXMLRequestQueue>(), dispatch.Function());
  app->ExecuteAsync(nullptr, "hold");
  dispatch.held.WaitFor(INFINITE_WAIT);
  for (const char* action : {"first", "FAIL", "second", "spawn"}) app->ExecuteAsync(nullptr, action);
  const Ref<TXMLRequest> killed = MakeRef<TXMLRequest>(nullptr, nullptr);
  app->ExecuteAsync(killed, "never");
  killed->Kill();
  EXPECT_EQ(app->GetAsyncQueue()->Count(), 5);

  dispatch.release.SetEvent();
  app->StopAsyncThread();  // returns once everything queued has run, also what the requests queued
  EXPECT_EQ(dispatch.Actions(), (std::vector<std::string>{"HOLD", "FIRST", "FAIL", "SECOND", "SPAWN", "CHILD"}));
  EXPECT_EQ(app->GetAsyncQueue(), nullptr);
  EXPECT_THROW(app->ExecuteAsync(nullptr, "late"), Exception) << "no worker any more";
}

TEST_F(AsyncExecution, ExecuteAsyncPreparesTheRequestAsAnInternalOne) {
  app->StartAsyncThread(std::make_shared<TXMLRequestQueue>(), dispatch.Function());
  app->ExecuteAsync(nullptr, "hold");  // keeps the worker away from the request looked at
  dispatch.held.WaitFor(INFINITE_WAIT);
  const Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  auto* context = dynamic_cast<IXMLContext3*>(request->GetContext().get());
  context->SetClientValue("NextAction", "Elsewhere");
  context->SetClientValue("ExceptionAction", "Elsewhere");
  context->SetClientValue("Request.RemoteAddr", "10.0.0.9");
  app->ExecuteAsync(request, "sendMail");

  EXPECT_TRUE(request->GetAsync());
  EXPECT_TRUE(request->GetLocal());
  EXPECT_EQ(request->GetAction(), "SENDMAIL");
  EXPECT_EQ(request->GetParams().get(), app->InitParams.get());
  EXPECT_EQ(context->GetGlobalParams().get(), app->GlobalParams.get());
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Action", "SENDMAIL"},
           {"NextAction", ""},
           {"ExceptionAction", ""},
           {"VOXA_Async", "1"},
           {"Request.RemoteAddr", "127.0.0.1"},
           {"Request.RemoteHost", "localhost"}})
    EXPECT_EQ(context->GetServerValue(name), value) << name;
  EXPECT_NE(request->GetStartTime(), 0.0);
  EXPECT_EQ(app->GetAsyncQueue()->Count(), 1);

  dispatch.release.SetEvent();
  app->StopAsyncThread();
  EXPECT_EQ(dispatch.Actions(), (std::vector<std::string>{"HOLD", "SENDMAIL"}));
}

TEST_F(AsyncExecution, AnEnqueueAsyncRequestHandlerMayTakeTheRequestOver) {
  app->StartAsyncThread(std::make_shared<TXMLRequestQueue>(), dispatch.Function());
  app->ExecuteAsync(nullptr, "hold");
  dispatch.held.WaitFor(INFINITE_WAIT);
  // The first request the handler sees it takes over, queuing another one in its place.
  int calls = 0;
  {
    std::lock_guard guard(app->ComponentsLock);
    app->OnEnqueueAsyncRequest.push_back(
        TEnqueueAsyncRequestEvent([&](const Ref<IDispatch>&, TEnqueueAsyncRequestEventArgs& e) {
          if (++calls > 1) return;
          app->ExecuteAsync(nullptr, "instead");
          e.Handled = true;
        }));
  }
  app->ExecuteAsync(nullptr, "taken");
  app->ExecuteAsync(nullptr, "plain");
  EXPECT_EQ(calls, 3);

  dispatch.release.SetEvent();
  app->StopAsyncThread();
  EXPECT_EQ(dispatch.Actions(), (std::vector<std::string>{"HOLD", "INSTEAD", "PLAIN"}));
}

TEST_F(AsyncExecution, APersistentQueueKeepsWhatIsLeftForTheNextWorker) {
  TempDir dir("voxa-async");
  SetXMLApplication(app);
  const std::string folder = (dir / "Async").string(), listFile = (dir / "Async.lst").string();
  auto queue = std::make_shared<TXMLRequestQueue>(folder, listFile);
  // Queued while the worker is held: the process ends before it runs them.
  app->StartAsyncThread(queue, dispatch.Function());
  app->ExecuteAsync(nullptr, "hold");
  dispatch.held.WaitFor(INFINITE_WAIT);
  app->ExecuteAsync(nullptr, "kept");
  app->ExecuteAsync(nullptr, "FAIL");
  EXPECT_EQ(queue->FileList().size(), 3u);
  {
    // A second process picks the stored requests up, in order.
    TXMLRequestQueue stored(folder, listFile);
    EXPECT_EQ(stored.Count(), 3);
  }
  dispatch.release.SetEvent();
  app->StopAsyncThread();
  EXPECT_EQ(dispatch.Actions(), (std::vector<std::string>{"HOLD", "KEPT", "FAIL"}));
  EXPECT_TRUE(queue->FileList().empty()) << "run requests are settled";
  std::vector<std::string> errors;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(folder) / "Errors"))
    if (entry.is_regular_file()) errors.push_back(entry.path().string());
  EXPECT_EQ(errors.size(), 1u) << "the failed one is kept aside";
  SetXMLApplication(nullptr);
}

TEST_F(AsyncExecution, UploadRegistry) {
  // A page that watches an upload nobody registered gets False and registers nothing.
  TXMLUploadProgress early("17");
  EXPECT_FALSE(app->UploadRegister("17", &early));
  EXPECT_EQ(app->Uploads.GetCount(), 0);

  // The receiving side registers the upload; the page attaches its record and is signalled by name.
  EXPECT_FALSE(app->UploadRegister("17", nullptr));
  TXMLUploadProgress progress("17");
  EXPECT_EQ(progress.EventName, "TXMLUploadProgress.17");
  EXPECT_TRUE(app->UploadRegister("17", &progress));
  EXPECT_EQ(app->Uploads.GetObject(app->Uploads.IndexOf("17")), &progress);
  EXPECT_TRUE(SetNamedEvent(UploadProgressEventName("17")));
  EXPECT_EQ(progress.Event->WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(progress.Event->WaitFor(0), TWaitResult::wrTimeout) << "automatic reset";
  app->UploadUnregister("17");
  EXPECT_EQ(app->Uploads.GetCount(), 0);
  EXPECT_FALSE(SetNamedEvent("TXMLUploadProgress.none"));
}

}  // namespace
}  // namespace voxa
