// TXMLSocket: the framework's socket over POSIX sockets (stands in for the WinSock 1.1
// wrapper). One class serves a TCP client that talks a line protocol with numbered replies,
// a TCP client read by a background thread that reports through events, the base of the UDP
// socket, and a listening socket with the list of the client sockets it accepted. Every
// failed socket call raises ESocketError named after the WinSock error ("WSAECONNREFUSED").
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Buffer.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/Object.h"

struct sockaddr_in;
struct in_addr;

namespace voxa {

/// How a socket is read: blocking calls, the same on a non-blocking handle, or by a reader thread.
enum TXMLSocketMode : std::uint8_t { smBlocking = 0, smNonBlocking = 1, smThreaded = 2 };
/// The socket type; the platform's type is Kind + 1 (SOCK_STREAM .. SOCK_SEQPACKET).
enum TXMLSocketKind : std::uint8_t { skStream = 0, skDatagram = 1, skRaw = 2, skRDM = 3, skSeqPacket = 4 };
/// The longest line ReceiveLn2 takes (1 MiB) and the most lines of one numbered reply: a peer
/// that sends more fails the exchange instead of filling the memory.
inline constexpr std::size_t MaxLineLength = 1 << 20;
inline constexpr int MaxReplyLines = 100;
/// Directions of a traffic log line.
inline constexpr int sdRead = 0;
inline constexpr int sdWrite = 1;

class TTLSClient;
class TXMLSocket;
class TXMLSocketThread;
struct TSocketReaderLink;

/// Client events and OnClose, OnDisconnecting, OnDisconnected.
using TXMLSocketEvent = std::function<void(TObject* Sender, TXMLSocket* Socket)>;
/// OnDataAvailable: the reader thread found data; the handler reads it.
using TXMLSocketReadEvent = std::function<void(TXMLSocketThread* Thread, TXMLSocket* Socket)>;
/// OnError: the reader thread met an error.
using TXMLSocketErrorEvent = std::function<void(TXMLSocketThread* Thread, TXMLSocket* Socket, const Exception& E)>;

/// The socket. Settings and events are set before Connect or Listen; the reader thread
/// reads them afterwards. A subclass that uses its own members in events or virtual
/// operations calls Disconnect in its own destructor.
class TXMLSocket : public TObject {
 public:
  /// An idle socket (no handle); fills WSAErrorNames on first use.
  TXMLSocket();
  /// Disconnects when Active, waits until no reader thread of this socket can still touch it
  /// (unless called on that thread), then frees AcceptedCodes, Data when OwnsData, and Clients.
  ~TXMLSocket() override;
  TXMLSocket(const TXMLSocket&) = delete;
  TXMLSocket& operator=(const TXMLSocket&) = delete;

  /// The handle exists: set by OpenSocket, cleared by Close.
  std::atomic<bool> Active{false};
  /// How the socket is read.
  TXMLSocketMode Mode = smBlocking;
  /// Bytes accepted by send since the handle was created.
  std::atomic<std::int32_t> BytesSent{0};
  /// The Mode given to the client sockets that a listening socket accepts.
  TXMLSocketMode ClientMode = smThreaded;
  /// Connect succeeded or the socket was accepted; cleared at the start of Disconnect.
  std::atomic<bool> Connected{false};
  /// An object the owner attaches to the connection.
  TObject* Data = nullptr;
  /// Line end of ReceiveLn2 and SendLn.
  std::string Terminator = "\r\n";
  /// The destructor frees Data.
  bool OwnsData = false;
  /// A listening socket: its reader thread accepts connections instead of reading.
  std::atomic<bool> Listening{false};
  /// The accepted client sockets of a listening socket (created by Listen); read and change
  /// it only while holding ClientsLock.
  std::unique_ptr<std::vector<TXMLSocket*>> Clients;
  /// Guards Clients; re-entrant, since a client freed under it leaves the list on the same thread.
  std::unique_ptr<std::recursive_mutex> ClientsLock;
  /// Dotted local address and decimal local port, recorded by Connect and Listen.
  std::string LocalAddress;
  std::string LocalPort;
  /// Extra word written into every traffic log line.
  std::string LogLabel;
  /// A listening socket accepted a client.
  TXMLSocketEvent OnClientAccepted;
  /// An accepted client socket was closed.
  TXMLSocketEvent OnClientClosed;
  /// An accepted client socket starts disconnecting.
  TXMLSocketEvent OnClientDisconnect;
  /// Fired by Close.
  TXMLSocketEvent OnClose;
  /// Fired first by Disconnect.
  TXMLSocketEvent OnDisconnecting;
  /// Fired last by Disconnect.
  TXMLSocketEvent OnDisconnected;
  /// The reader thread met an error.
  TXMLSocketErrorEvent OnError;
  /// The reader thread found data to read.
  TXMLSocketReadEvent OnDataAvailable;
  /// Protocol number passed to socket creation.
  std::uint16_t Protocol = 0;
  /// Wait of every select in ms: per line read and per reader-thread cycle.
  std::atomic<std::int32_t> TimeOut{1000};
  /// Remote host (a name or a dotted address) and port (a number or a service name).
  std::string Host;
  std::string Port;
  /// The reply codes ReadReply accepts, filled from its comma text.
  TWideStrings AcceptedCodes;
  /// The handle; -1 when there is none.
  std::atomic<int> Handle{-1};
  /// The socket type.
  TXMLSocketKind Kind = skStream;
  /// Source name of every trace line the socket writes; the class name by default.
  std::string LogCategory = "TXMLSocket";

