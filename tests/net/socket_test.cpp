// Sockets on 127.0.0.1: name and port routines, error names, line reads and numbered replies
// against a scripted TCP peer, sends, UDP, threaded sockets and a listening socket with
// several clients.
// Labels: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/TraceLog.h"
#include "net/SocketAddress.h"
#include "net/SocketErrors.h"
#include "net/XMLSocket.h"
#include "net/XMLSocketThread.h"
#include "net/XMLUDPSocket.h"
#include "platform/rtl/SysUtils.h"
#include "request/HostSetup.h"
#include "tests/net/LoopbackPeers.h"
#include "tests/support/Messages.h"

namespace voxa {
namespace {

using testing::ClosedPort;
using testing::MessageOf;
using testing::ReadUpTo;
using testing::SendAll;
using testing::TcpPeer;
using testing::WaitUntil;

// A blocking client connected to `port` on 127.0.0.1.
std::unique_ptr<TXMLSocket> ConnectTo(const std::string& port, int timeOut = 2000) {
  auto socket = std::make_unique<TXMLSocket>();
  socket->Host = "127.0.0.1";
  socket->Port = port;
  socket->TimeOut = timeOut;
  socket->Connect();
  return socket;
}

TEST(SocketRoutines, NamesAddressesAndPorts) {
  EXPECT_EQ(ResolveHost(""), "0.0.0.0");
  EXPECT_EQ(ResolveHost("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(ResolveHost("1.2.3.4.5"), "");
  EXPECT_EQ(ResolveHost(testing::kUnknownHost), "");
  EXPECT_EQ(ResolveHost("localhost"), "127.0.0.1");

  EXPECT_TRUE(IsIPAddress("192.168.0.1"));
  // Only four decimal parts make an address; inet_aton's other forms are neither address nor name.
  for (const char* text : {"255.255.255.255", "mail.example", "", "1.2.3.4 x", "2130706433", "0x7f.1", "127.1",
                           "0177.0.0.1", "01.2.3.4"}) {
    EXPECT_FALSE(IsIPAddress(text)) << text;
    if (*text) {
      EXPECT_EQ(ResolveHost(text), "") << text;
    }
  }

  EXPECT_EQ(GetServicePort(""), 0);
  EXPECT_EQ(GetServicePort("smtp"), 25);
  EXPECT_EQ(GetServicePort("8080"), 8080);
  EXPECT_THROW(GetServicePort("no-such-service"), EConvertError);
  EXPECT_THROW(GetServicePort("70000"), EConvertError);  // would wrap to port 4464
  EXPECT_FALSE(GetLocalHostName().empty());
}

TEST(SocketRoutines, ErrorNames) {
  EXPECT_EQ(SocketErrorText(10061), "WSAECONNREFUSED");
  EXPECT_EQ(SocketErrorText(11001), "WSAHOST_NOT_FOUND");
  EXPECT_EQ(SocketErrorText(12345), "Socket error #12345");
  EXPECT_EQ(WSAErrorNames()->GetCount(), 51);
  EXPECT_EQ(WSAErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(WSAErrorFromErrno(EWOULDBLOCK), 10035);
  EXPECT_EQ(CheckSocketResult(7), 7);
  errno = ECONNRESET;
  EXPECT_EQ(MessageOf([] { CheckSocketResult(SOCKET_ERROR); }), "WSAECONNRESET");
}

TEST(Socket, ConnectFailuresRaiseByName) {
  TXMLSocket socket;
  socket.Host = "127.0.0.1";
  socket.Port = ClosedPort();
  try {
    socket.Connect();
    FAIL() << "connected to a closed port";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.Message(), "WSAECONNREFUSED");
    EXPECT_EQ(e.ErrorCode(), 10061);
  }
  EXPECT_FALSE(socket.Connected);

  // An unknown host must not turn into the broadcast address, and no host or a numeric form
  // of this machine must not reach it (a closed port answers WSAECONNREFUSED when they do).
  const std::string closed = ClosedPort();
  const struct {
    std::string host, message;
  } cases[] = {
      {testing::kUnknownHost, "WSAHOST_NOT_FOUND"}, {"", "WSAEADDRNOTAVAIL"},
      {"0.0.0.0", "WSAEADDRNOTAVAIL"},              {"2130706433", "WSAHOST_NOT_FOUND"},
      {"0x7f.1", "WSAHOST_NOT_FOUND"},
  };
  for (const auto& c : cases) {
    TXMLSocket other;
    other.Host = c.host;
    other.Port = closed;
    EXPECT_EQ(MessageOf([&] { other.Connect(); }), c.message) << c.host;
    EXPECT_FALSE(other.Connected);
  }
}

TEST(Socket, ConnectRecordsLocalAddress) {
  TcpPeer peer([](int) {});
  auto socket = ConnectTo(peer.Port());
  EXPECT_TRUE(socket->Active);
  EXPECT_TRUE(socket->Connected);
  EXPECT_EQ(socket->LocalAddress, "127.0.0.1");
  EXPECT_NE(StrToIntDef(socket->LocalPort, 0), 0);
  socket->Disconnect();
  EXPECT_FALSE(socket->Active);
  EXPECT_EQ(socket->Handle, -1);
}

TEST(Socket, DisconnectClosesTheHandleAfterAReset) {
  TcpPeer peer([](int fd) {
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  });
  auto socket = ConnectTo(peer.Port());
  const int handle = socket->Handle;
  // Wait for the reset: the connection's shutdown then fails, which must not keep the handle.
  bool readReady = true, writeReady = false, errorFlag = false;
  ASSERT_TRUE(socket->Select(readReady, writeReady, 5000, errorFlag));
  socket->Disconnect();
  EXPECT_FALSE(socket->Active);
  EXPECT_EQ(socket->Handle, -1);
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);
}

TEST(Socket, ReadReplyJoinsContinuationLines) {
  TcpPeer peer([](int fd) {
    SendAll(fd, "250-first\r\n250-second\r\n250 last\r\nabc no code\r\n");
    ReadUpTo(fd, 1);
  });
  auto socket = ConnectTo(peer.Port());
  std::string reply, code;
  socket->ReadReply("", false, reply, code);
  EXPECT_EQ(reply, "250-first\r\n\r\n250-second\r\n\r\n250 last\r\n");
  EXPECT_EQ(code, "250");
  socket->ReadReply("", false, reply, code);
  EXPECT_EQ(reply, "abc no code\r\n");
  EXPECT_EQ(code, "");
  socket->Disconnect();
}

TEST(Socket, ReadReplyCheckTestsTheReplyCode) {
  TcpPeer peer([](int fd) {
    SendAll(fd, "550 mailbox 250 unknown\r\n251 forwarded\r\n220 ready\r\n");
    ReadUpTo(fd, 1);
  });
  auto socket = ConnectTo(peer.Port());
  std::string reply, code;
  // A refusal that merely mentions an accepted code is still a refusal.
  EXPECT_EQ(MessageOf([&] { socket->ReadReply("250,251", true, reply, code); }), "550 mailbox 250 unknown");
  socket->ReadReply("250,251", true, reply, code);
  EXPECT_EQ(reply, "251 forwarded");  // trimmed
  EXPECT_EQ(socket->AcceptedCodes.GetCount(), 2);
  EXPECT_EQ(MessageOf([&] { socket->ReadReply("", true, reply, code); }), "220 ready");
  socket->Disconnect();
}

TEST(Socket, ReceiveLn2LinesAcrossPeeks) {
  const std::string longLine = std::string(1200, 'a') + "\r\n";
  // 510 bytes, then the terminator: its CR is the last byte of the first 511-byte peek.
  const std::string splitLine = std::string(510, 'b') + "\r\n";
  TcpPeer peer([&](int fd) {
    SendAll(fd, longLine + splitLine + "next\r\npartial");
  });
  auto socket = ConnectTo(peer.Port());
  EXPECT_EQ(socket->ReceiveLn2(false, 4), longLine);
  EXPECT_EQ(socket->ReceiveLn2(false, 4), splitLine);
  EXPECT_EQ(socket->ReceiveLn2(false, 4), "next\r\n");
  // The peer closes in the middle of a line: the text so far, without error.
  EXPECT_EQ(socket->ReceiveLn2(false, 4), "partial");
  socket->Disconnect();
}

TEST(Socket, EndlessLinesAndRepliesFailTheExchange) {
  {
    TcpPeer peer([](int fd) { SendAll(fd, std::string(MaxLineLength + 4096, 'a')); });
    auto socket = ConnectTo(peer.Port());
    EXPECT_EQ(MessageOf([&] { socket->ReceiveLn2(false, 4); }),
              "TXMLSocket.ReceiveLn2 - ERR_LINE_TOO_LONG\r\nERR_LINE_TOO_LONG");
    socket->Disconnect();
  }
  std::string lines;
  for (int i = 0; i < MaxReplyLines; ++i) lines += "220-more\r\n";
  const std::string longLine = std::string(MaxLineLength - 10, 'b') + "\r\n";
  for (const std::string& reply : {lines + "220 end\r\n", "220-a\r\n" + longLine + longLine + "220 end\r\n"}) {
    TcpPeer peer([&](int fd) { SendAll(fd, reply); });
    auto socket = ConnectTo(peer.Port());
    std::string text, code;
    EXPECT_EQ(MessageOf([&] { socket->ReadReply("", false, text, code); }), "ERR_REPLY_TOO_LONG");
    socket->Disconnect();
  }
  // A reply of MaxReplyLines lines is still read whole.
  TcpPeer peer([&](int fd) { SendAll(fd, lines.substr(0, lines.size() - 10) + "220 end\r\n"); });
  auto socket = ConnectTo(peer.Port());
  std::string text, code;
  socket->ReadReply("", false, text, code);
  EXPECT_EQ(code, "220");
  EXPECT_TRUE(text.ends_with("220 end\r\n"));
  socket->Disconnect();
}

TEST(Socket, ReceiveLn2OtherTerminator) {
  TcpPeer peer([](int fd) { SendAll(fd, "one\ntwo\n"); });
  auto socket = ConnectTo(peer.Port());
  socket->Terminator = "\n";
  EXPECT_EQ(socket->ReceiveLn2(false, 4), "one\n");
  EXPECT_EQ(socket->ReceiveLn2(false, 4), "two\n");
  socket->Disconnect();
}

TEST(Socket, SilentPeerFailsTheRead) {
  std::atomic<bool> done{false};
  TcpPeer peer([&](int) { WaitUntil([&] { return done.load(); }); });
  auto socket = ConnectTo(peer.Port(), 50);
  EXPECT_EQ(MessageOf([&] { socket->ReceiveLn2(false, 4); }),
            "TXMLSocket.ReceiveLn2 - ERR_NOT_READY_TO_READ\r\nERR_NOT_READY_TO_READ");
  done = true;
  socket->Disconnect();
  // A closed socket fails at once.
  EXPECT_EQ(MessageOf([&] { socket->ReceiveLn2(false, 4); }), "TXMLSocket.ReceiveLn2 - ERR_TIMEOUT\r\nERR_TIMEOUT");
}

TEST(Socket, SendLnSendsTheWholeLine) {
  const std::string text(8 << 20, 'x');
  std::string received;
  std::atomic<bool> sent{false};
  int bytesSent = 0;
  {
    TcpPeer peer([&](int fd) {
      // Read nothing until the sender's buffers are full and its sends have timed out.
      WaitUntil([&] { return sent.load(); });
      received = ReadUpTo(fd, text.size() + 2);
    });
    auto socket = ConnectTo(peer.Port(), 10000);
    // Sends that time out return what they took: the rest must still go.
    timeval sendTimeOut{0, 50000};
    ASSERT_EQ(setsockopt(socket->Handle, SOL_SOCKET, SO_SNDTIMEO, &sendTimeOut, sizeof sendTimeOut), 0);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      sent = true;
    });
    EXPECT_EQ(socket->SendLn(text, false, 4), static_cast<int>(text.size() + 2));
    release.join();
    bytesSent = socket->BytesSent;
    socket->Disconnect();
  }
  EXPECT_EQ(received.size(), text.size() + 2);
  EXPECT_EQ(bytesSent, static_cast<int>(text.size() + 2));
}

TEST(Socket, CommandsAndTrafficLog) {
  HostSetup();
  std::vector<std::string> lines;
  std::mutex linesLock;
  TXMLLogger* logger = Logger;
  logger->DefaultEnabled = true;
  logger->OnLog = [&](const std::string& line) {
    std::lock_guard lock(linesLock);
    lines.push_back(line);
  };
  LogEnabled = true;
  LogInfoEnabled = true;
  {
    TcpPeer peer([](int fd) {
      if (ReadUpTo(fd, 6) == "HELO\r\n") SendAll(fd, "250 hello\r\n");
    });
    auto socket = ConnectTo(peer.Port());
    socket->LogLabel = "account";
    std::string reply, code;
    socket->SendCommand("HELO", reply, code);
    EXPECT_EQ(reply, "250 hello\r\n");
    EXPECT_EQ(code, "250");
    socket->Disconnect();
  }
  LogEnabled = false;
  LogInfoEnabled = false;
  logger->OnLog = nullptr;
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("TXMLSocket 3 Write to: 127.0.0.1 account HELO")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("TXMLSocket 3 Read from: 127.0.0.1 account 250 hello")) << lines[1];
}

