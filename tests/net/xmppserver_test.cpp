// Tests of the XMPP delivery routines on a listening server socket on 127.0.0.1. The clients
// are plain loopback sockets whose XMPP sessions the test sets up directly: the routines only
// need the accepted connections and their session records, not the stream negotiation.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/XMPPServer.h"
#include "tests/net/LoopbackPeers.h"

namespace voxa {
namespace {

using testing::WaitUntil;

// What one client receives within a short wait.
std::string Drain(int fd) {
  std::string data;
  char chunk[4096];
  for (pollfd wait{fd, POLLIN, 0}; ::poll(&wait, 1, 200) == 1;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  return data;
}

class XMPPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.JID = "server@example.test";
    server.ClientMode = smBlocking;
    server.Listen("127.0.0.1", "0");
  }
  void TearDown() override {
    for (int fd : fds) ::close(fd);
  }
  // Connects a client; with a JID it gets a session (owned by its socket).
  void AddClient(const std::string& JID, const std::string& Resource, int Online, const std::string& UserID) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(server.LocalPort)));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fds.push_back(fd);
    const std::size_t count = fds.size();
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lock(*server.ClientsLock);
      return server.Clients->size() == count;
    }));
    if (JID.empty()) return;
    auto* session = new TXMLXMPPSession;
    session->JID = JID;
    session->BareJID = ExtractBareJID(JID);
    session->Resource = Resource;
    session->Online = Online;
    session->UserID = UserID;
    std::lock_guard lock(*server.ClientsLock);
    TXMLSocket* client = server.Clients->back();
    client->Data = session;
    client->OwnsData = true;
  }

  TXMLXMPPServer server;
  std::vector<int> fds;
};

TEST_F(XMPPServerTest, AddressHelpers) {
  EXPECT_EQ(ExtractBareJID("ann@x/home"), "ann@x");
  EXPECT_EQ(ExtractBareJID("ann@x"), "ann@x");
  EXPECT_EQ(MakeFullJID("ann@x/old", "work"), "ann@x/work");
  EXPECT_EQ(MakeFullJID("ann@x/old", ""), "ann@x");
}

TEST_F(XMPPServerTest, EveryAvailableConnectionGetsItsOwnCopy) {
  AddClient("", "", 0, "");  // no session yet: skipped
  AddClient("bob@x/home", "home", 1, "u-bob");
  AddClient("bob@x/work", "work", 1, "u-bob2");
  AddClient("bob@x/away", "away", 0, "u-bob3");
  AddClient("ann@x", "", 1, "u-ann");

  EXPECT_TRUE(SendMessageToUser(server, "Bob@X", "ann@x", "<b>hi</b>", "a&b"));
  const std::string stanza =
      "<message from='ann@x' to='bob@x/home' type='chat'><x xmlns='jabber:x:event'><composing/></x>"
      "<body>a&amp;b</body><html xmlns='http://jabber.org/protocol/xhtml-im'>"
      "<body xmlns='http://www.w3.org/1999/xhtml'><b>hi</b></body></html></message>";
  EXPECT_EQ(Drain(fds[1]), stanza);
  EXPECT_NE(Drain(fds[2]).find("to='bob@x/work'"), std::string::npos);
  EXPECT_EQ(Drain(fds[3]), "");
  EXPECT_EQ(Drain(fds[0]), "");

  // Only a bare address matches.
  EXPECT_FALSE(SendMessageToUser(server, "bob@x/home", "ann@x", "", "x"));
  EXPECT_FALSE(SendMessageToUser(server, "nobody@x", "ann@x", "", "x"));
}

TEST_F(XMPPServerTest, TextAndMarkupCannotBreakTheStanza) {
  AddClient("ann@x", "", 1, "u-ann");
  ASSERT_TRUE(SendMessageToUser(server, "ann@x", "o'neil@x", "<i>1 < 2</b>", "</body><evil/>"));
  const std::string stanza = Drain(fds[0]);
  EXPECT_NE(stanza.find("from='o&apos;neil@x' to='ann@x'"), std::string::npos) << stanza;
  EXPECT_NE(stanza.find("<body>&lt;/body&gt;&lt;evil/&gt;</body>"), std::string::npos) << stanza;
  EXPECT_NE(stanza.find("&lt;i&gt;1 &lt; 2&lt;/b&gt;"), std::string::npos) << stanza;
  EXPECT_EQ(stanza.find("<evil/>"), std::string::npos);
}

TEST_F(XMPPServerTest, LookupsAndLastWrite) {
  AddClient("", "", 0, "");
  AddClient("ann@x/r", "r", 1, "u-ann");
  EXPECT_EQ(GetUserFromUserID(server, "nobody"), nullptr);
  TXMLXMPPSession* ann = GetUserFromUserID(server, "u-ann");
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->JID, "ann@x/r");
  EXPECT_EQ(GetUserFromUserID(server, "U-ANN"), nullptr);

  const std::string text(300, 'z');
  ASSERT_TRUE(SendMessageToUser(server, "ann@x", server.JID, "", text));
  EXPECT_EQ(ann->LastWrite.size(), 128u);
  EXPECT_EQ(ann->LastWrite.substr(0, 9), "<message ");
  EXPECT_GT(ann->LastWriteTime, 0);
  EXPECT_NE(Drain(fds[1]).find(text), std::string::npos);
}

}  // namespace
}  // namespace voxa
