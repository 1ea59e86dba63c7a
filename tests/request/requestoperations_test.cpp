// The request's operations: errors with codes, the kill flag, saved contexts, the call stack,
// service nesting, uploaded files, cookies, the supervisor check, response headers, the
// redirect, the direct write and the elapsed time.
// Labels: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLContext.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/AppSettings.h"
#include "request/HostSetup.h"
#include "request/SupervisorTokens.h"
#include "request/XMLRequest.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::ReadFile;
using testing::TempDir;

namespace fs = std::filesystem;

// The tests drive a request that is bound to a web request and a response held by the fixture,
// then read the effects from those two objects.
class Operations : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
    settings = MakeRef<TXMLHashMap>();
    // MoveFileTo accepts only targets below this folder, and refuses to move anything when the
    // setting is missing.
    settings->SetValue(kRootDirSetting, dir.string());
    request = MakeRef<TXMLRequest>(&web, &response);
    request->SetParams(settings);
  }
  // The request is destroyed here, while the web request and the response it points to are still
  // alive.
  void TearDown() override { request.reset(); }

  // Binary mode keeps the bytes as given, including the zero bytes of UTF-16 text. The name may
  // contain a subfolder, but that folder must exist already, because opening a stream does not
  // create it.
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The result points into the response's own list, so it holds only until that list changes or
  // the response is replaced. Copy a value that is needed for longer. Null means there is no such
  // cookie.
  const TCookie* Cookie(const std::string& name) {
    for (const TCookie& c : response.Cookies())
      if (c.Name == name) return &c;
    return nullptr;
  }

  const TempDir temp_{"requestoperations_test"};
  const fs::path dir = temp_.Path();
  TWebRequest web;
  TWebResponse response;
  Ref<TXMLHashMap> settings;
  Ref<TXMLRequest> request;
};

// --- errors ---

TEST_F(Operations, RaiseErrorRecordsTheMessageAndRaisesTheCode) {
  // InsertLogError puts its text at the front and LogError at the end. After "top" is inserted
  // below, the order is therefore top, inserted, appended and then the text from RaiseError.
  request->InsertLogError("inserted");
  request->LogError("appended");
  try {
    request->RaiseError("E_DB", "The database is gone");
    FAIL();
  } catch (const Exception& e) {
    // The exception carries the code alone; the readable text goes to the error log.
    EXPECT_EQ(e.Message(), "E_DB");
  }
  EXPECT_EQ(request->GetErrorCode(), "E_DB");
  EXPECT_EQ(request->GetErrorCode2(), "E_DB");
  request->InsertLogError("top");
  // The last entry is in quotes because it contains spaces, which the comma text would otherwise
  // take as separators.
  EXPECT_EQ(request->GetLogErrors()->GetCommaText(), "top,inserted,appended,\"The database is gone\"");
  request->ClearErrors();
  EXPECT_EQ(request->GetErrorCode(), "");
  EXPECT_EQ(request->GetLogErrors()->GetCount(), 0);
}

TEST_F(Operations, LogItemsXMLStaysWellFormedAroundCDataEnds) {
  // The items are written as CDATA, which ends at the first "]]>". The entry has to come back
  // whole and as a single item.
  request->LogError("a ]]> b");
  request->LogError("<tag> & text");
  // XML 1.0 has no way to write the character 0x0B, so it is replaced by U+FFFD, whose UTF-8 bytes
  // EF BF BD are expected below.
  request->LogError("vertical\x0Btab");
  const std::string xml = request->GetLogItemsXML();
  EXPECT_EQ(xml.rfind("<Date>", 0), 0u);
  Ref<IXMLCursor> doc = NewXMLCursor();
  // The text is a fragment with two elements side by side, Date and LogItems, so it needs a root
  // element before it can be parsed.
  doc->LoadXML("<Log>" + xml + "</Log>");
  Ref<IXMLCursor> items = doc->Select("/Log/LogItems/LogItem");
  ASSERT_EQ(items->GetCount(), 3);
  EXPECT_EQ(items->GetValue("."), "a ]]> b");
  items->Next();
  EXPECT_EQ(items->GetValue("."), "<tag> & text");
  items->Next();
  EXPECT_EQ(items->GetValue("."), "vertical\xEF\xBF\xBDtab");
  EXPECT_EQ(doc->GetValue("/Log/Date").size(), 19u);

  // A request without errors still gives an empty LogItems element, so a reader finds the same
  // structure in both cases.
  Ref<TXMLRequest> clean = MakeRef<TXMLRequest>(nullptr, nullptr);
  EXPECT_NE(clean->GetLogItemsXML().find("</Date><LogItems></LogItems>"), std::string::npos);
}

