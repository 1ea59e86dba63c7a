// Tests of the instant-messaging conversation against a scripted fake switchboard on
// 127.0.0.1 (no real server of this protocol exists as a Debian package). The client is not
// connected: the tests hand the switchboard to it the way its notification server would.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "net/MSNMessenger.h"
#include "net/MSNSession.h"
#include "tests/net/FakeMSNServer.h"
#include "tests/net/LoopbackPeers.h"

namespace voxa {
namespace {

using testing::FakeMSNServer;
using testing::WaitUntil;

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    messenger.Account = "me@example.test";
    messenger.DisplayName = "My Name";
    session = new TMSNSession;
    session->OnError = [this](TObject*, const std::string& text) {
      std::lock_guard lock(mutex);
      errors.push_back(text);
    };
    session->OnMessage = [this](TObject*, const std::string& account, const std::string& body, const std::string& name) {
      std::lock_guard lock(mutex);
      messages.push_back(account + "|" + name + "|" + body);
    };
  }
  // Queues the session and hands it the fake switchboard; returns the USR line it sent.
  std::string Open() {
    messenger.OpenSession(session);
    messenger.DoSwitchboardReady("127.0.0.1", sb.Port(), "COOKIE.1", "CKI");
    EXPECT_TRUE(sb.Accept());
    return sb.ReadLine();
  }
  bool Attached() {
    std::lock_guard lock(messenger.SessionsLock);
    return !messenger.Sessions.empty();
  }
  bool HasError(const std::string& text) {
    return WaitUntil([&] {
      std::lock_guard lock(mutex);
      return std::find(errors.begin(), errors.end(), text) != errors.end();
    });
  }

  FakeMSNServer sb;
  TMSNMessenger messenger;
  TMSNSession* session;  // owned by the client, or by itself
  std::mutex mutex;
  std::vector<std::string> errors;
  std::vector<std::string> messages;
};

TEST_F(SessionTest, DeliversQueuedMessagesOnceEveryoneJoined) {
  session->AddParticipant("Ann@X");
  session->AddParticipant("bob@x");
  session->AddParticipant("ann@x");  // the list compares without case
  session->AddInvitee("bob@x");      // already a participant
  session->AddInvitee("carl@x");
  session->AddPendingMessage("grüße");
  EXPECT_EQ(session->Name, "ann@x");
  EXPECT_EQ(Open(), "USR 1 me@example.test COOKIE.1");
  sb.SendLine("USR 1 OK me@example.test My%20Name");
  EXPECT_EQ(sb.ReadLine(), "CAL 2 Ann@X");
  EXPECT_EQ(sb.ReadLine(), "CAL 3 bob@x");
  sb.SendLine("CAL 2 RINGING 1234");
  sb.SendLine("JOI ann@x Ann");
  EXPECT_TRUE(WaitUntil([&] { return session->State == ssReady; }));
  EXPECT_EQ(session->SessionID, 1234);
  sb.SendLine("JOI bob@x Bob");
  const std::string payload =
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
      "X-MMS-IM-Format: FN=Microsoft%20Sans%20Serif; EF=; CO=0; CS=0; PF=22\r\n\r\ngrüße";
  // The stated length counts the bytes of the UTF-8 text; Ann's join alone sent nothing.
  EXPECT_EQ(sb.ReadLine(), "MSG 4 N " + std::to_string(payload.size()));
  EXPECT_EQ(sb.ReadBytes(payload.size()), payload);
  EXPECT_EQ(sb.ReadLine(), "CAL 5 carl@x");
  sb.SendLine("JOI carl@x Carl");
  // The join is handled on the session's reader thread: wait for it before sending more.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(session->Lock);
    return session->Users.Find("carl@x") != nullptr;
  }));
  // Delivered once: the invitee's join sends nothing again.
  session->SendMessage("next");
  EXPECT_EQ(sb.ReadLine(), "MSG 6 N " + std::to_string(payload.size() - std::string("grüße").size() + 4));
}

TEST_F(SessionTest, QuitsAndFreesItselfAfterDelivery) {
  session->AddParticipant("ann@x");
  session->AddPendingMessage("bye now");
  session->QuitSession = true;
  Open();
  sb.SendLine("USR 1 OK me@example.test My%20Name");
  sb.Expect("CAL ");
  sb.SendLine("JOI ann@x Ann");
  const std::string msg = sb.Expect("MSG ");
  ASSERT_EQ(msg.substr(0, 8), "MSG 3 N ");
  EXPECT_EQ(sb.ReadBytes(std::stoul(msg.substr(8))).substr(0, 17), "MIME-Version: 1.0");
  EXPECT_EQ(sb.ReadLine(), "OUT");
  EXPECT_TRUE(sb.WaitClosed());
  EXPECT_TRUE(WaitUntil([&] { return !Attached(); }));
}

