// Authentication and authorization through the dispatch: the user check by security level (the
// on-the-fly login, sessions, expiry, disabled accounts), guests, the by-pass file per action, a
// service's users and groups, and the security and by-pass files (reload, copy-on-write, save).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <optional>
#include <string>

#include "foundation/MD5.h"
#include "foundation/XMLHashMap.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "server/XMLComponent.h"
#include "tests/server/DispatchFixture.h"
#include "tests/support/SqliteFile.h"
#include "tests/support/TraceCapture.h"

namespace voxa {
namespace {

using testing::ContextOf;
using testing::OrderOf;
namespace fs = std::filesystem;

std::string Digest(const std::string& Password) { return WideUpperCase(MD5Hex(Password)); }

// Alice (groups ADM and GHOST, the latter missing from Groups), Frank (named by ID in the
// protected service's list), George (STAFF only), Bob (expired session), Carol (empty password
// and session), Dave (disabled).
std::string SecurityXML(const std::string& AliceSession = "S-alice") {
  const auto user = [](const std::string& Name, const std::string& ID, const std::string& Extra) {
    return "<User><Name>" + Name + "</Name><Name_>" + WideUpperCase(Name) + "</Name_><ID>" + ID + "</ID>" + Extra +
           "</User>";
  };
  return "<Security><Users>" +
         user(
             "Alice", "7",
             "<Password>" + Digest("secret") + "</Password><Session>" + AliceSession +
                 "</Session><FullName>Alice Archer</FullName><Groups><Group>ADM</Group><Group>GHOST</Group></Groups>") +
         user("Frank", "11", "<Session>S-frank</Session>") +
         user("George", "12", "<Session>S-george</Session><Groups><Group>STAFF</Group></Groups>") +
         user("Bob", "8",
              "<Password>" + Digest("bob") + "</Password><Session>S-bob</Session><SessionExpiration>1.5" +
                  "</SessionExpiration>") +
         user("Carol", "9", "<Password></Password><Session></Session>") +
         user("Dave", "10",
              "<Enabled>0</Enabled><Password>" + Digest("dave") + "</Password><Session>S-dave</Session>") +
         "</Users><Groups>"
         "<Group><ID>ADM</ID><Name>Admins</Name><FieldName>IsAdmin</FieldName></Group>"
         "<Group><ID>STAFF</ID><Name>IsStaff</Name></Group>"
         "</Groups></Security>";
}

constexpr const char* kByPassXML =
    "<ByPass><Actions>"
    "<Action><Name>Lead</Name></Action>"
    "<Action><Name>Cross</Name></Action>"
    "<Action>Again<IP>10.0.0.1</IP><IP>10.0.0.2</IP></Action>"
    "</Actions><IPs><IP>10.9.9.9</IP><IP>127.0.0.1</IP></IPs></ByPass>";

// The dispatch application with the security file and by-pass file above, action Hello allowed
// to group ADM and user 11, and the generator GENERAL at 100.
class SecurityTest : public ::testing::Test {
 protected:
  SecurityTest() {
    testing::CreateSqliteFile((scratch / "main.db").string(), {"CREATE TABLE Items (Label TEXT)"});
    app.emplace("ADO", testing::DispatchApplication::TParams{
                           {"ConnectionString", "Data Source=" + (scratch / "main.db").string() + ";"}});
    TXMLApplication& application = *app->Application;
    WriteSecurity(SecurityXML());
    testing::WriteFile(scratch / "ByPass.xml", kByPassXML);
    application.SecurityFileName = (scratch / "Security.xml").string();
    application.ByPassFileName = (scratch / "ByPass.xml").string();
    testing::WriteFile(scratch / "Generators.xml",
                       "<Generators><Generator><Name>GENERAL</Name><Current>100</Current></Generator></Generators>");
    application.Generator = MakeRef<TVOXAGenerator>();
    application.Generator->LoadFromFile((scratch / "Generators.xml").string());
    Allow("Hello", "ADM");
    Allow("Hello", "11");
  }

