// The request object: construction, fields, copying, sub-requests, the live-request registry,
// the uploaded files deleted at destruction and the script-visible dispatch.
// Labels: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/XMLContext.h"
#include "foundation/XMLHashMap.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/HostSetup.h"
#include "request/RequestList.h"
#include "request/XMLRequest.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::TempDir;

namespace fs = std::filesystem;

// Each test gets a fixture of its own, because GoogleTest builds a new object per test. SetUp runs
// HostSetup before the body creates its first request, and the files a test makes lie in a
// directory of its own.
class Request : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
  }

  // The stream is a temporary that is destroyed at the end of its statement, so the file is
  // written and closed before the path is returned. Tests can check or delete it straight away.
  std::string MakeFile(const std::string& name) {
    const std::string path = (dir / name).string();
    std::ofstream(path) << "data";
    return path;
  }
  // Searches under the registry lock and compares addresses, so r itself is not dereferenced here.
  static bool Listed(TXMLRequest* r) {
    std::lock_guard lock(RequestListLock());
    const auto& list = RequestList();
    return std::find(list.begin(), list.end(), r) != list.end();
  }

  const TempDir temp_{"xmlrequest_test"};
  // Must stay below temp_: members are initialised in declaration order, and this one reads the
  // path of the finished temp_.
  const fs::path dir = temp_.Path();
};

// With null for both web objects, the getters that would read them answer with neutral values, and
// saved contexts, sub-requests and logged errors stay null until something is put into them.
// Context and document exist from the start.
TEST_F(Request, ARequestWithoutClientHasItsDefaults) {
  Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
  EXPECT_FALSE(r->GetIsHead());
  EXPECT_EQ(r->GetStatusCode(), 0);
  EXPECT_EQ(r->GetReasonString(), "");
  EXPECT_EQ(r->GetFieldByName("Host"), "");
  EXPECT_EQ(r->GetMaxWaitingTime(), 2000);
  EXPECT_FALSE(r->GetKilled());
  EXPECT_TRUE(r->GetContext());
  EXPECT_TRUE(r->GetDocument());
  EXPECT_FALSE(r->GetParams());
  EXPECT_FALSE(r->GetRequestSession());
  EXPECT_EQ(r->GetSavedContexts(), nullptr);
  EXPECT_EQ(r->GetSubRequests(), nullptr);
  EXPECT_EQ(r->GetLogErrors(), nullptr);
  EXPECT_EQ(r->GetThread(), std::this_thread::get_id());
  // The times count in days, so 1.0 / 24 / 60 allows a difference of one minute.
  EXPECT_NEAR(r->GetCreationTime(), Now(), 1.0 / 24 / 60);
  EXPECT_NEAR(r->GetStartTime(), Now(), 1.0 / 24 / 60);
  EXPECT_EQ(r->GetResponseContentLength(), 0);
  EXPECT_TRUE(Listed(r.get()));

  Ref<TXMLRequest> next = MakeRef<TXMLRequest>(nullptr, nullptr);
  // Numbers are handed out in order of construction. The check relies on no other request being
  // created between r and next.
  EXPECT_EQ(next->GetRequestNo(), r->GetRequestNo() + 1);
}

TEST_F(Request, HeadIsDecidedFromTheMethodInAnyLetterCase) {
  const std::pair<const char*, bool> cases[] = {{"HEAD", true}, {"head", true}, {"Head", true}, {"GET", false}, {"POST", false}};
  for (const auto& [method, head] : cases) {
    TWebRequest web;
    web.Method = method;
    // The request keeps a plain pointer to web. Declaring web first makes it outlive the request,
    // since locals are destroyed in reverse order.
    Ref<TXMLRequest> r = MakeRef<TXMLRequest>(&web, nullptr);
    EXPECT_EQ(r->GetIsHead(), head) << method;
  }
}