TEST_F(Operations, KillIsSeenFromAnotherThread) {
  std::thread admin([&] { request->Kill(); });
  // Joining first means the flag is certainly set before it is read, so the test does not depend
  // on timing.
  admin.join();
  EXPECT_TRUE(request->GetKilled());
  EXPECT_TRUE(request->GetKilled2());
}

TEST_F(Operations, CheckKilledStopsALoopKilledFromAnotherThread) {
  EXPECT_NO_THROW(request->CheckKilled("Loop"));
  // Set by the worker after its first passed check. The main thread waits for it before calling
  // Kill, which guarantees that the loop has run and that rounds is above 0.
  std::atomic<bool> running{false};
  std::string caught;
  std::int64_t rounds = 0;
  std::thread worker([&] {
    try {
      for (;; ++rounds) {
        request->CheckKilled("Loop - row");
        running = true;
      }
    } catch (const Exception& e) {
      caught = e.Message();
    }
  });
  while (!running) std::this_thread::yield();
  request->Kill();  // the administration's thread
  // The join must come before the checks: rounds and caught are plain variables that the worker
  // writes.
  worker.join();
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(caught, "REQUEST_KILLED");
  EXPECT_EQ(request->GetErrorCode(), "REQUEST_KILLED");
  // The text given to CheckKilled becomes the last log entry, so the log tells which loop was
  // stopped.
  EXPECT_EQ(request->GetLogErrors()->Get(request->GetLogErrors()->GetCount() - 1), "Loop - row");
}

// --- saved contexts and call stack ---

TEST_F(Operations, SavedContextsComeBackWithTheirOwnEntriesOnly) {
  Ref<IXMLContext3> context = As<IXMLContext3>(request->GetContext());
  request->RestoreContext();  // nothing saved yet: no effect
  EXPECT_EQ(request->GetSavedContexts(), nullptr);

  // One value of each kind is saved, a server value and a client value, to show that each comes
  // back as what it was.
  context->SetValues("Step", "1");
  context->SetClientValue("Form", "sent");
  request->SaveContext();
  context->SetValues("Step", "2");
  context->SetValues("Extra", "x");
  // The profile is attached after the save. It still has to be there after the restore, which
  // replaces the context's own entries and leaves its parents alone.
  Ref<TXMLHashMap> profile = MakeRef<TXMLHashMap>();
  context->SetProfile(profile);

  request->RestoreContext();
  EXPECT_EQ(context->GetValues("Step"), "1");
  // "Extra" did not exist at the time of the save, so the restore removes it instead of merging
  // the two states.
  EXPECT_EQ(context->IndexOf("Extra"), -1);
  EXPECT_EQ(context->GetServerValue("Form"), "");  // still a client value
  EXPECT_EQ(context->GetValues("Form"), "sent");
  EXPECT_EQ(context->GetProfile(), Ref<IXMLContext2>(profile));  // parents stay
  EXPECT_TRUE(request->GetSavedContexts()->empty());

  // One restore too many is an error here, while the call at the top of the test did nothing. The
  // difference is that a list of saved contexts now exists, although it is empty.
  EXPECT_THROW(request->RestoreContext(), EOleException);
  EXPECT_EQ(request->GetLogErrors()->Get(0), "TXMLRequest.RestoreContext");
}

TEST_F(Operations, CallStackPushesAndPops) {
  request->PopCallStack();  // empty: nothing
  // The text lists the oldest entry first and ends every entry with CRLF, and a pop takes off the
  // newest one.
  request->PushCallStack("A");
  request->PushCallStack("B");
  EXPECT_EQ(request->GetCallStackText(), "A\r\nB\r\n");
  request->PopCallStack();
  EXPECT_EQ(request->GetCallStackText(), "A\r\n");
}

// --- service nesting ---

