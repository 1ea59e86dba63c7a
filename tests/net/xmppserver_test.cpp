// Tests of the XMPP delivery routines on a listening server socket on 127.0.0.1. The clients
// are plain loopback sockets whose XMPP sessions the test sets up directly: the routines only
// need the accepted connections and their session records, not the stream negotiation. Each
// stanza received is parsed (libxml2) and read through XPath.
#include <gtest/gtest.h>

#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/XMPPServer.h"
#include "platform/xml/XmlDocument.h"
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

// One stanza as received, parsed strictly as a document of its own.
class Stanza {
 public:
  explicit Stanza(const std::string& XML) : xml_(XML), doc_(MakeRef<XmlDocument>(XmlDocument::Mode::Stylesheet)) {
    parsed_ = doc_->LoadXML(XML);
    doc_->SetSelectionNamespaces(
        "xmlns:ev='jabber:x:event' xmlns:im='http://jabber.org/protocol/xhtml-im' xmlns:xh='http://www.w3.org/1999/xhtml'");
  }
  /// True when the bytes are one well-formed element.
  bool Parsed() const { return parsed_; }
  const std::string& XML() const { return xml_; }
  /// The text of the node Path selects, or nothing when it selects none.
  std::optional<std::string> Text(const std::string& Path) const {
    _xmlNode* node = doc_->SelectSingleNode(doc_->DocumentNode(), Path);
    if (!node) return std::nullopt;
    return XmlDocument::Text(node);
  }
  /// The markup of the XHTML body, or nothing when the stanza has none.
  std::optional<std::string> Markup() const {
    if (!doc_->SelectSingleNode(doc_->DocumentNode(), "/message/im:html/xh:body")) return std::nullopt;
    std::string markup;
    for (_xmlNode* node : doc_->SelectNodes(doc_->DocumentNode(), "/message/im:html/xh:body/node()"))
      markup += XmlDocument::NodeXML(node);
    return markup;
  }

 private:
  std::string xml_;
  Ref<XmlDocument> doc_;
  bool parsed_ = false;
};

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
  const Stanza home(Drain(fds[1]));
  ASSERT_TRUE(home.Parsed()) << home.XML();
  EXPECT_EQ(home.Text("/message/@from"), "ann@x");
  EXPECT_EQ(home.Text("/message/@to"), "bob@x/home");
  EXPECT_EQ(home.Text("/message/@type"), "chat");
  EXPECT_TRUE(home.Text("/message/ev:x/ev:composing"));
  EXPECT_EQ(home.Text("/message/body"), "a&b");
  EXPECT_EQ(home.Markup(), "<b>hi</b>");
  const Stanza work(Drain(fds[2]));
  ASSERT_TRUE(work.Parsed()) << work.XML();
  EXPECT_EQ(work.Text("/message/@to"), "bob@x/work");
  EXPECT_EQ(Drain(fds[3]), "");
  EXPECT_EQ(Drain(fds[0]), "");

  // Only a bare address matches.
  EXPECT_FALSE(SendMessageToUser(server, "bob@x/home", "ann@x", "", "x"));
  EXPECT_FALSE(SendMessageToUser(server, "nobody@x", "ann@x", "", "x"));
}

TEST_F(XMPPServerTest, AnyTextAndMarkupGiveAWellFormedStanza) {
  AddClient("ann@x", "", 1, "u-ann");
  const std::string bad = "\xef\xbf\xbd";  // U+FFFD, what stands for a character XML forbids
  struct Case {
    const char* name;
    std::string html, text;
    std::string body;
    std::optional<std::string> markup;  // nothing: the stanza has no XHTML body
  };
  const Case cases[] = {
      {"markup in the text", "<i>x</i>", "</body><evil/>", "</body><evil/>", "<i>x</i>"},
      {"control characters XML forbids", "<b>a\x02</b>", "a\x01" "b\x0b\tc", "a" + bad + "b" + bad + "\tc", "<b>a" + bad + "</b>"},
      {"non-characters and malformed UTF-8", "", "a\xef\xbf\xbf" "b caf\xe9", "a" + bad + "b caf" + bad, ""},
      {"comments and processing instructions", "<b>x<!-- secret --></b><?php run()?>y", "t", "t", "<b>x</b>y"},
      {"HTML that does not parse, beside a text", "<i>1 < 2</b>", "t", "t", std::nullopt},
      {"HTML that does not parse, alone", "<i>unclosed", "", "<i>unclosed", std::nullopt},
      {"HTML with an undeclared prefix", "<a:b>x</a:b>", "t", "t", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SendMessageToUser(server, "ann@x", "s@x", c.html, c.text));
    const Stanza stanza(Drain(fds[0]));
    ASSERT_TRUE(stanza.Parsed()) << stanza.XML();
    EXPECT_FALSE(stanza.Text("//evil"));
    EXPECT_EQ(stanza.Text("/message/body"), c.body);
    EXPECT_EQ(stanza.Markup(), c.markup);
  }
  // The sender's address, in an attribute, is escaped and cleaned the same way.
  ASSERT_TRUE(SendMessageToUser(server, "ann@x", "o'neil@x", "", "x"));
  EXPECT_EQ(Stanza(Drain(fds[0])).Text("/message/@from"), "o'neil@x");
  ASSERT_TRUE(SendMessageToUser(server, "ann@x", "a\x01@x", "", "x"));
  EXPECT_EQ(Stanza(Drain(fds[0])).Text("/message/@from"), "a" + bad + "@x");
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
  EXPECT_EQ(Stanza(Drain(fds[1])).Text("/message/body"), text);
}

}  // namespace
}  // namespace voxa
