// Tests of the instant-messaging client against a scripted fake notification server and
// scripted fakes of the login-service discovery host and login server over HTTPS (canned
// answers behind a TLS front with certificates of the test authority), all on 127.0.0.1: no
// real server of this protocol exists as a Debian package.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/MD5.h"
#include "foundation/TraceLog.h"
#include "net/MSNMessenger.h"
#include "net/MSNSession.h"
#include "request/HostSetup.h"
#include "tests/net/FakeMSNServer.h"
#include "tests/net/LoopbackPeers.h"
#include "tests/net/canned_server.h"
#include "tests/support/TraceCapture.h"

namespace voxa {
namespace {

using testing::CannedServer;
using testing::FakeMSNServer;
using testing::TlsFront;
using testing::TraceCapture;
using testing::WaitUntil;

std::string HttpAnswer(const std::string& Headers, const std::string& Status = "200 OK") {
  return "HTTP/1.1 " + Status + "\r\n" + Headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

// A host of the login service: canned answers over HTTPS, with the test authority's
// certificate Certificate.
struct HttpsFake {
  explicit HttpsFake(std::vector<std::string> Answers, const std::string& Certificate = "server")
      : plain(std::move(Answers)), tls(Certificate, plain.Port()) {}
  std::string HostPort() const { return tls.HostPort(); }
  CannedServer plain;
  TlsFront tls;
};

// True when Server received a request with anything in it.
bool AnyRequest(CannedServer& Server) {
  for (const std::string& request : Server.Requests())
    if (!request.empty()) return true;
  return false;
}

// A client on the fake servers, recording its errors and traffic.
class MessengerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MSNSettings().CAFile = (testing::TestCA() / "ca.pem").string();
    MSNSettings().ProductID = "PROD0090YUAUV{2B";
    MSNSettings().ProductKey = "YMM8C_H7KCQ2S_KL";
  }
  // The client goes first: its reader thread calls the handlers, which use the members below.
  void TearDown() override { messenger.reset(); }
  // Creates the client, with the discovery host DiscoveryHost.
  void Create(const std::string& DiscoveryHost) {
    MSNSettings().DiscoveryHost = DiscoveryHost;
    messenger = std::make_unique<TMSNMessenger>();
    messenger->Account = "me@example.test";
    messenger->Password = "s3cret,pw";
    messenger->Socket->Host = "127.0.0.1";
    messenger->Socket->Port = ns.Port();
    messenger->OnError = [this](TObject*, const std::string& text) {
      std::lock_guard lock(mutex);
      errors.push_back(text);
    };
    messenger->OnLogin = [this](TObject*) { ++logins; };
    messenger->OnStatusChanged = [this](TObject*, TMSNStatus, TMSNStatus now) { lastStatus = now; };
    messenger->OnSocketError = [this](TXMLSocketThread*, TXMLSocket*) { ++socketErrors; };
    messenger->OnTraffic = [this](TObject*, int, const std::string& text) {
      std::lock_guard lock(mutex);
      traffic.push_back(text);
    };
  }
  // Plays the server's side of the dialogue up to the ticket request; returns the USR line.
  std::string PlayToTicket() {
    messenger->Connect(false);
    EXPECT_TRUE(ns.Accept());
    const std::string ver = ns.Expect("VER ");
    EXPECT_EQ(ver, "VER 1 MSNP8 CVRO");
    ns.SendLine("VER 1 MSNP8 CVR0");
    const std::string cvr = ns.Expect("CVR ");
    EXPECT_EQ(cvr, "CVR 2 0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS me@example.test");
    ns.SendLine("CVR 2 6.0.0602 6.0.0602 1.0.0000 http://download x");
    EXPECT_EQ(ns.Expect("USR "), "USR 3 TWN I me@example.test");
    ns.SendLine("USR 3 TWN S lc=1033,id=507,tw=40,ru=http%3A%2F%2Fx,ct=1062630370,kpp=1,kv=5,ver=2.1.0173.1,tpf=2b3c");
    return ns.Expect("USR ");
  }
  // A complete login; the discovery names the login server. With Sync the client asks for its lists.
  void LogIn(bool Sync = false) {
    HttpsFake login({HttpAnswer("Authentication-Info: Passport1.4 da-status=success,from-PP='t=TK&p=PP'\r\n"
                                "Set-Cookie: MSPAuth=CK; path=/\r\n")});
    HttpsFake discovery({HttpAnswer("PassportURLs: DARealm=Passport.Net,DALogin=" + login.HostPort() +
                                    "/login2.srf,Properties=x\r\n")});
    Create(discovery.HostPort());
    messenger->SyncLists = Sync;
    EXPECT_EQ(PlayToTicket(), "USR 4 TWN S t=TK&p=PP");
    ns.SendLine("USR 4 OK me@example.test My%20Name 1 0");
    EXPECT_EQ(ns.Expect("CHG "), "CHG 5 NLN");
    loginRequests = login.plain.Requests();
  }
  std::vector<std::string> Errors() {
    std::lock_guard lock(mutex);
    return errors;
  }
  bool HasError(const std::string& text) {
    return WaitUntil([&] {
      for (const std::string& e : Errors())
        if (e == text) return true;
      return false;
    });
  }
  // The first error that starts with Prefix, waiting for one; empty when none came.
  std::string ErrorStartingWith(const std::string& Prefix) {
    std::string found;
    WaitUntil([&] {
      for (const std::string& e : Errors())
        if (e.compare(0, Prefix.size(), Prefix) == 0) found = e;
      return !found.empty();
    });
    return found;
  }