TEST_F(Operations, AServiceCannotRunInsideItself) {
  request->StackXMLService("A");
  request->StackXMLService("B");
  try {
    // Names are compared without regard to case, so "a" counts as a second run of "A" and exceeds
    // the limit of one.
    request->StackXMLService("a");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "STACK_OVERFLOW");
  }
  EXPECT_EQ(request->GetErrorCode(), "STACK_OVERFLOW");
  // The entry names the refused service first and then the services that were running, outermost
  // first.
  EXPECT_EQ(request->GetLogErrors()->Get(0), "XMLService Stack overflow: a A,B");
  // The refused run did not join the stack: the callers' counts and names are as they were.
  EXPECT_EQ(request->GetServiceStack().GetCommaText(), "A,B");

  request->UnstackXMLService("B");
  request->UnstackXMLService("A");
  EXPECT_EQ(request->GetServiceStack().GetCount(), 0);
  request->UnstackXMLService("A");  // no count left: only a warning

  request->StackXMLService("C");
  // The name does not match anything, yet the last entry, "C", is taken off, so the stack does not
  // keep an entry after an unbalanced call.
  request->UnstackXMLService("Never");  // removes the last stack entry anyway
  EXPECT_EQ(request->GetServiceStack().GetCount(), 0);
}

TEST_F(Operations, NestingFollowsTheProcessWideLimit) {
  // The limit counts runs of the same service: with 2, the second "A" is accepted and the third is
  // refused.
  MaxServiceNesting = 2;
  request->StackXMLService("A");
  request->StackXMLService("A");
  EXPECT_THROW(request->StackXMLService("A"), Exception);
  // The limit belongs to the whole process, so it goes back to 1 for the tests that follow. The
  // last call then shows that the two unstacks brought the count of "A" down to zero, as a single
  // leftover would make it throw.
  MaxServiceNesting = 1;
  request->UnstackXMLService("A");
  request->UnstackXMLService("A");
  request->StackXMLService("A");  // the count is gone: a new run is allowed
}

// --- uploaded files ---

TEST_F(Operations, ReadsUploadedFilesAsTextOfEitherEncoding) {
  // An upload is one "field=path" entry, and the other calls address it by its index in this list.
  // This file is UTF-8 without a byte order mark.
  request->GetFiles().Add("plain=" + MakeFile("plain.txt", "caf\xC3\xA9"));
  // The bytes FF FE mark little-endian UTF-16. The length 6 is given explicitly because the
  // literal contains zero bytes, at the first of which the string would otherwise end.
  request->GetFiles().Add("wide=" + MakeFile("wide.txt", std::string("\xFF\xFE" "h\0i\0", 6)));
  EXPECT_EQ(request->GetFileCount(), 2);
  EXPECT_EQ(request->GetFileFieldName(1), "wide");
  EXPECT_EQ(request->ReadFileContent(0), "caf\xC3\xA9");
  EXPECT_EQ(request->ReadFileContent(1), "hi");
  EXPECT_THROW(request->ReadFileContent(2), EOleException);
}