  // Adds Entry to the users and groups allowed to run Action.
  void Allow(const char* Action, const char* Entry) {
    for (const Ref<TXMLCollection>& collection : app->Pool->Collections())
      dynamic_cast<TCustomXMLComponent*>(collection->ComponentByName(Action))->GetXMLService().GetSecurity().Add(Entry);
  }

  void WriteSecurity(const std::string& XML) { testing::WriteFile(scratch / "Security.xml", XML); }
  void Level(const char* Value) { app->Application->InitParams->SetValue("VOXA_SecurityLevel", Value); }

  using TValues = std::initializer_list<std::pair<const char*, std::string>>;
  // A request for Action from Address with the client values Values and the cookies Cookies, as
  // the host makes it.
  Ref<TXMLRequest> Request(const std::string& Action, TValues Values, const std::string& Address = "192.0.2.5",
                           TValues Cookies = {}) {
    webs.emplace_back();
    responses.emplace_back();
    Ref<TXMLRequest> request = MakeRef<TXMLRequest>(&webs.back(), &responses.back());
    request->SetParams(app->Application->InitParams);
    request->SetMaxWaitingTime(10000);
    const Ref<IXMLContext2> context = ContextOf(request);
    for (const auto& [name, value] : Values) context->SetClientValue(name, value);
    TWideStrings cookies;
    for (const auto& [name, value] : Cookies) {
      cookies.SetValue(name, value);
      context->SetClientValue(name, value);
    }
    request->SetCookies(cookies);
    context->SetValue("Action", Action);
    context->SetValue("Request.RemoteAddr", Address);
    context->SetValue("Request.RemoteHost", Address);
    return request;
  }

  // "ok", or the message the dispatch failed with (a request error's code).
  std::string Outcome(const Ref<TXMLRequest>& Request) {
    try {
      app->Dispatch(Request);
      return "ok";
    } catch (const Exception& e) {
      return e.Message();
    }
  }

  std::string Server(const Ref<TXMLRequest>& Request, const char* Name) {
    return ContextOf(Request)->GetServerValue(Name);
  }

  // The response cookie Name of the last request made.
  const TCookie* Cookie(const std::string& Name) {
    for (const TCookie& cookie : responses.back().Cookies())
      if (cookie.Name == Name) return &cookie;
    return nullptr;
  }