  FakeMSNServer ns;
  std::unique_ptr<TMSNMessenger> messenger;
  std::mutex mutex;
  std::vector<std::string> errors;
  std::vector<std::string> traffic;
  std::vector<std::string> loginRequests;
  std::atomic<int> logins{0};
  std::atomic<int> lastStatus{-1};
  std::atomic<int> socketErrors{0};
};

TEST_F(MessengerTest, LogsInWithTicketAndNeverShowsItOrThePassword) {
  TraceCapture trace;
  LogIn();
  EXPECT_TRUE(WaitUntil([&] { return logins == 1; }));
  EXPECT_TRUE(messenger->LoggedIn);
  EXPECT_FALSE(messenger->LoggingIn);
  EXPECT_EQ(messenger->DisplayName, "My Name");

  ASSERT_EQ(loginRequests.size(), 1u);
  EXPECT_NE(loginRequests[0].find("GET /login2.srf HTTP/1.1"), std::string::npos);
  EXPECT_NE(loginRequests[0].find("Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Flocalhost%2F,"
                                  "sign-in=me@example.test,pwd=s3cret,pw,lc=1033"),
            std::string::npos);

  ns.SendLine("CHG 5 NLN");
  EXPECT_TRUE(WaitUntil([&] { return messenger->Status == 0; }));
  EXPECT_EQ(lastStatus, 0);

  // Neither the traffic lines nor the trace show the password, the ticket or the login cookie.
  std::string shown = trace.Text();
  {
    std::lock_guard lock(mutex);
    for (const std::string& line : traffic) shown += line + "\n";
  }
  for (const char* secret : {"s3cret", "TK&p=PP", "MSPAuth=CK"}) EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  for (const char* masked : {"pwd=********", "from-PP=********", "USR 4 TWN S ********", "Set-Cookie: ********"})
    EXPECT_NE(shown.find(masked), std::string::npos) << masked;
}

TEST_F(MessengerTest, AnswersChallengeWithProductKeyDigest) {
  LogIn();
  ns.SendLine("CHL 0 29409134351025259292");
  EXPECT_EQ(ns.ReadLine(), "QRY 6 PROD0090YUAUV{2B 32");
  EXPECT_EQ(ns.ReadBytes(32), MD5Hex("29409134351025259292YMM8C_H7KCQ2S_KL"));
  ns.SendLine("QRY 6");
  ns.SendLine("QRY 6");  // no longer pending
  EXPECT_TRUE(HasError("MSN error for me@example.test - Could not process QRY command."));
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(MessengerTest, FollowsListsAndPresence) {
  LogIn();
  std::vector<std::string> events;
  std::mutex eventsLock;
  messenger->OnContactChanged = [&](TObject*, int kind, TMSNUser* user) {
    std::lock_guard lock(eventsLock);
    events.push_back(std::to_string(kind) + ":" + user->Account + ":" + std::to_string(user->Status) + ":" + user->FriendlyName);
  };
  // Several lines in one chunk, and one line cut across two chunks.
  ns.Send("LST 6 FL 12 1 3 ann@x Ann%20A\r\nLST 6 BL 12 1 3 bob@x Bob\r\nILN 7 BSY ann@x Ann\r\nNLN AWY ann@x Ann%20B\r\nFL");
  ns.Send("N ann@x 0\r\nFLN nobody@x\r\nADD 0 RL 13 carl@x Carl%20C\r\n");
  EXPECT_EQ(ns.Expect("ADD "), "ADD 6 AL carl@x Carl%20C");
  ns.SendLine("REM 0 FL 14 ann@x");
  ns.SendLine("REM 0 FL 14 ann@x");
  ns.SendLine("BLP 8 15 BL");
  EXPECT_TRUE(HasError("MSN error for me@example.test - Could not process REM command."));
  EXPECT_TRUE(WaitUntil([&] { return !messenger->AllowAll; }));
  std::lock_guard lock(eventsLock);
  const std::vector<std::string> expected = {"0:ann@x:1:Ann A", "3:bob@x:1:Bob",   "0:ann@x:3:Ann A",
                                             "0:ann@x:6:Ann B", "0:ann@x:1:Ann B", "0:carl@x:1:Carl C",
                                             "0:ann@x:1:Ann B"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(messenger->ForwardList.GetCount(), 1);
  EXPECT_EQ(messenger->BlockList.GetCount(), 1);
}

TEST_F(MessengerTest, SyncsAContactListLongerThanOneRead) {
  LogIn(true);
  EXPECT_EQ(ns.Expect("SYN "), "SYN 6 0");
  // Over 4 KB of list lines in one write: lines cut by the end of a read are read whole.
  std::string lists = "SYN 6 12 150 0\r\n";
  for (int i = 1; i <= 150; ++i)
    lists += "LST 6 FL 12 " + std::to_string(i) + " 150 contact" + std::to_string(i) + "@example.test Contact%20" +
             std::to_string(i) + "\r\n";
  ASSERT_GT(lists.size(), 4096u * 2);
  // The reader thread fills the list; its event after each entry tells this thread how far it is.
  std::atomic<int> added{0};
  messenger->OnContactChanged = [&](TObject*, int, TMSNUser*) { ++added; };
  ns.Send(lists);
  ASSERT_TRUE(WaitUntil([&] { return added == 150; }));
  ASSERT_EQ(messenger->ForwardList.GetCount(), 150);
  for (int i = 0; i < 150; ++i) {
    EXPECT_EQ(messenger->ForwardList.Get(i)->Account, "contact" + std::to_string(i + 1) + "@example.test");
    EXPECT_EQ(messenger->ForwardList.Get(i)->FriendlyName, "Contact " + std::to_string(i + 1));
  }
  EXPECT_TRUE(Errors().empty());
}

TEST_F(MessengerTest, ReportsInvitations) {
  LogIn();
  std::mutex ringLock;
  std::vector<std::string> rings;
  messenger->OnRing = [&](TObject*, int id, const std::string& name, const std::string& account,
                          const std::string& cookie, const std::string& auth, const std::string& port,
                          const std::string& host) {
    std::lock_guard lock(ringLock);
    rings.push_back(std::to_string(id) + "|" + name + "|" + account + "|" + cookie + "|" + auth + "|" + port + "|" + host);
  };
  ns.SendLine("RNG 11752013 10.0.0.5:1864 CKI 849102291.520491113 ann@x Ann%20A");
  ns.SendLine("RNG x 10.0.0.6 CKI c2 bob@x Bob");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(ringLock);
    return rings.size() == 2;
  }));
  EXPECT_EQ(rings[0], "11752013|Ann A|ann@x|849102291.520491113|CKI|1864|10.0.0.5");
  EXPECT_EQ(rings[1], "-1|Bob|bob@x|c2|CKI|1863|10.0.0.6");
}