TEST_F(Operations, MoveFileToReplacesTheTargetAndCreatesItsFolder) {
  const std::string source = MakeFile("upload.tmp", "new");
  const std::string target = (dir / "store" / "sub" / "doc.txt").string();
  // The first move meets an existing folder and an existing file, which it replaces. The second
  // one goes to "fresh", which the move has to create.
  fs::create_directories(dir / "store" / "sub");
  MakeFile("store/sub/doc.txt", "old");
  request->GetFiles().Add("doc=" + source);
  request->MoveFileTo(0, target);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(fs::exists(source));
  // The entry still names the old path after the move, so the request must cope with a missing
  // file when it cleans up its uploads at the end.
  EXPECT_EQ(request->GetFiles().GetValueFromIndex(0), source);  // the entry stays

  request->GetFiles().Add("next=" + MakeFile("next.tmp", "n"));
  request->MoveFileTo(1, (dir / "fresh" / "n.txt").string());
  EXPECT_TRUE(fs::exists(dir / "fresh" / "n.txt"));
  request.reset();  // destruction finds nothing left to delete
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(Operations, UploadNamesFromTheClientStayInTheirFolder) {
  const std::string source = MakeFile("upload.tmp", "x");
  request->GetFiles().Add("doc=" + source);
  // Each non-empty case climbs with "..", once written with a backslash. The first would resolve
  // to dir/escape.txt, still inside the application's folder, and is refused all the same.
  for (const std::string bad : {"../escape.txt", "store/../../escape.txt", "..\\escape.txt", ""}) {
    const std::string target = bad.empty() ? bad : (dir / "store").string() + "/" + bad;
    EXPECT_THROW(request->MoveFileTo(0, target), EOleException) << bad;
  }
  // An absolute target outside the application's folder, or a link that leads out of it.
  const TempDir elsewhere{"requestoperations_elsewhere"};
  // The link lies inside the application's folder and points outside it. The path "link/x.txt"
  // looks harmless as text, so the target has to be resolved before it is judged.
  fs::create_symlink(elsewhere.Path(), dir / "link");
  for (const std::string& bad : {(elsewhere.Path() / "x.txt").string(), std::string("/tmp/x.txt"), std::string("link/x.txt")})
    EXPECT_THROW(request->MoveFileTo(0, bad), EOleException) << bad;
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  // A refused move leaves the upload where it was, and the next move uses the same entry.
  EXPECT_TRUE(fs::exists(source));
  // A relative target lies below the application's folder.
  request->MoveFileTo(0, "kept/doc.txt");
  EXPECT_EQ(ReadFile(dir / "kept" / "doc.txt"), "x");
  // Without an application folder nothing moves.
  settings->Clear();
  request->GetFiles().Add("other=" + MakeFile("other.tmp", "y"));
  // The target lies in the same folder as before; the only thing that has changed is that the
  // setting is gone.
  EXPECT_THROW(request->MoveFileTo(1, (dir / "y.txt").string()), EOleException);

  TWideStrings files;
  const std::string upload = (dir / "uploads").string();
  // Some clients send a full path as the file name. Only the part after the last slash or
  // backslash is kept, here "report.pdf".
  EXPECT_EQ(AddUploadedFile(files, "doc", upload, "C:\\Users\\ann\\report.pdf"), upload + "/report.pdf");
  EXPECT_EQ(AddUploadedFile(files, "doc2", upload, "../../etc/passwd"), upload + "/passwd");
  EXPECT_EQ(files.GetValue("doc2"), upload + "/passwd");
  // The last part of this name is "..", which is a folder and not a usable file name.
  EXPECT_THROW(AddUploadedFile(files, "doc3", upload, "dir/.."), Exception);
  // The list splits an entry at "=". With this field name the entry would read as field "a" with a
  // path beginning "/etc/x", so the name is refused.
  EXPECT_THROW(AddUploadedFile(files, "a=/etc/x", upload, "f.txt"), Exception);
}

// --- cookies and supervisor ---

TEST_F(Operations, CookiesGoToTheResponseUnlessTheRequestIsAsynchronous) {
  // An expiry of 0 means no expiry date, so the Expires attribute is left out and the cookie lasts
  // for the browser session.
  request->SetCookie("session", "s1", "example.org", "/app", 0);
  settings->SetValues("VOXA_CookiesPath", "/voxa");
  // No path is given here, so it comes from VOXA_CookiesPath. The lifetime is 1000 days, checked
  // to within an hour.
  request->SetPermanentCookie("lang", "en");
  ASSERT_EQ(response.Cookies().size(), 2u);
  EXPECT_EQ(Cookie("session")->Expires, NoHeaderDate);
  EXPECT_EQ(Cookie("session")->HeaderValue(), "session=s1; domain=example.org; path=/app");
  EXPECT_EQ(Cookie("lang")->Path, "/voxa");
  EXPECT_NEAR(Cookie("lang")->Expires, Now() + 1000, 1.0 / 24);

  // A line break in the value would start a header of its own, and in the next case a semicolon
  // would add an attribute. Both are refused before anything reaches the response.
  EXPECT_THROW(request->SetCookie("evil", "x\r\nSet-Cookie: admin=1", "", "", 0), EOleException);
  EXPECT_THROW(request->SetCookie("evil", "x; Domain=other.org", "", "", 0), EOleException);
  EXPECT_EQ(response.Cookies().size(), 2u);

  // Neither an asynchronous request nor one without a response has anywhere to put a cookie. Both
  // calls are ignored without an error, and the count stays at 2.
  request->SetAsync(true);
  request->SetCookie("late", "1", "", "", 0);
  Ref<TXMLRequest> offline = MakeRef<TXMLRequest>(nullptr, nullptr);
  offline->SetCookie("late", "1", "", "", 0);
  EXPECT_EQ(response.Cookies().size(), 2u);
}

// The settings hold the expected supervisor and Send puts the client's values into the request's
// context, so CheckSupervisor has two sides to compare.
class Supervisor : public Operations {
 protected:
  void SetUp() override {
    Operations::SetUp();
    settings->SetValues("VOXA_SupervisorEmail", "boss@example.org");
    settings->SetValues("KMQU_FlxkjqehkuNpnqrfkb", "s3cret");
  }
  void Send(const std::string& email, const std::string& password) {
    request->GetContext()->SetValues("VOXA_SupervisorEmail", email);
    request->GetContext()->SetValues("KMQU_FlxkjqehkuNpnqrfkb", password);
  }
  // Needs a request without earlier errors and a response without cookies: it looks at the first
  // log entry, and it demands that a refusal sets no cookie at all.
  void ExpectRefused() {
    try {
      request->CheckSupervisor();
      FAIL() << "accepted";
    } catch (const EOleException& e) {
      EXPECT_EQ(e.Message(), "VOXA_ADM_AUTHENTIFICATION_REQUIRED");
    }
    EXPECT_EQ(request->GetErrorCode(), "VOXA_ADM_AUTHENTIFICATION_REQUIRED");
    EXPECT_EQ(request->GetLogErrors()->Get(0), "TXMLRequest.CheckSupervisor");
    EXPECT_TRUE(response.Cookies().empty());
  }
};

TEST_F(Supervisor, AcceptsTheConfiguredSupervisorAndHandsOutATokenNotThePassword) {
  Send("boss@example.org", "s3cret");
  // The client already shows the address cookie, so only the token is added. The HTTPS test leaves
  // this line out and gets both cookies.
  request->GetCookies().Add("VOXA_SupervisorEmail=boss@example.org");
  request->CheckSupervisor();
  ASSERT_EQ(response.Cookies().size(), 1u);  // the address cookie was already there
  EXPECT_EQ(Cookie("KMQU_FlxkjqehkuNpnqrfkb"), nullptr);
  const TCookie* token = Cookie("VOXA_SupervisorToken");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->Value.size(), 32u);
  EXPECT_EQ(token->Value.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token->Value, "s3cret");
  EXPECT_TRUE(token->HttpOnly);
  EXPECT_FALSE(token->Secure);  // the request came over plain HTTP
  EXPECT_EQ(token->SameSite, "Strict");
  // A token cookie lasts eight hours; the tolerance is one minute.
  EXPECT_NEAR(token->Expires, Now() + 8.0 / 24, 1.0 / 24 / 60);
  EXPECT_EQ(token->HeaderValue().find("s3cret"), std::string::npos);

  // The next request shows the token alone and is let in; a forged or another's token is not.
  const std::string issued = token->Value;
  TWebResponse next;
  // The new request gets no address or password, so the token alone has to let it in. No further
  // cookie is issued for it.
  request = MakeRef<TXMLRequest>(&web, &next);
  request->SetParams(settings);
  request->GetCookies().Add("VOXA_SupervisorToken=" + issued);
  EXPECT_NO_THROW(request->CheckSupervisor());
  EXPECT_TRUE(next.Cookies().empty());
  // Two of these have the right length and alphabet and are simply unknown. The third shows that
  // the password does not work in place of a token.
  for (const std::string& forged : {std::string(32, '0'), issued.substr(1) + "0", std::string("s3cret")}) {
    request = MakeRef<TXMLRequest>(&web, &response);
    request->SetParams(settings);
    request->GetCookies().Add("VOXA_SupervisorToken=" + forged);
    // Clears the cookie of the successful login, which would otherwise fail the check for an empty
    // list.
    response = TWebResponse();
    ExpectRefused();
  }
  // A token issued to the address configured before is worth nothing after a change.
  settings->SetValues("VOXA_SupervisorEmail", "new@example.org");
  // The token itself is still within its eight hours. It is refused because it is tied to the
  // address it was issued for, and that no longer matches the settings.
  request = MakeRef<TXMLRequest>(&web, &response);
  request->SetParams(settings);
  request->GetCookies().Add("VOXA_SupervisorToken=" + issued);
  ExpectRefused();
}