// The request stores no status of its own: reads and writes go through to the response object, so
// 404 set here shows up in response.StatusCode. Field names are matched without regard to letter
// case.
TEST_F(Request, ReadsTheWebObjects) {
  TWebRequest web;
  web.SetField("Accept-Language", "de");
  TWebResponse response;
  Ref<TXMLRequest> r = MakeRef<TXMLRequest>(&web, &response);
  EXPECT_EQ(r->GetFieldByName("accept-language"), "de");
  EXPECT_EQ(r->GetStatusCode(), 200);
  r->SetStatusCode(404);
  r->SetReasonString("Gone Fishing");
  EXPECT_EQ(response.StatusCode, 404);
  EXPECT_EQ(r->GetReasonString(), "Gone Fishing");
  // A line break in the reason would end the status line and let the rest pass as a header of its
  // own, so the setter throws instead of storing the text.
  EXPECT_THROW(r->SetReasonString("x\r\nSet-Cookie: a=b"), EHeaderInjection);
}

TEST_F(Request, LeavesTheRegistryAsItWas) {
  // The test compares with the size at its start, not with zero, because requests made elsewhere
  // in the process may still be listed. The lock covers the reading alone, since the request built
  // next enters and leaves the same list.
  std::size_t before;
  {
    std::lock_guard lock(RequestListLock());
    before = RequestList().size();
  }
  { Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr); }
  std::lock_guard lock(RequestListLock());
  EXPECT_EQ(RequestList().size(), before);
}

// Switching debug or profiler on takes effect when the settings hold the value 1 for it. Missing
// settings or another value such as yes leave the flag off, and no exception is raised. Switching
// off works even while the setting is 1.
TEST_F(Request, SettingsDecideDebugAndProfiler) {
  Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
  r->SetDebug(true);  // no settings at all
  EXPECT_FALSE(r->GetDebug());
  Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
  settings->SetValues("VOXA_Debug", "yes");
  r->SetParams(settings);
  r->SetDebug(true);
  EXPECT_FALSE(r->GetDebug());
  // The request refers to this same map, so a change made after SetParams counts at the next
  // SetDebug call without handing the settings over again.
  settings->SetValues("VOXA_Debug", "1");
  settings->SetValues("VOXA_Profiler", "1");
  r->SetDebug(true);
  r->SetProfiler(true);
  EXPECT_TRUE(r->GetDebug());
  EXPECT_TRUE(r->GetProfiler());
  r->SetDebug(false);
  EXPECT_FALSE(r->GetDebug());
}