TEST_F(MessengerTest, ReportsBadLines) {
  LogIn();
  struct Case {
    const char* line;
    const char* report;
  };
  const Case cases[] = {
      {"500 12", "12 Internal Server Error."},
      {"VER 77 MSNP8", "Could not process VER command."},
      {"OUT", "Could not process command - OUT"},
      {"HELO there", "Could not process command - HELO there"},
      {"LST 6 FL 12 1", "Could not process LST command, Count"},
      {"XFR 9 XX 1.2.3.4:5", "Could not process XFR command."},
  };
  for (const Case& c : cases) {
    ns.SendLine(c.line);
    EXPECT_TRUE(HasError(std::string("MSN error for me@example.test - ") + c.report)) << c.line;
  }
  EXPECT_TRUE(messenger->LoggedIn);
  // A refusal code rejects the login and closes the connection.
  ns.SendLine("911");
  EXPECT_TRUE(WaitUntil([&] { return messenger->LoginRejected.load(); }));
  EXPECT_TRUE(ns.WaitClosed());
  EXPECT_FALSE(messenger->LoggedIn);
}

TEST_F(MessengerTest, MailNotification) {
  LogIn();
  std::atomic<int> inbox{-1}, folders{-1};
  messenger->OnMailNotification = [&](TObject*, int i, int f) {
    folders = f;
    inbox = i;
  };
  const std::string payload =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinitialemailnotification; charset=UTF-8\r\n\r\n"
      "Inbox-Unread: 7\r\nFolders-Unread: 2\r\n";
  // The payload arrives in two pieces.
  ns.Send("MSG Hotmail Hotmail " + std::to_string(payload.size()) + "\r\n" + payload.substr(0, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ns.Send(payload.substr(20));
  EXPECT_TRUE(WaitUntil([&] { return inbox == 7; }));
  EXPECT_EQ(folders, 2);
}

TEST_F(MessengerTest, MovesToAnotherNotificationServer) {
  Create("127.0.0.1:" + testing::ClosedPort());
  FakeMSNServer other;
  messenger->Connect(false);
  ASSERT_TRUE(ns.Accept());
  ns.Expect("VER ");
  ns.SendLine("XFR 1 NS 127.0.0.1:" + other.Port() + " 0 127.0.0.1:1863");
  ASSERT_TRUE(other.Accept());
  EXPECT_EQ(other.ReadLine(), "VER 1 MSNP8 CVRO");
  EXPECT_TRUE(ns.WaitClosed());
  EXPECT_EQ(messenger->Socket->Port, other.Port());
  messenger->Disconnect();
  // An address without a port means the standard one.
  messenger->Socket->Port = ns.Port();
  messenger->Connect(false);
  ASSERT_TRUE(ns.Accept());
  ns.Expect("VER ");
  ns.SendLine("XFR 1 NS 127.0.0.2 0");
  // Nothing listens there: the move fails like any socket error.
  EXPECT_TRUE(WaitUntil([&] { return socketErrors == 1; }));
  EXPECT_EQ(messenger->Socket->Port, "1863");
  EXPECT_EQ(messenger->Socket->Host, "127.0.0.2");
}

TEST_F(MessengerTest, FollowsTheServiceRedirectOverHttps) {
  HttpsFake other({HttpAnswer("Authentication-Info: Passport1.4 da-status=success,from-PP='t=T2'\r\n")});
  HttpsFake login({HttpAnswer("Authentication-Info: Passport1.4 da-status=redir\r\nLocation: https://" +
                                  other.HostPort() + "/login2.srf\r\n",
                              "302 Found")});
  HttpsFake discovery({HttpAnswer("PassportURLs: DALogin=" + login.HostPort() + "/login2.srf\r\n")});
  Create(discovery.HostPort());
  EXPECT_EQ(PlayToTicket(), "USR 4 TWN S t=T2");
  // The service's own redirect names the login server that holds the account.
  ASSERT_EQ(other.plain.Requests().size(), 1u);
  EXPECT_NE(other.plain.Requests()[0].find("pwd=s3cret,pw"), std::string::npos);
  EXPECT_NE(other.plain.Requests()[0].find("Host: " + other.HostPort()), std::string::npos);
}

TEST_F(MessengerTest, RedirectChainEndsTheLogin) {
  // The login server answers five times with a redirect to itself, given as a relative address.
  FakeMSNServer chain;
  TlsFront front("server", std::stoi(chain.Port()));
  std::thread serve([&] {
    for (int i = 0; i < 5 && chain.Accept(); ++i) {
      while (!chain.ReadLine().empty()) {
      }
      chain.Send(HttpAnswer("Authentication-Info: Passport1.4 da-status=redir\r\nLocation: /again\r\n", "302 Found"));
    }
  });
  HttpsFake discovery({HttpAnswer("PassportURLs: DALogin=" + front.HostPort() + "/login2.srf\r\n")});
  Create(discovery.HostPort());
  PlayToTicket();
  EXPECT_TRUE(HasError("MSN error for me@example.test - Maximum login redirections reached"));
  EXPECT_TRUE(ns.WaitClosed());
  EXPECT_TRUE(messenger->LoginRejected);
  EXPECT_FALSE(messenger->LoggingIn);
  serve.join();
}

TEST_F(MessengerTest, TheLoginServiceIsReachedOverVerifiedHttpsOnly) {
  // Whatever goes wrong, the password reaches no server but the trusted login server, and
  // the login is refused.
  CannedServer thief({HttpAnswer("Authentication-Info: Passport1.4 da-status=success,from-PP='t=STOLEN'\r\n")});
  TlsFront thiefTls("server", thief.Port());
  const std::string redirect = "Authentication-Info: Passport1.4 da-status=redir\r\nLocation: ";
  struct Case {
    std::string name;
    std::string discoveryCertificate;
    std::string loginAnswer;
    std::string error;  // the start of the report
  };
  const Case cases[] = {
      {"certificate of an unknown authority", "rogue", "", "Authenticate - "},
      {"certificate for another name", "wrongname", "", "Authenticate - "},
      {"redirect to http", "server", HttpAnswer(redirect + thief.Url("/login2.srf") + "\r\n", "302 Found"),
       "Authenticate - the login service is reached over https only: " + thief.Url("/login2.srf")},
      {"plain HTTP redirect, not the service's", "server",
       HttpAnswer("Location: https://" + thiefTls.HostPort() + "/login2.srf\r\n", "302 Found"),
       "Authenticate - Unknown status: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsFake login({c.loginAnswer});
    HttpsFake discovery({HttpAnswer("PassportURLs: DALogin=" + login.HostPort() + "/login2.srf\r\n")},
                        c.discoveryCertificate);
    Create(discovery.HostPort());
    {
      std::lock_guard lock(mutex);
      errors.clear();
    }
    PlayToTicket();
    const std::string error = ErrorStartingWith("MSN error for me@example.test - " + c.error);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_TRUE(ns.WaitClosed());
    EXPECT_TRUE(messenger->LoginRejected);
    // A certificate that is not trusted ends the exchange before any request is sent (the
    // front may still open its plain connection, which then carries nothing).
    if (c.discoveryCertificate != "server") {
      EXPECT_FALSE(AnyRequest(discovery.plain));
    }
  }
  EXPECT_FALSE(AnyRequest(thief));
}

TEST_F(MessengerTest, FailedTicketIsReported) {
  HttpsFake login({HttpAnswer("WWW-Authenticate: Passport1.4 da-status=failed,cbtxt=Bad%20password\r\n",
                              "401 Unauthorized")});
  HttpsFake discovery({HttpAnswer("PassportURLs: DALogin=127.0.0.1:1/unused\r\n")});
  Create(discovery.HostPort());
  messenger->LoginHost = login.HostPort() + "/login2.srf";
  PlayToTicket();
  EXPECT_TRUE(HasError("MSN error for me@example.test - Authenticate failed: Bad%20password"));
  EXPECT_TRUE(ns.WaitClosed());
  EXPECT_TRUE(messenger->LoginRejected);
}

TEST_F(MessengerTest, SwitchboardsGoToQueuedSessionsInTurn) {
  FakeMSNServer sb;
  HttpsFake login({HttpAnswer("Authentication-Info: Passport1.4 da-status=success,from-PP='t=TK&p=PP'\r\n")});
  HttpsFake discovery({HttpAnswer("PassportURLs: DALogin=" + login.HostPort() + "/l\r\n")});
  Create(discovery.HostPort());
  auto* first = new TMSNSession;
  first->AddParticipant("Ann@X");
  auto* second = new TMSNSession;
  second->AddParticipant("bob@x");
  // Opened before the login completes: queued until the server accepts the login.
  messenger->OpenSession(first);
  messenger->OpenSession(second);
  EXPECT_EQ(first->State, ssWaitingForSwitchboard);
  PlayToTicket();
  ns.SendLine("USR 4 OK me@example.test Me 1 0");
  EXPECT_EQ(ns.Expect("CHG "), "CHG 5 NLN");
  const std::string xfr = ns.Expect("XFR ");
  EXPECT_EQ(xfr, "XFR 6 SB");
  EXPECT_EQ(messenger->FindSession("ANN@x"), first);
  ns.SendLine("XFR 6 SB 127.0.0.1:" + sb.Port() + " CKI 17262740.1050826919.32308");
  ASSERT_TRUE(sb.Accept());
  EXPECT_EQ(sb.ReadLine(), "USR 1 me@example.test 17262740.1050826919.32308");
  EXPECT_EQ(first->SessionID, 1);
  EXPECT_EQ(ns.Expect("XFR "), "XFR 7 SB");
  {
    std::lock_guard lock(messenger->SessionsLock);
    ASSERT_EQ(messenger->SwitchboardQueue.size(), 1u);
    EXPECT_EQ(messenger->SwitchboardQueue[0], second);
  }
  messenger.reset();  // frees both sessions
}

TEST_F(MessengerTest, CheckMessengerServesOnlyTheAccountOfTheSharedClient) {
  MSNSettings().DiscoveryHost = "127.0.0.1:1";
  ASSERT_TRUE(CheckMessenger("127.0.0.1", ns.Port(), "", false, "pw", "shared@x"));
  TMSNMessenger* shared = MSNMessenger;
  ASSERT_NE(shared, nullptr);
  ASSERT_TRUE(ns.Accept());
  EXPECT_EQ(ns.ReadLine(), "VER 1 MSNP8 CVRO");
  // A login under way is not started again, and the address given later changes nothing.
  ASSERT_TRUE(CheckMessenger("127.0.0.2", "1", "", false, "pw", "Shared@X"));
  EXPECT_EQ(shared->Socket->Host, "127.0.0.1");
  // Other credentials may not use the client, which stays as it was.
  for (const auto& [user, password] : {std::pair{"other@x", "pw"}, std::pair{"shared@x", "guess"}}) {
    try {
      CheckMessenger("", "", "", false, password, user);
      ADD_FAILURE() << "no exception for " << user << " " << password;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("XMLMessenger.CheckMessenger\r\nThe messenger is signed in as shared@x, "
                                         "not with the credentials given for ") + user);
    }
  }
  EXPECT_EQ(MSNMessenger.load(), shared);
  EXPECT_EQ(shared->Account, "shared@x");
  EXPECT_EQ(shared->Password, "pw");
  shared->Disconnect();
  // A refused connection is wrapped, and leaves no login under way.
  shared->Socket->Port = testing::ClosedPort();
  try {
    CheckMessenger("", "", "", false, "pw", "shared@x");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "XMLMessenger.CheckMessenger\r\nWSAECONNREFUSED");
  }
  EXPECT_FALSE(shared->LoggingIn);
}

}  // namespace
}  // namespace voxa