TEST_F(Supervisor, TheTokenCookieIsSecureOverHttps) {
  web.Secure = true;
  Send("boss@example.org", "s3cret");
  request->CheckSupervisor();
  ASSERT_NE(Cookie("VOXA_SupervisorToken"), nullptr);
  EXPECT_TRUE(Cookie("VOXA_SupervisorToken")->Secure);
  EXPECT_NE(Cookie("VOXA_SupervisorEmail"), nullptr);
}

TEST(SupervisorTokens, ExpireAndStayBounded) {
  TSupervisorTokens tokens;
  // This token expired an hour before it is first checked, while the next one has a day left.
  const std::string old = tokens.Issue("a@example.org", Now() - 1.0 / 24);
  const std::string fresh = tokens.Issue("a@example.org", Now() + 1);
  EXPECT_NE(old, fresh);
  EXPECT_FALSE(tokens.Check(old, "a@example.org", Now()));
  EXPECT_TRUE(tokens.Check(fresh, "a@example.org", Now()));
  EXPECT_FALSE(tokens.Check(fresh, "a@example.org", Now() + 2));  // expired by then, and dropped
  // Both tokens are gone: each failed check on an expired token also removes it.
  EXPECT_EQ(tokens.Count(), 0u);
  // Every token here expires at least a day ahead, so the limit is kept by dropping tokens that
  // are still valid and not by expiry.
  for (std::size_t i = 0; i < TSupervisorTokens::MaxTokens + 5; ++i) tokens.Issue("a@example.org", Now() + 1 + i);
  EXPECT_EQ(tokens.Count(), TSupervisorTokens::MaxTokens);
}