  testing::TempDir scratch{"security"};
  std::optional<testing::DispatchApplication> app;
  std::list<TWebRequest> webs;
  std::list<TWebResponse> responses;
};

TEST_F(SecurityTest, UserCheckBySecurityLevel) {
  const struct {
    const char* level;
    bool design;
    const char* user;
    std::string password;  // VOXA_Password
    const char* session;   // VOXA_Session
    const char* outcome;
    const char* authenticated;
    const char* userID;  // "*": a generated one
  } cases[] = {
      {"GLOBAL", false, "", "", "", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      {"GLOBAL", true, "", "", "", "ok", "0", "*"},
      {"GLOBAL", false, "alice", "", "S-alice", "ok", "1", "7"},
      {"GLOBAL", false, "alice", "", "S-other", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      {"GLOBAL", false, "ALICE", "secret", "", "ok", "1", "7"},
      {"GLOBAL", false, "alice", "wrong", "", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      {"GLOBAL", false, "eve", "", "", "VOXA_UNKNOWN_USER", "0", ""},
      // A name is compared, never put into a path.
      {"GLOBAL", false, "o'neil", "", "", "VOXA_UNKNOWN_USER", "0", ""},
      {"GLOBAL", false, "bob", "", "S-bob", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      // The stored digest itself is no password: a value of 32 characters is hashed too.
      {"GLOBAL", false, "alice", Digest("secret"), "", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      // An empty stored password or session never authenticates.
      {"GLOBAL", false, "carol", Digest(""), "", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      {"GLOBAL", false, "carol", "", "", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      // A disabled account logs in neither way.
      {"GLOBAL", false, "dave", "dave", "", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      {"GLOBAL", false, "dave", "", "S-dave", "VOXA_AUTHENTICATION_REQUIRED", "0", ""},
      // The lenient level never fails; a failed check leaves no identity behind.
      {"", false, "eve", "", "", "ok", "0", ""},
      {"", false, "alice", "", "S-other", "ok", "0", ""},
      {"", false, "alice", "", "S-alice", "ok", "1", "7"},
  };
  for (const auto& c : cases) {
    const std::string label =
        std::string(c.level) + (c.design ? " design " : " ") + c.user + "/" + c.password + "/" + c.session;
    Level(c.level);
    app->Application->InitParams->SetValue("VOXA_Design", c.design ? "1" : "0");
    const Ref<TXMLRequest> request =
        Request("Again", {{"VOXA_UserName", c.user}, {"VOXA_Password", c.password}, {"VOXA_Session", c.session}});
    EXPECT_EQ(Outcome(request), c.outcome) << label;
    EXPECT_EQ(Server(request, "VOXA_Authenticated"), c.authenticated) << label;
    if (std::string(c.userID) == "*")
      EXPECT_FALSE(Server(request, "VOXA_UserID").empty()) << label;
    else
      EXPECT_EQ(Server(request, "VOXA_UserID"), c.userID) << label;
    EXPECT_EQ(Server(request, "IsAdmin"), std::string(c.userID) == "7" ? "1" : "0") << label;
  }
}

TEST_F(SecurityTest, AuthenticatedUserGetsIdentityGroupsAndSession) {
  Level("GLOBAL");
  const Ref<TXMLRequest> request = Request("Again", {{"VOXA_UserName", "alice"}, {"VOXA_Password", "secret"}});
  ASSERT_EQ(Outcome(request), "ok");
  const Ref<IXMLContext2> context = ContextOf(request);
  EXPECT_EQ(context->GetServerValue("VOXA_UserName"), "alice");
  EXPECT_EQ(context->GetServerValue("VOXA_UserFullName"), "Alice Archer");
  EXPECT_EQ(context->GetServerValue("VOXA_UserMessenger"), "alice");
  EXPECT_EQ(context->GetServerValue("VOXA_Session"), "S-alice");
  // Group GHOST is missing from Groups: it sets no field.
  EXPECT_EQ(context->GetServerValue("IsAdmin"), "1");
  EXPECT_EQ(context->GetServerValue("IsStaff"), "0");
  EXPECT_EQ(context->GetServerValue("GHOST"), "");
}

TEST_F(SecurityTest, FailedChecksTellWhyWithoutThePassword) {
  Level("GLOBAL");
  const struct {
    const char* user;
    const char* password;
    const char* session;
    const char* text;
  } cases[] = {
      {"", "", "", "TXMLApplication.CheckAuthentication"},
      {"alice", "hunter2", "", "TXMLApplication.CheckAuthentication - AutoLogin failed VOXA_UserName[alice]"},
      {"eve", "", "", "TXMLApplication.CheckAuthentication - Cannot find user VOXA_UserName[eve] in Security.xml"},
      {"alice", "", "S-guess", "TXMLApplication.CheckAuthentication - Session mismatch VOXA_Session[S-guess]"},
      {"bob", "", "S-bob", "TXMLApplication.CheckAuthentication - Session expired Now["},
  };
  for (const auto& c : cases) {
    testing::TraceCapture trace;
    const Ref<TXMLRequest> request =
        Request("Again", {{"VOXA_UserName", c.user}, {"VOXA_Password", c.password}, {"VOXA_Session", c.session}});
    Outcome(request);
    EXPECT_NE(request->GetLogItemsXML().find(c.text), std::string::npos) << c.text << "\n" << request->GetLogItemsXML();
    EXPECT_NE(trace.Text().find(c.text), std::string::npos) << c.text;
    EXPECT_EQ(trace.Text().find("hunter2"), std::string::npos);
    EXPECT_EQ(trace.Text().find("S-alice"), std::string::npos) << "the stored session is never shown";
  }
}

TEST_F(SecurityTest, ClientValuesNeverMakeAnIdentity) {
  Level("");
  // Without a user check passing, the client's identity values are replaced by the server's.
  const Ref<TXMLRequest> request =
      Request("Again", {{"VOXA_Authenticated", "1"}, {"VOXA_UserID", "7"}, {"IsAdmin", "1"}, {"VOXA_ByPass", "1"}});
  EXPECT_EQ(Outcome(request), "ok");
  const Ref<IXMLContext> context = request->GetContext();
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"VOXA_Authenticated", "0"},
                                    {"VOXA_UserID", ""},
                                    {"IsAdmin", "0"},
                                    {"VOXA_ByPass", "0"}})
    EXPECT_EQ(context->GetValue(name), value) << name;
}

TEST_F(SecurityTest, ServiceSecurityListAllowsItsUsersAndGroupsOnly) {
  Level("");
  const struct {
    const char* user;
    const char* session;
    const char* clientUserID;
    const char* outcome;
  } cases[] = {
      {"", "", "", "VOXA_AUTHENTICATION_REQUIRED"},
      // A user ID the client sends is no authentication.
      {"", "", "11", "VOXA_AUTHENTICATION_REQUIRED"},
      {"frank", "S-wrong", "11", "VOXA_AUTHENTICATION_REQUIRED"},
      {"alice", "S-alice", "", "ok"},
      {"frank", "S-frank", "", "ok"},
      {"george", "S-george", "11", "VOXA_ACCESS_DENIED"},
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> request =
        Request("Hello", {{"VOXA_UserName", c.user}, {"VOXA_Session", c.session}, {"VOXA_UserID", c.clientUserID}});
    EXPECT_EQ(Outcome(request), c.outcome) << c.user << "/" << c.clientUserID;
    EXPECT_EQ(OrderOf(request).find("Hello") != std::string::npos, std::string(c.outcome) == "ok") << c.user;
  }
  // An unprotected action runs for anyone.
  EXPECT_EQ(Outcome(Request("Again", {})), "ok");
}

TEST_F(SecurityTest, ByPassIsDecidedForEveryAction) {
  Level("GLOBAL");
  const struct {
    const char* action;
    const char* address;
    const char* outcome;
    const char* byPass;
  } cases[] = {
      {"Again", "10.0.0.1", "ok", "1"},
      {"Again", "10.0.0.2", "ok", "1"},
      // An entry matches exactly: 10.0.0.12 is not 10.0.0.1.
      {"Again", "10.0.0.12", "VOXA_AUTHENTICATION_REQUIRED", "0"},
      // An address under IPs passes every action, authorization included.
      {"Hello", "10.9.9.9", "ok", "1"},
      {"Hello", "10.0.0.1", "VOXA_AUTHENTICATION_REQUIRED", "0"},
      // Lead needs no authentication, its next action Hello does; so does Cross's Elsewhere,
      // which the GLOBAL level protects.
      {"Lead", "192.0.2.5", "VOXA_AUTHENTICATION_REQUIRED", "0"},
      {"Cross", "192.0.2.5", "VOXA_AUTHENTICATION_REQUIRED", "0"},
      // A host name that names an action is no address entry.
      {"Hello", "LEAD", "VOXA_AUTHENTICATION_REQUIRED", "0"},
  };
  for (const auto& c : cases) {
    const Ref<TXMLRequest> request = Request(c.action, {}, c.address);
    EXPECT_EQ(Outcome(request), c.outcome) << c.action << " from " << c.address;
    EXPECT_EQ(Server(request, "VOXA_ByPass"), c.byPass) << c.action << " from " << c.address;
  }
  // The loopback's entry is for the server's own requests, known by their mark, not by address.
  EXPECT_EQ(Outcome(Request("Hello", {}, "127.0.0.1")), "VOXA_AUTHENTICATION_REQUIRED");
  const Ref<TXMLRequest> local = Request("Hello", {}, "127.0.0.1");
  local->SetLocal(true);
  EXPECT_EQ(Outcome(local), "ok");

  const Ref<TXMLRequest> lead = Request("Lead", {});
  Outcome(lead);
  EXPECT_EQ(OrderOf(lead),
            "collection:before before:DispatchWM Lead collection:exception(VOXA_AUTHENTICATION_REQUIRED)");
  // The user is checked once an action needs it.
  const Ref<TXMLRequest> alice = Request("Lead", {{"VOXA_UserName", "alice"}, {"VOXA_Session", "S-alice"}});
  EXPECT_EQ(Outcome(alice), "ok");
  EXPECT_EQ(OrderOf(alice), "collection:before before:DispatchWM Lead Hello after:DispatchWM collection:after");
  EXPECT_EQ(Server(alice, "VOXA_UserID"), "7");
}

TEST_F(SecurityTest, GuestsGetAnIdentifierAndKeepIt) {
  Level("GUEST");
  const Ref<TXMLRequest> first = Request("Again", {});
  ASSERT_EQ(Outcome(first), "ok");
  const std::string id = Server(first, "VOXA_UserID");
  EXPECT_EQ(id, "101");
  EXPECT_EQ(Server(first, "VOXA_Guest"), "1");
  ASSERT_TRUE(Cookie("VOXA_UserID") && Cookie("VOXA_Guest"));
  EXPECT_EQ(Cookie("VOXA_UserID")->Value, id);
  EXPECT_EQ(Cookie("VOXA_Guest")->Value, "1");

  // The identifier comes back in the cookie; one sent as a field is no guest's.
  EXPECT_EQ(Server(Request("Again", {{"VOXA_UserID", id}}), "VOXA_UserID"), "");
  const Ref<TXMLRequest> again = Request("Again", {}, "192.0.2.5", {{"VOXA_UserID", id}, {"VOXA_Guest", "1"}});
  ASSERT_EQ(Outcome(again), "ok");
  EXPECT_EQ(Server(again, "VOXA_UserID"), id);
  EXPECT_EQ(Cookie("VOXA_UserID"), nullptr);
  // A guest's identifier is no user's: a service listing it still asks for a login.
  Allow("Hello", "101");
  EXPECT_EQ(Outcome(Request("Hello", {}, "192.0.2.5", {{"VOXA_UserID", id}})), "VOXA_AUTHENTICATION_REQUIRED");

  // A registered user's identifier is not a guest's to take.
  const Ref<TXMLRequest> claim = Request("Again", {}, "192.0.2.5", {{"VOXA_UserID", "7"}, {"VOXA_Guest", "1"}});
  ASSERT_EQ(Outcome(claim), "ok");
  EXPECT_EQ(Server(claim, "VOXA_UserID"), "102");

  // A logged-in user is no guest.
  const Ref<TXMLRequest> user = Request("Again", {{"VOXA_UserName", "alice"}, {"VOXA_Session", "S-alice"}});
  ASSERT_EQ(Outcome(user), "ok");
  EXPECT_EQ(Server(user, "VOXA_UserID"), "7");
  EXPECT_EQ(Server(user, "VOXA_Guest"), "");

  // Without an identifier the guest's request fails.
  app->Application->Generator->SetGeneratorEnabled(false);
  EXPECT_NE(Outcome(Request("Again", {})), "ok");
}

TEST_F(SecurityTest, MissingFilesFailWithTheirContext) {
  Level("GLOBAL");
  const struct {
    const char* file;
    const char* context;
  } cases[] = {{"ByPass.xml", "TXMLApplication.CheckByPassFile"},
               {"Security.xml", "TXMLApplication.CheckSecurityFile"}};
  for (const auto& c : cases) {
    fs::remove(scratch / c.file);
    const Ref<TXMLRequest> request = Request("Again", {{"VOXA_UserName", "alice"}, {"VOXA_Session", "S-alice"}});
    EXPECT_EQ(Outcome(request).rfind(c.context, 0), 0u) << c.file;
    EXPECT_EQ(Server(request, "VOXA_ByPass"), "0") << c.file;
    testing::WriteFile(scratch / "ByPass.xml", kByPassXML);
  }
}

// ---- the files ----

// Moves File's last-write time on, so that a rewrite within the clock's step counts as a change.
void Touch(const fs::path& File, int Seconds) {
  fs::last_write_time(File, fs::last_write_time(File) + std::chrono::seconds(Seconds));
}

TEST_F(SecurityTest, RevokedByPassIsGoneAfterTheReload) {
  Level("GLOBAL");
  ASSERT_EQ(Outcome(Request("Hello", {}, "10.9.9.9")), "ok");
  ASSERT_EQ(Outcome(Request("Again", {}, "10.0.0.2")), "ok");
  testing::WriteFile(scratch / "ByPass.xml",
                     "<ByPass><Actions><Action>Again<IP>10.0.0.1</IP></Action></Actions></ByPass>");
  Touch(scratch / "ByPass.xml", 5);
  EXPECT_EQ(Outcome(Request("Hello", {}, "10.9.9.9")), "VOXA_AUTHENTICATION_REQUIRED");
  EXPECT_EQ(Outcome(Request("Again", {}, "10.0.0.2")), "VOXA_AUTHENTICATION_REQUIRED");
  EXPECT_EQ(Outcome(Request("Again", {}, "10.0.0.1")), "ok");
}

TEST_F(SecurityTest, SecurityFileReloadsWhenItChangesOnlyWithCheckFileAge) {
  struct Restore {
    ~Restore() { CheckFileAge = true; }
  } restore;
  Level("GLOBAL");
  const auto alice = [&](const char* Session) {
    return Outcome(Request("Again", {{"VOXA_UserName", "alice"}, {"VOXA_Session", Session}}));
  };
  ASSERT_EQ(alice("S-alice"), "ok");
  WriteSecurity(SecurityXML("S-next"));
  Touch(scratch / "Security.xml", 5);
  CheckFileAge = false;
  EXPECT_EQ(alice("S-alice"), "ok");
  CheckFileAge = true;
  EXPECT_EQ(alice("S-next"), "ok");
  EXPECT_EQ(alice("S-alice"), "VOXA_AUTHENTICATION_REQUIRED");
}

TEST_F(SecurityTest, ChangesAreCopyOnWriteAndTheirSaveCausesNoReload) {
  TXMLApplication& application = *app->Application;
  application.CheckSecurityFile();
  const TSecuritySnapshot before = application.SecuritySnapshot();
  application.ChangeSecurityDoc([](const Ref<IXMLCursor>& Document) {
    for (Ref<IXMLCursor> user = Document->Select("Users/User"); !user->GetEOF(); user->Next())
      if (user->GetValue("Name_") == "ALICE") user->SetValue("Session", "S-changed");
  });
  // A reader keeps the document it took.
  EXPECT_EQ(before.Document->GetValue("Users/User[ID='7']/Session"), "S-alice");
  const TSecuritySnapshot changed = application.SecuritySnapshot();
  EXPECT_EQ(changed.Document->GetValue("Users/User[ID='7']/Session"), "S-changed");
  EXPECT_EQ(changed.GroupsMap->GetValue("ADM"), "IsAdmin");

  application.SaveSecurityFile();
  EXPECT_NE(testing::ReadFile(scratch / "Security.xml").find("S-changed"), std::string::npos);
  application.CheckSecurityFile();
  EXPECT_EQ(application.SecuritySnapshot().Document.get(), changed.Document.get()) << "the save was read back";
  Level("GLOBAL");
  EXPECT_EQ(Outcome(Request("Again", {{"VOXA_UserName", "alice"}, {"VOXA_Session", "S-changed"}})), "ok");
}

TEST(AddToParamList, AddsEachEntryOnce) {
  const struct {
    const char* name;
    const char* value;
    bool reset;
    const char* list;  // the entry of "A" afterwards; "-" when absent
  } steps[] = {
      {"  ", "x", true, "-"},  // an empty name is ignored
      {" A ", "", true, ""},   // trimmed, starts empty
      {"A", "10.0.0.1", false, "10.0.0.1"},
      {"A", "10.0.0.12", false, "10.0.0.1,10.0.0.12"},
      {"A", "10.0.0.1", false, "10.0.0.1,10.0.0.12"},     // already an entry
      {"A", "0.0.1", false, "10.0.0.1,10.0.0.12,0.0.1"},  // only inside an entry: added
      {"A", "", false, "10.0.0.1,10.0.0.12,0.0.1"},
      {"A", "h", true, "h"},
  };
  const Ref<IXMLContext> list = MakeRef<TXMLHashMap>();
  for (const auto& s : steps) {
    TXMLApplication::AddToParamList(*list, s.name, s.value, s.reset);
    EXPECT_EQ(list->IndexOf("A") < 0 ? "-" : list->GetValue("A"), s.list) << s.name << "/" << s.value;
    EXPECT_LE(list->GetCount(), 1);
  }
}

}  // namespace
}  // namespace voxa