// Fills a source with a distinct value per property, assigns it to a bare request and checks which
// properties arrive as copies, which are shared and which stay behind. A property added to the
// request needs a decision in Assign and a line here.
TEST_F(Request, AssignCopiesStateAndSharesDocuments) {
  TWebRequest web;
  TWebResponse response;
  Ref<TXMLRequest> src = MakeRef<TXMLRequest>(&web, &response);
  Ref<TXMLHashMap> settings = MakeRef<TXMLHashMap>();
  Ref<TXMLHashMap> global = MakeRef<TXMLHashMap>();
  global->SetValues("Lang", "fr");
  // Lang is stored in the global parameters and not in the context itself, so finding it through
  // the copy later proves that the copy's context looks up the same parents.
  Ref<IXMLContext3>(As<IXMLContext3>(src->GetContext()))->SetGlobalParams(global);
  src->SetAction("Login");
  src->SetAsync(true);
  src->GetCallStack().Add("A");
  src->GetContext()->SetValues("User", "ann");
  src->SaveContext();
  src->GetCookies().Add("lang=en");
  src->GetFiles().Add("upload=/tmp/none");
  src->GetHTTPFields().Add("Host=example");
  src->SetParams(settings);
  src->Kill();
  src->LogError("first");
  src->SetMaxWaitingTime(50);
  src->SetRemoteHost("10.0.0.1");
  src->SetStartTime(123.5);
  src->SetQueueFileName("queue.xml");
  src->SetContent("body");

  Ref<TXMLRequest> copy = MakeRef<TXMLRequest>(nullptr, nullptr);
  const Ref<IXMLContext> ownContext = copy->GetContext();
  // Assigning null is accepted and leaves the request as it was.
  copy->Assign(nullptr);
  EXPECT_EQ(copy->GetAction(), "");
  copy->Assign(src);

  EXPECT_EQ(copy->GetAction(), "Login");
  EXPECT_TRUE(copy->GetAsync());
  EXPECT_EQ(copy->GetContext(), ownContext);  // the context keeps its identity
  EXPECT_EQ(copy->GetContext()->GetValues("User"), "ann");
  EXPECT_EQ(copy->GetContext()->GetValues("Lang"), "fr");  // its parents follow the source's
  ASSERT_NE(copy->GetSavedContexts(), nullptr);
  // The saved contexts are the same objects in both requests; their contents are not cloned.
  EXPECT_EQ(copy->GetSavedContexts()->front(), src->GetSavedContexts()->front());
  EXPECT_EQ(copy->GetCookie("LANG"), "en");
  EXPECT_EQ(copy->GetFileCount(), 1);
  EXPECT_EQ(copy->GetHTTPFields().GetValue("Host"), "example");
  EXPECT_EQ(copy->GetParams(), Ref<IXMLContext>(settings));
  EXPECT_TRUE(copy->GetKilled2());
  ASSERT_NE(copy->GetLogErrors(), nullptr);
  EXPECT_EQ(copy->GetLogErrors()->GetCommaText(), "first");
  EXPECT_EQ(copy->GetMaxWaitingTime(), 50);
  EXPECT_EQ(copy->GetWebRequest(), &web);
  EXPECT_EQ(copy->GetWebResponse(), &response);
  // The number is copied too, so a request number can belong to several live objects and does not
  // identify one of them.
  EXPECT_EQ(copy->GetRequestNo(), src->GetRequestNo());
  EXPECT_EQ(copy->GetRemoteHost(), "10.0.0.1");
  EXPECT_EQ(copy->GetStartTime(), 123.5);
  EXPECT_EQ(copy->GetQueueFileName(), "");  // not copied
  EXPECT_EQ(copy->GetContent(), "");
  EXPECT_FALSE(copy->GetIsHead());

  // Lists are copies, documents are shared.
  copy->GetCallStack().Add("B");
  EXPECT_EQ(src->GetCallStack().GetCount(), 1);
  src->GetDocument()->LoadXML("<Root/>");
  src->GetDocument()->SetValue("Seen", "yes");
  EXPECT_EQ(copy->GetDocument()->GetValue("Seen"), "yes");

  // A source without errors or saved contexts empties the copy's.
  Ref<TXMLRequest> clean = MakeRef<TXMLRequest>(nullptr, nullptr);
  copy->Assign(clean);
  // Assign empties the list it created earlier and does not set it back to null. That is why the
  // pointer can be used here, although a request that never logged an error returns null.
  EXPECT_EQ(copy->GetLogErrors()->GetCount(), 0);
  EXPECT_TRUE(copy->GetSavedContexts()->empty());
  // The killed flag is overwritten in both directions: assigning a source that is not killed
  // revives a killed copy.
  EXPECT_FALSE(copy->GetKilled());
}

// An Assign that emptied the target's lists before reading the source would lose everything here,
// because both are the same object.
TEST_F(Request, AssigningARequestToItselfKeepsItsState) {
  Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
  r->GetContext()->SetValues("User", "ann");
  r->GetCookies().Add("lang=en");
  r->LogError("kept");
  r->Assign(r);
  EXPECT_EQ(r->GetContext()->GetValues("User"), "ann");
  EXPECT_EQ(r->GetCookie("lang"), "en");
  EXPECT_EQ(r->GetLogErrors()->GetCount(), 1);
}