TEST(UDPSocket, DatagramsBothWays) {
  int port = 0;
  const int peer = testing::BindLoopback(SOCK_DGRAM, port);
  TXMLUDPSocket socket;
  EXPECT_EQ(socket.Kind, skDatagram);
  EXPECT_EQ(socket.Protocol, 17);
  ASSERT_TRUE(socket.ConnectDNS("127.0.0.1:" + std::to_string(port), true));
  EXPECT_EQ(socket.Port, std::to_string(port));
  socket.SendLn("ping", false, 4);

  char packet[64];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t n = recvfrom(peer, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
  EXPECT_EQ(std::string(packet, static_cast<std::size_t>(n)), "ping\r\n");
  sendto(peer, "pong", 4, 0, reinterpret_cast<sockaddr*>(&from), length);

  auto buffer = MakeRef<TBuffer>();
  buffer->SetCapacity(64);
  EXPECT_EQ(socket.Receive(*buffer, 64, 0), 4);
  EXPECT_EQ(buffer->GetAsString(), "pong");
  // The caller's buffer bounds every receive.
  EXPECT_THROW(socket.Receive(*buffer, 65, 0), EBufferError);
  socket.Disconnect();
  close(peer);

  TXMLUDPSocket failing;
  EXPECT_FALSE(failing.ConnectDNS(testing::kUnknownHost, false));
  EXPECT_EQ(MessageOf([&] { failing.ConnectDNS(testing::kUnknownHost, true); }), "WSAHOST_NOT_FOUND");
}

// Events of one socket, in the order they fired.
struct EventLog {
  std::mutex lock;
  std::vector<std::string> events;
  void Add(const std::string& event) {
    std::lock_guard guard(lock);
    events.push_back(event);
  }
  std::vector<std::string> Get() {
    std::lock_guard guard(lock);
    return events;
  }
};

TEST(ThreadedSocket, ReadsByEventsAndDisconnectsWhenThePeerCloses) {
  std::atomic<bool> release{false};
  TcpPeer peer([&](int fd) {
    SendAll(fd, "hello\r\n");
    WaitUntil([&] { return release.load(); });
  });
  EventLog log;
  std::atomic<bool> disconnected{false};
  auto socket = std::make_unique<TXMLSocket>();
  socket->Mode = smThreaded;
  socket->Host = "127.0.0.1";
  socket->Port = peer.Port();
  socket->TimeOut = 50;
  socket->OnDataAvailable = [&](TXMLSocketThread* thread, TXMLSocket* s) {
    EXPECT_EQ(thread->Socket(), s);
    EXPECT_FALSE(s->ThreadIDText().empty());
    log.Add("data " + s->ReceiveLn2(false, 4));
  };
  socket->OnError = [&](TXMLSocketThread*, TXMLSocket*, const Exception& e) { log.Add("error " + e.Message()); };
  socket->OnDisconnecting = [&](TObject*, TXMLSocket*) { log.Add("disconnecting"); };
  socket->OnClose = [&](TObject*, TXMLSocket*) { log.Add("close"); };
  socket->OnDisconnected = [&](TObject*, TXMLSocket*) {
    log.Add("disconnected");
    disconnected = true;
  };
  ASSERT_TRUE(socket->Connect());
  ASSERT_TRUE(WaitUntil([&] { return log.Get().size() == 1; }));
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return disconnected.load(); }));
  EXPECT_EQ(log.Get(), (std::vector<std::string>{"data hello\r\n", "error ERR_READREADY_BUT_NO_DATA_TO_PEEK",
                                                  "disconnecting", "close", "disconnected"}));
  EXPECT_FALSE(socket->Active);
  // Freed while its thread may still be ending: the socket waits for it (ASan checks).
  socket.reset();
}