TEST_F(Supervisor, RefusesWrongValues) {
  // The comparison is exact. A different case in either value or one trailing space is enough for
  // a refusal, and so are two empty values.
  const std::pair<const char*, const char*> cases[] = {
      {"boss@example.org", "S3CRET"}, {"BOSS@example.org", "s3cret"}, {"", ""}, {"boss@example.org", "s3cret "}};
  for (const auto& [email, password] : cases) {
    SCOPED_TRACE(std::string(email) + "/" + password);
    // A refusal leaves its code and log entry in the request, so each case starts with a new one.
    request = MakeRef<TXMLRequest>(&web, &response);
    request->SetParams(settings);
    Send(email, password);
    ExpectRefused();
  }
}

TEST_F(Supervisor, RefusesWhenNoSupervisorIsConfigured) {
  settings->Clear();
  // The client's empty values equal the missing settings. A plain comparison would accept them, so
  // a missing configuration has to be refused first.
  Send("", "");
  ExpectRefused();
}

TEST_F(Supervisor, TheContextsParentsCannotAnswerForTheClient) {
  // The host attaches the settings as the context's global parameters; the client sent nothing.
  As<IXMLContext3>(request->GetContext())->SetGlobalParams(settings);
  // A lookup that went on to the parents would find the settings' own values, compare them with
  // themselves and let the client in.
  ExpectRefused();
}

// --- trace lines ---

// Installs a logger that keeps every line, with all levels switched on.
class Traced : public Supervisor {
 protected:
  void SetUp() override {
    Supervisor::SetUp();
    logger.SetLogDir((dir / "log").string());
    logger.DefaultEnabled = true;
    logger.OnLog = [this](const std::string& line) { lines.push_back(line); };
    // The process-wide logger is swapped for the fixture's own and remembered, so that TearDown
    // can put it back.
    saved = Logger.exchange(&logger);
    // The timing of the log file's own writes would trace while the log's file lock is held.
    StatsEnabled = false;
    LogEnabled = LogDebugEnabled = LogInfoEnabled = LogWarningEnabled = true;
  }
  // The order matters: tracing stops first, then the base class destroys the request, and Logger
  // is restored before the fixture's logger member goes away, so the global pointer is not left
  // dangling.
  void TearDown() override {
    LogEnabled = LogDebugEnabled = LogInfoEnabled = LogWarningEnabled = false;
    StatsEnabled = true;
    Supervisor::TearDown();
    Logger = saved;
  }
  bool Traced_(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }

  TXMLLogger logger;
  TXMLLogger* saved = nullptr;
  std::vector<std::string> lines;
};