TEST_F(Request, SubRequestsShareTheNumberAndLiveWithTheParent) {
  TWebResponse response;
  std::size_t before;
  {
    std::lock_guard lock(RequestListLock());
    before = RequestList().size();
  }
  {
    Ref<TXMLRequest> parent = MakeRef<TXMLRequest>(nullptr, &response);
    parent->SetAction("Main");
    // The action property and the context value named Action are separate. The sub-request
    // inherits the property Main, while its own context gets Child and the parent's context keeps
    // Main.
    parent->GetContext()->SetValues("Action", "Main");
    Ref<IXMLRequest2> sub = parent->AddSubRequest("Child");
    EXPECT_EQ(sub->GetRequestNo(), parent->GetRequestNo());
    EXPECT_EQ(sub->GetContext()->GetValues("Action"), "Child");
    EXPECT_EQ(parent->GetContext()->GetValues("Action"), "Main");
    EXPECT_EQ(sub->GetAction(), "Main");
    EXPECT_EQ(sub->GetWebResponse(), &response);
    EXPECT_EQ(sub->GetDocument(), parent->GetDocument());
    ASSERT_NE(parent->GetSubRequests(), nullptr);
    EXPECT_EQ(parent->GetSubRequests()->size(), 1u);
    sub.reset();
    // Declared after parent, so it is released first when the block ends. Parent and sub-request
    // then leave the registry while this thread no longer holds its lock.
    std::lock_guard lock(RequestListLock());
    EXPECT_EQ(RequestList().size(), before + 2);  // the parent holds it
  }
  std::lock_guard lock(RequestListLock());
  EXPECT_EQ(RequestList().size(), before);
}

// A copy kept after the HTTP exchange (a sub-request, a request queued to run later) reaches the
// host's web objects while they live and never after the host detached them (ASan shows a use of
// the freed objects).
TEST_F(Request, CopiesLetGoOfTheWebObjectsWhenTheExchangeEnds) {
  // The web objects are on the heap so that the test can free them while the three requests are
  // still alive.
  auto web = std::make_unique<TWebRequest>();
  web->Fields.emplace_back("Host", "example");
  auto response = std::make_unique<TWebResponse>();
  Ref<TXMLRequest> parent = MakeRef<TXMLRequest>(web.get(), response.get());
  Ref<IXMLRequest2> sub = parent->AddSubRequest("Later");
  Ref<TXMLRequest> copy = MakeRef<TXMLRequest>(nullptr, nullptr);
  copy->Assign(parent);

  sub->SetStatusCode(202);
  EXPECT_EQ(response->StatusCode, 202);
  EXPECT_EQ(copy->GetFieldByName("Host"), "example");

  // Called on the parent alone, yet it has to reach the sub-request and the assigned copy too. It
  // must come before the two resets, which free what the requests point to.
  parent->DetachWebExchange();
  web.reset();
  response.reset();
  // After the detach, reads give the same values as for a request built without a client, and the
  // setters and SendResponse must return without throwing.
  for (const Ref<IXMLRequest2>& r : {Ref<IXMLRequest2>(parent), sub, Ref<IXMLRequest2>(copy)}) {
    EXPECT_EQ(r->GetFieldByName("Host"), "");
    EXPECT_EQ(r->GetStatusCode(), 0);
    EXPECT_EQ(r->GetWebResponse(), nullptr);
    r->SetStatusCode(500);
    r->SetContentType("text/plain");
    r->SetCustomHeader("X-Late", "1");
    r->SetContent("late");
    r->SendResponse();
  }
}

// A copy running on another thread while the host ends the exchange: the detach waits for the
// use in progress, and the copy's later uses find no web objects.
TEST_F(Request, ADetachWaitsForAUseOnAnotherThread) {
  auto web = std::make_unique<TWebRequest>();
  auto response = std::make_unique<TWebResponse>();
  Ref<TXMLRequest> parent = MakeRef<TXMLRequest>(web.get(), response.get());
  Ref<IXMLRequest2> sub = parent->AddSubRequest("Later");
  // The flag started proves that the thread has used the web objects at least once before the
  // detach begins; done ends its loop.
  std::atomic<bool> started{false}, done{false};
  std::thread user([&] {
    for (int i = 0; !done; ++i) {
      // The status runs through 200 to 299 and starts over, so i = 130 gives 230. It is not zero
      // at any time, which the last check relies on.
      sub->SetStatusCode(200 + i % 100);
      (void)sub->GetFieldByName("Host");
      started = true;
    }
  });
  while (!started) std::this_thread::yield();
  parent->DetachWebExchange();
  web.reset();
  response.reset();
  // Gives the thread time to go on calling after both web objects are freed, which is the case
  // under test.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  done = true;
  user.join();
  // The thread kept setting codes from 200 upwards until the end, so zero shows that those late
  // writes were dropped and not kept in the request.
  EXPECT_EQ(sub->GetStatusCode(), 0);
}