TEST(ThreadedSocket, FreedRightAfterDisconnectOrFromItsOwnHandler) {
  std::atomic<bool> release{false};
  auto script = [&](int fd) {
    SendAll(fd, "x\r\n");
    WaitUntil([&] { return release.load(); });
  };
  {
    TcpPeer peer(script);
    auto* socket = new TXMLSocket;
    socket->Mode = smThreaded;
    socket->Host = "127.0.0.1";
    socket->Port = peer.Port();
    socket->OnDataAvailable = [](TXMLSocketThread*, TXMLSocket* s) { s->ReceiveLn2(false, 4); };
    socket->Connect();
    socket->Disconnect();
    delete socket;
    release = true;
  }
  release = false;
  {
    TcpPeer peer(script);
    std::atomic<bool> freed{false};
    auto* socket = new TXMLSocket;
    socket->Mode = smThreaded;
    socket->Host = "127.0.0.1";
    socket->Port = peer.Port();
    // The owner frees the socket on the reader thread, as a conversation frees itself.
    socket->OnDataAvailable = [&](TXMLSocketThread*, TXMLSocket* s) {
      std::atomic<bool>* done = &freed;  // the handler itself goes with the socket
      delete s;
      *done = true;
    };
    socket->Connect();
    EXPECT_TRUE(WaitUntil([&] { return freed.load(); }));
    release = true;
  }
  // A threaded socket that never connected starts and ends its thread when freed.
  auto idle = std::make_unique<TXMLSocket>();
  idle->Mode = smThreaded;
  idle->OpenSocket();
  idle.reset();
}