  /// Removes Client from Clients (under ClientsLock), then fires OnClientClosed.
  virtual void DoClientClosed(TObject* Sender, TXMLSocket* Client);
  /// Fires OnClientAccepted.
  virtual void DoClientAccepted(TObject* Sender, TXMLSocket* Client);
  /// Fires OnClientDisconnect.
  virtual void DoClientDisconnect(TObject* Sender, TXMLSocket* Client);
  /// Accepts one pending connection of a listening socket; Sender is the reader thread. Never raises.
  virtual void Accept(TObject* Sender);
  /// Writes one traffic line (Direction sdRead or sdWrite) at Level when Enabled.
  virtual void LogTraffic(int Direction, bool Enabled, std::string_view Text, int Level);

  /// Creates the handle (and, in smThreaded, a suspended reader thread); nothing when Active.
  void OpenSocket();
  /// Opens and connects to Host:Port, records the local address, starts the reader thread.
  /// An empty Host, or one that is the any-address, raises "WSAEADDRNOTAVAIL".
  bool Connect();
  /// Fires OnDisconnecting, stops the reader thread, shuts down, closes, fires OnDisconnected. Never raises.
  void Disconnect() noexcept;
  /// Stops the reader thread, frees or releases the clients, closes the handle. Never raises.
  void Close() noexcept;
  /// Binds to Address:Port (empty: any address, port 0: a free one), listens, creates
  /// Clients and ClientsLock, sets Listening and starts a reader thread that accepts clients.
  void Listen(std::string_view Address, std::string_view Port, int Backlog = SOMAXCONN);
  /// One wait on the handle for the flags set on entry; TimeOut in ms (negative: no limit).
  /// False when not Active or when the wait failed; a time-out gives True with every flag False.
  bool Select(bool& ReadReady, bool& WriteReady, int TimeOut, bool& ErrorFlag);
  /// One receive of up to Count bytes with MSG_PEEK into Buffer; its size becomes the count.
  int Peek(IBuffer& Buffer, int Count);
  /// One receive of up to Count bytes with Flags into Buffer; its size becomes the count (0: peer closed).
  int Receive(IBuffer& Buffer, int Count, int Flags);
  /// Reads one line, terminator included (without it when the peer closed first); a line
  /// longer than MaxLineLength raises "ERR_LINE_TOO_LONG".
  std::string ReceiveLn2(bool LogEnabled, int Level);
  /// Reads a numbered reply (continuation lines "nnn-" included); Code is its three digits or
  /// empty. With Check, raises the reply text unless its code starts with one of Codes. A
  /// reply of more than MaxReplyLines lines or MaxLineLength bytes raises "ERR_REPLY_TOO_LONG".
  void ReadReply(std::string_view Codes, bool Check, std::string& Reply, std::string& Code);
  /// One send of Count bytes of Buffer's data with Flags; adds the result to BytesSent.
  int SendBuf(const IBuffer& Buffer, int Count, int Flags);
  /// Logs Text, then sends it with Terminator, all of it; returns the bytes sent.
  int SendLn(std::string_view Text, bool LogEnabled, int Level);
  /// SendLn(Text, LogDebugEnabled, 4).
  int SendLn(std::string_view Text);
  /// SendLn(Text, LogInfoEnabled, 3), then ReadReply without codes and without check.
  void SendCommand(std::string_view Text, std::string& Reply, std::string& Code);
  /// The decimal identifier of the reader thread; empty without one.
  std::string ThreadIDText() const;
  /// Starts TLS on the connection of a blocking socket, the certificate checked against CAFile
  /// (empty: the system's store) and ServerName (a host name or a dotted address); every later
  /// read, write and wait goes through it until Close. Raises ETLSError with the reason.
  void StartTLS(std::string_view ServerName, std::string_view CAFile);
  /// True once StartTLS succeeded on the current connection.
  bool TLSActive() const noexcept { return tls_ != nullptr; }

 protected:
  /// Called by Connect with the address Host resolved to, before connecting: the one place
  /// to refuse a destination, since a second lookup may answer differently. The base refuses none.
  virtual void CheckConnectAddress(const in_addr& Address);

 private:
  friend class TXMLSocketThread;

  /// Select that also returns when WakeFd becomes readable (-1: none).
  bool WaitHandle(bool& ReadReady, bool& WriteReady, int TimeOut, bool& ErrorFlag, int WakeFd);
  /// Creates the suspended reader thread when there is none.
  void CreateReaderThread(std::string Infos, bool OwnsSocket);
  /// Starts the reader thread when it is still suspended.
  void StartReaderThread();
  /// Terminates, wakes (and starts when suspended) the reader thread and forgets it.
  void StopReaderThread();
  /// Closes the handle of a listening socket's clients or hands them to their threads.
  void ReleaseClients();
  /// Builds, registers and starts the client socket of an accepted handle.
  void InternalAccept(TObject* Sender, int ClientHandle, const sockaddr_in& Peer);

  mutable std::mutex linksLock_;  // guards reader_ and retired_
  std::shared_ptr<TSocketReaderLink> reader_;                // the current reader thread
  std::vector<std::shared_ptr<TSocketReaderLink>> retired_;  // stopped threads that may still run
  // Threads of the clients this listening socket accepted; guarded by ClientsLock.
  std::vector<std::shared_ptr<TSocketReaderLink>> clientThreads_;
  // Set once, at accept, on a client socket that its own reader thread owns and frees.
  std::shared_ptr<TSocketReaderLink> ownerLink_;
  std::unique_ptr<TTLSClient> tls_;  // the TLS session of the connection, once started
};

}  // namespace voxa