TEST_F(Request, DestructionDeletesTheUploadedFilesStillListed) {
  const std::string kept = MakeFile("kept.txt");
  const std::string removed = MakeFile("removed.txt");
  {
    Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
    // Entries have the form field=path, and destruction deletes the file at the path.
    r->GetFiles().Add("a=" + kept);
    // Clearing forgets the entries without touching the files, which is how an upload is kept
    // beyond the request.
    r->ClearFiles();
    EXPECT_EQ(r->GetFileCount(), 0);
    r->GetFiles().Add("b=" + removed);
    // A listed file that does not exist must not disturb the destruction or the deletion of the
    // others.
    r->GetFiles().Add("c=" + (dir / "never-there.txt").string());
  }
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(removed));
}

TEST_F(Request, ACopyNeitherDeletesTheOriginalsUploadsNorSendsItsStreamTwice) {
  const std::string upload = MakeFile("upload.txt");
  TWebResponse response;
  {
    Ref<TXMLRequest> src = MakeRef<TXMLRequest>(nullptr, &response);
    src->GetFiles().Add("file=" + upload);
    auto stream = std::make_shared<TStringStream>("once");
    src->SetContentStream(stream);
    {
      Ref<TXMLRequest> copy = MakeRef<TXMLRequest>(nullptr, nullptr);
      copy->Assign(src);
      EXPECT_EQ(copy->GetContentStream(), stream);  // shared until one of them sends it
      // The copy was built without a response and sends through the one it took over from src.
      copy->SendResponse();
      EXPECT_EQ(copy->GetContentStream(), nullptr);
      EXPECT_EQ(src->GetContentStream(), nullptr);  // taken: the original cannot send it again
      // The parent keeps this sub-request after the local reference ends, so it is destroyed
      // together with src and not at the end of this block.
      Ref<IXMLRequest2> sub = src->AddSubRequest("Child");
    }
    EXPECT_TRUE(fs::exists(upload));  // the copy and the sub-request only listed it
    EXPECT_EQ(src->GetFileCount(), 1);
  }
  EXPECT_FALSE(fs::exists(upload));  // the request that received it deletes it
}

// Calls arrive by name, as from a script. Names match in any letter case, results come back as
// variants, and errors raised inside a method reach the caller as EOleException.
TEST_F(Request, ScriptsCallThroughTheDispatchTable) {
  Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
  r->GetCookies().Add("lang=en");
  Ref<IDispatch> d(r.get());
  DispatchArgs name{Variant("lang")};
  EXPECT_EQ(d->Invoke("getcookie", DispatchKind::Method, name).AsString(), "en");
  DispatchArgs none;
  Ref<IDispatch> context = d->Invoke("GetContext", DispatchKind::Method, none).AsDispatch();
  EXPECT_EQ(Supports<IXMLContext>(context), r->GetContext());
  // The first argument is the code: it becomes the exception's message and stays readable through
  // GetErrorCode after the exception has been caught.
  DispatchArgs error{Variant("E42"), Variant("Readable")};
  try {
    d->Invoke("RaiseError", DispatchKind::Method, error);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "E42");
  }
  EXPECT_EQ(d->Invoke("GetErrorCode", DispatchKind::Method, none).AsString(), "E42");
  // No file was uploaded, so index 3 is out of range.
  DispatchArgs badIndex{Variant(3)};
  EXPECT_THROW(d->Invoke("GetFileFieldName", DispatchKind::Method, badIndex), EOleException);
}

}  // namespace
}  // namespace voxa