// An echo server: each accepted client's reader thread answers every line it reads.
class EchoServer {
 public:
  explicit EchoServer(TXMLSocketMode clientMode) {
    server.ClientMode = clientMode;
    server.TimeOut = 50;
    server.OnClientAccepted = [this](TObject*, TXMLSocket*) { ++accepted; };
    server.OnClientClosed = [this](TObject*, TXMLSocket* client) { log.Add("closed " + client->Host); };
    server.OnClientDisconnect = [this](TObject*, TXMLSocket*) { log.Add("disconnect"); };
    server.OnDataAvailable = [](TXMLSocketThread*, TXMLSocket* client) {
      client->SendLn("echo " + Trim(client->ReceiveLn2(false, 4)), false, 4);
    };
    server.Listen("127.0.0.1", "0");
  }
  int ClientCount() {
    std::lock_guard lock(*server.ClientsLock);
    return static_cast<int>(server.Clients->size());
  }

  // Declared before the server, which calls into them until its clients' threads end.
  std::atomic<int> accepted{0};
  EventLog log;
  TXMLSocket server;
};

TEST(ListeningSocket, ServesSeveralClients) {
  EchoServer echo(smThreaded);
  ASSERT_TRUE(echo.server.Listening);
  EXPECT_NE(echo.server.LocalPort, "0");
  std::vector<std::unique_ptr<TXMLSocket>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(ConnectTo(echo.server.LocalPort));
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < clients.size(); ++i) {
      const std::string text = "client" + std::to_string(i) + "-" + std::to_string(round);
      clients[i]->SendLn(text, false, 4);
      EXPECT_EQ(clients[i]->ReceiveLn2(false, 4), "echo " + text + "\r\n");
    }
  EXPECT_EQ(echo.accepted, 3);
  EXPECT_EQ(echo.ClientCount(), 3);

  // A client that leaves is taken off the server's list.
  clients[0]->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return echo.ClientCount() == 2; }));
  EXPECT_EQ(echo.log.Get(), (std::vector<std::string>{"disconnect", "closed 127.0.0.1"}));

  // Closing the server ends the other clients' threads, which close their connections.
  echo.server.Close();
  EXPECT_FALSE(echo.server.Listening);
  EXPECT_EQ(echo.ClientCount(), 0);
  for (std::size_t i = 1; i < clients.size(); ++i) EXPECT_EQ(clients[i]->ReceiveLn2(false, 4), "");
  ASSERT_TRUE(WaitUntil([&] { return echo.log.Get().size() == 6; }));
  // A closed listening socket takes no more connections. The freed port is the kernel's again:
  // another program may listen on it by now, or a client may even connect to itself through it,
  // so only this server's own count tells for sure.
  const std::string refused = MessageOf([&] { ConnectTo(echo.server.LocalPort); });
  EXPECT_TRUE(refused == "WSAECONNREFUSED" || refused.empty()) << refused;
  EXPECT_EQ(echo.accepted, 3);
}