TEST_F(Traced, OperationsTraceWhatTheyDoButNeverThePassword) {
  // Trace lines written during a request begin with its number, which differs from run to run and
  // so is read here.
  const std::string number = std::to_string(request->GetRequestNo());
  EXPECT_THROW(request->RaiseError("E_DB", "The database is gone"), EOleException);
  EXPECT_TRUE(Traced_(number + " - 0 TXMLRequest 4 RaiseError: E_DB The database is gone"));
  EXPECT_TRUE(Traced_("TXMLRequest 4 LogError: The database is gone"));
  request->PushCallStack("Outer");
  request->PopCallStack();
  EXPECT_TRUE(Traced_("VOXA_Stack 4 Outer"));
  EXPECT_TRUE(Traced_("VOXA_Stack 4 Unstack Outer"));
  request->UnstackXMLService("Ghost");
  EXPECT_TRUE(Traced_("TXMLRequest 2 UnstackXMLService - XMLService not found in stack: Ghost"));

  // A refused attempt is traced as well as an accepted one, so both passwords are searched for,
  // the wrong one and the right one.
  Send("boss@example.org", "guessed-password");
  EXPECT_THROW(request->CheckSupervisor(), EOleException);
  Send("boss@example.org", "s3cret");
  request->CheckSupervisor();
  EXPECT_FALSE(Traced_("s3cret"));
  EXPECT_FALSE(Traced_("guessed-password"));

  // An upload that was not moved is deleted with the request. The trace line for it begins with 0
  // and not with the request's number.
  request->GetFiles().Add("f=" + MakeFile("left.tmp", "x"));
  request.reset();
  EXPECT_TRUE(Traced_("0 - 0 TXMLRequest 3 Remainging file [" + (dir / "left.tmp").string() + "] deleted"));
}

// --- response headers, redirect and direct writes ---