TEST_F(SessionTest, SwitchboardWithOtherIdentityCallsNobody) {
  struct Case {
    const char* answer;
    const char* report;
  };
  const Case cases[] = {{"USR 1 OK other@x My%20Name", "Could not process Session USR command. Invalid UserName."},
                        {"USR 1 OK me@example.test Someone", "Could not process Session USR command. Invalid DisplayName."},
                        {"USR 1 NO me@example.test My%20Name", "Could not process Session USR command. not OK."}};
  for (const Case& c : cases) {
    if (!session) session = new TMSNSession;
    session->OnError = [this](TObject*, const std::string& text) {
      std::lock_guard lock(mutex);
      errors.push_back(text);
    };
    session->AddParticipant("ann@x");
    Open();
    sb.SendLine(c.answer);
    EXPECT_TRUE(HasError(std::string("MSN error in session with ann@x - ") + c.report)) << c.answer;
    sb.SendLine("BYE nobody@x");  // an unknown account changes nothing
    sb.SendLine("USR");           // a lone name keeps its line end: no handler takes it
    EXPECT_TRUE(HasError("MSN error in session with ann@x - Could not process Session command."));
    EXPECT_TRUE(Attached());
    delete session;
    session = nullptr;
    EXPECT_EQ(sb.Expect("OUT"), "OUT");
    EXPECT_FALSE(Attached());
  }
}

TEST_F(SessionTest, ReceivesMessagesByContentType) {
  std::atomic<int> controls{0};
  session->OnControlMessage = [&](TObject*, const std::string&, const std::string&) { ++controls; };
  session->AddParticipant("ann@x");
  Open();
  auto message = [](const std::string& type, const std::string& body) {
    const std::string payload = "MIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n" + body;
    return "MSG ann@x Ann%20A " + std::to_string(payload.size()) + "\r\n" + payload;
  };
  sb.Send(message("text/x-msmsgscontrol", "TypingUser: ann@x\r\n"));
  sb.Send(message("text/plain; charset=ISO-8859-1", "old"));
  const std::string hello = message("text/plain; charset=UTF-8", "héllo");
  // The message arrives cut in two reads.
  sb.Send(hello.substr(0, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  sb.Send(hello.substr(30));
  EXPECT_TRUE(HasError("MSN error in session with ann@x - Could not process Session MSG command, UTF"));
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return !messages.empty();
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(messages, std::vector<std::string>{"ann@x|Ann A|héllo\r\n"});
  EXPECT_EQ(controls, 1);
}

TEST_F(SessionTest, EndsOnErrorLineOrLastUserLeaving) {
  session->AddParticipant("ann@x");
  Open();
  sb.SendLine("IRO 1 1 1 ann@x Ann");
  sb.SendLine("BYE ann@x");
  EXPECT_TRUE(WaitUntil([&] { return !Attached(); }));
  EXPECT_TRUE(sb.WaitClosed());

  session = new TMSNSession;
  session->AddParticipant("bob@x");
  Open();
  sb.SendLine("217 1");
  EXPECT_TRUE(WaitUntil([&] { return !Attached(); }));
  EXPECT_TRUE(sb.WaitClosed());
}

TEST_F(SessionTest, ParticipantNameCannotInjectCommands) {
  session->AddParticipant("ann@x\r\nXFR 9 SB");
  Open();
  sb.SendLine("USR 1 OK me@example.test My%20Name");
  // The call is refused and the session ends; the injected command never goes out.
  EXPECT_TRUE(WaitUntil([&] { return !Attached(); }));
  for (std::string line = sb.ReadLine(); !line.empty(); line = sb.ReadLine()) EXPECT_NE(line.substr(0, 3), "XFR");
}

TEST_F(SessionTest, FailedConnectLeavesConnectError) {
  session->AddParticipant("ann@x");
  messenger.OpenSession(session);
  messenger.DoSwitchboardReady("127.0.0.1", testing::ClosedPort(), "C", "CKI");
  EXPECT_EQ(session->State, ssConnectError);
  EXPECT_TRUE(Attached());
}

}  // namespace
}  // namespace voxa