TEST(ListeningSocket, CloseFreesClientsWithoutThreads) {
  auto echo = std::make_unique<EchoServer>(smBlocking);
  std::vector<std::unique_ptr<TXMLSocket>> clients;
  for (int i = 0; i < 2; ++i) clients.push_back(ConnectTo(echo->server.LocalPort));
  ASSERT_TRUE(WaitUntil([&] { return echo->ClientCount() == 2; }));
  {
    // A blocking client is served by its owner, not by a thread.
    std::lock_guard lock(*echo->server.ClientsLock);
    TXMLSocket* served = echo->server.Clients->front();
    clients[0]->SendLn("direct", false, 4);
    EXPECT_EQ(served->ReceiveLn2(false, 4), "direct\r\n");
  }
  echo->server.Close();
  // Freed at once, inside Close.
  EXPECT_EQ(echo->log.Get().size(), 4u);
  for (auto& client : clients) EXPECT_EQ(client->ReceiveLn2(false, 4), "");
  echo.reset();
}

TEST(ListeningSocket, FreedWhileClientsAreConnected) {
  auto echo = std::make_unique<EchoServer>(smThreaded);
  auto client = ConnectTo(echo->server.LocalPort);
  client->SendLn("one", false, 4);
  EXPECT_EQ(client->ReceiveLn2(false, 4), "echo one\r\n");
  // The server waits for its clients' threads, which still call back into it (ASan checks).
  echo.reset();
  EXPECT_EQ(client->ReceiveLn2(false, 4), "");
}

}  // namespace
}  // namespace voxa