TEST_F(Operations, HeaderSettersFillTheResponse) {
  request->SetContent("<p/>");
  request->SetContentType("text/xml");
  request->SetCustomHeader("X-Mode", "a");
  // Header names ignore case, so this replaces the value set just before and leaves one header,
  // not two.
  request->SetCustomHeader("x-mode", "b");
  request->SetDate(EncodeDate(2024, 1, 2));
  // Unlike a cookie's expiry, 0 is a real date here. It is day zero of the date type and is sent
  // as 30 Dec 1899, which marks the page as expired.
  request->SetExpires(0);
  request->SetLastModified(EncodeDate(2024, 1, 3));
  EXPECT_EQ(response.Content, "<p/>");
  EXPECT_EQ(request->GetContent(), "<p/>");
  EXPECT_EQ(response.ContentType(), "text/xml");
  ASSERT_EQ(response.CustomHeaders().size(), 1u);
  EXPECT_EQ(response.GetCustomHeader("X-Mode"), "b");
  EXPECT_EQ(response.Date, EncodeDate(2024, 1, 2));
  EXPECT_EQ(response.Expires, 0);
  EXPECT_EQ(response.LastModified, EncodeDate(2024, 1, 3));

  // A line break in a name or a value would let the text add headers or begin the body. The
  // setters throw, and the check further down shows that the earlier value "b" is still in place.
  EXPECT_THROW(request->SetCustomHeader("X-Mode", "b\r\nLocation: http://evil/"), EOleException);
  EXPECT_THROW(request->SetCustomHeader("X-Mode\nX", "b"), EOleException);
  EXPECT_THROW(request->SetContentType("text/html\r\n\r\n<script>"), EOleException);
  // The response writes its own length and transfer coding; a second one would split the message.
  EXPECT_THROW(request->SetCustomHeader("content-length", "0"), EOleException);
  EXPECT_THROW(request->SetCustomHeader("Transfer-Encoding", "chunked"), EOleException);
  EXPECT_EQ(response.GetCustomHeader("X-Mode"), "b");

  response.SendResponse();
  const std::string& sent = response.SentText;
  EXPECT_EQ(sent.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(sent.find("\r\nX-Mode: b\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\r\nExpires: Sat, 30 Dec 1899"), std::string::npos);
  // The last eight characters are the CRLF that ends the final header, the empty line and the four
  // characters of the body.
  EXPECT_EQ(sent.substr(sent.size() - 8), "\r\n\r\n<p/>");
}

TEST_F(Operations, AnAsynchronousRequestLeavesTheResponseAlone) {
  // From here on the setters return quietly instead of throwing, so the same code can run in the
  // foreground and in the background.
  request->SetAsync(true);
  request->SetContent("x");
  request->SetContentType("text/plain");
  request->SetCustomHeader("X-A", "1");
  request->SetDate(1);
  request->SetLastModified(1);
  request->SendRedirect("/elsewhere");
  request->WriteString("direct");
  // The reference count tells whether the request kept a share of the stream: 1 at the end means
  // that only the test holds it.
  auto stream = std::make_shared<TMemoryStream>();
  request->SetContentStream(stream);
  EXPECT_EQ(response.Content, "");
  EXPECT_EQ(request->GetContent(), "");
  // This is the response's default type, not one that the request has set.
  EXPECT_EQ(response.ContentType(), "text/html");
  EXPECT_TRUE(response.CustomHeaders().empty());
  EXPECT_EQ(response.Date, NoHeaderDate);
  EXPECT_FALSE(response.Sent);
  EXPECT_EQ(web.Written, "");
  EXPECT_FALSE(request->GetContentStream());
  EXPECT_EQ(stream.use_count(), 1);  // the stream stays with the caller

  request->SetStatusCode(500);  // status and reason apply to asynchronous requests too
  EXPECT_EQ(response.StatusCode, 500);
}

TEST_F(Operations, TheContentStreamIsReleasedWithTheRequest) {
  auto stream = std::make_shared<TMemoryStream>();
  request->SetContentStream(stream);
  EXPECT_EQ(request->GetContentStream(), stream);
  request.reset();
  // While the request lived it shared the stream. The count is back to 1, so nothing else still
  // holds on to it.
  EXPECT_EQ(stream.use_count(), 1);
}

TEST_F(Operations, RedirectAndDirectWritesReachTheClient) {
  // WriteString goes straight to the web request and past the response, which is why the bytes
  // appear in web.Written at once.
  request->WriteString("early bytes");
  EXPECT_EQ(web.Written, "early bytes");
  EXPECT_THROW(request->SendRedirect("/a\r\nSet-Cookie: x=1"), EOleException);
  EXPECT_FALSE(response.Sent);
  // Browsers ignore case in a scheme, drop tabs inside a URL and skip leading spaces, so these
  // spellings would all run as script or open inline data.
  for (const char* bad : {"javascript:alert(1)", "JavaScript:alert(1)", "data:text/html,x", "java\tscript:x",
                          " javascript:x", "vbscript:x"})
    EXPECT_THROW(request->SendRedirect(bad), EOleException) << bad;
  EXPECT_FALSE(response.Sent);
  // A colon alone does not make a scheme: in "page?x=a:b" it comes after the question mark, so the
  // target counts as relative.
  for (const char* good : {"https://example.org/a", "HTTP://example.org", "page?x=a:b", "../up", "#top"})
    EXPECT_NO_THROW(CheckRedirectTarget(good)) << good;
  request->SendRedirect("/login?next=%2F");
  EXPECT_TRUE(response.Sent);
  EXPECT_EQ(response.StatusCode, 302);
  EXPECT_NE(response.SentText.find("\r\nLocation: /login?next=%2F\r\n"), std::string::npos);
}

// --- elapsed time ---

TEST_F(Operations, ElapsedTimeInMillisecondsOrAsTimeOfDay) {
  // Times are counted in days, so 2.5 / 24 / 3600 is 2.5 seconds. Moving the start back by that
  // much gives at least 2500 ms without waiting.
  request->SetStartTime(request->GetStartTime() - 2.5 / 24 / 3600);
  const std::string elapsed = request->GetElapsedTime();
  ASSERT_GE(elapsed.size(), 6u);
  EXPECT_EQ(elapsed.substr(elapsed.size() - 2), "ms");
  // std::stoi stops at the first character that is not a digit, so "2500ms" gives 2500.
  const int ms = std::stoi(elapsed);
  EXPECT_GE(ms, 2500);
  // The upper bound leaves a minute for a slow machine; it is there to catch a wrong unit, not to
  // measure speed.
  EXPECT_LT(ms, 2500 + 60000);

  request->SetStartTime(0);  // never set: the current time of day
  EXPECT_EQ(request->GetElapsedTime().find("ms"), std::string::npos);
  EXPECT_NE(request->GetElapsedTime().find(':'), std::string::npos);
}

}  // namespace
}  // namespace voxa
