// TMSNSession: one conversation on a switchboard server, on a connection of its own. Once the
// client assigns a switchboard it connects, authenticates, calls its participants, sends the
// queued messages when all have joined, invites the invitees and quits when asked to. A
// session frees itself when the switchboard ends it (last user left, error line, socket error,
// or delivery done with QuitSession).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WideStrings.h"
#include "net/MSNProtocol.h"
#include "net/XMLSocket.h"

namespace voxa {

class TMSNMessenger;

/// Session states.
inline constexpr std::uint8_t ssIdle = 0;
inline constexpr std::uint8_t ssWaitingForSwitchboard = 1;
inline constexpr std::uint8_t ssConnecting = 2;
inline constexpr std::uint8_t ssReady = 3;
inline constexpr std::uint8_t ssFailed = 4;
inline constexpr std::uint8_t ssConnectError = 5;
inline constexpr std::uint8_t ssDestroying = 6;

using TMSNSessionNotifyEvent = std::function<void(TObject* Sender)>;
using TMSNSessionErrorEvent = std::function<void(TObject* Sender, const std::string& Message)>;
using TMSNSessionReadyEvent = std::function<void(TObject* Sender, const std::string& Name, TObject* Data)>;
using TMSNUserJoinedEvent = std::function<void(TObject* Sender, const std::string& Account, const std::string& FriendlyName)>;
using TMSNUserLeftEvent = std::function<void(TObject* Sender, const std::string& Account)>;
using TMSNSessionSocketErrorEvent = std::function<void(TXMLSocketThread* Thread, TXMLSocket* Socket)>;
using TMSNMessageEvent = std::function<void(TObject* Sender, const std::string& Account, const std::string& Text,
                                            const std::string& FriendlyName)>;
using TMSNNakEvent = std::function<void(TObject* Sender, const TWideStrings& Tokens)>;
using TMSNSessionTrafficEvent = std::function<void(TObject* Sender, int Direction, const std::string& Text)>;
using TMSNControlMessageEvent = std::function<void(TObject* Sender, const std::string& Account, const std::string& FriendlyName)>;

/// One conversation.
class TMSNSession : public TObject {
 public:
  /// An idle session with a threaded socket.
  TMSNSession();
  /// Leaves the switchboard, detaches from the client, frees the socket and lists.
  ~TMSNSession() override;
  TMSNSession(const TMSNSession&) = delete;
  TMSNSession& operator=(const TMSNSession&) = delete;

  /// Leave and free the session once the queued messages are delivered.
  std::atomic<bool> QuitSession{false};
  std::string Cookie;
  std::unique_ptr<TXMLSocket> Socket;
  TWideStrings Transactions;
  TWideStrings Participants;
  TWideStrings PendingJoins;
  std::int32_t SessionID = 0;
  bool Calling = true;
  /// Texts waiting for the session to be ready; fill them with AddPendingMessage.
  TWideStrings PendingMessages;
  /// The client the session is attached to.
  std::atomic<TMSNMessenger*> Messenger{nullptr};
  TWideStrings Invitees;
  std::atomic<std::uint8_t> State{ssIdle};
  /// The first participant, lower-cased.
  std::string Name;
  /// A value for the owner, passed to OnReady and OnFailed.
  TObject* Data = nullptr;
  std::int32_t TransactionID = 0;
  /// The users present on the switchboard.
  TMSNUsers Users;
  /// Guards the session's lists and protocol state between the reader and request threads.
  std::recursive_mutex Lock;

  TMSNSessionNotifyEvent OnDisconnected;
  TMSNSessionErrorEvent OnError;
  TMSNSessionReadyEvent OnReady;
  TMSNUserJoinedEvent OnUserJoined;
  TMSNUserLeftEvent OnUserLeft;
  TMSNSessionReadyEvent OnFailed;
  TMSNSessionSocketErrorEvent OnSocketError;
  TMSNMessageEvent OnMessage;
  TMSNNakEvent OnNak;
  TMSNSessionTrafficEvent OnTraffic;
  TMSNMessageEvent OnMessageMIME;
  TMSNControlMessageEvent OnControlMessage;

  /// Fires OnDisconnected.
  virtual void DoDisconnected();
  /// A user joined: delivers the queued messages once every called user is there.
  virtual void DoUserJoined(const std::string& Account, const std::string& FriendlyName);
  /// State Ready, then OnReady.
  virtual void DoReady();
  /// State Failed, then OnFailed.
  virtual void DoFailed();

  /// Adds a participant (the first names the session).
  void AddParticipant(std::string_view User);
  /// Adds a user to invite after the called users joined.
  void AddInvitee(std::string_view User);
  /// Queues a text for delivery when the session is ready.
  void AddPendingMessage(std::string_view Text);
  /// Connects to a switchboard as the calling or the answering side.
  void Connect(const std::string& Host, const std::string& Port, std::int32_t SessionNumber, bool Calling,
               const std::string& Cookie, const std::string& AuthType);
  /// Leaves the switchboard (when attached).
  void Disconnect();
  /// Sends a plain-text message (when attached and the socket is open).
  void SendMessage(std::string_view Text);
  /// Records and sends a command built with NextTransactionID.
  void SendCommand(std::string_view Text, bool AddTerminator);
  /// The next transaction number, stored, as text.
  std::string NextTransactionID();
  /// True (and forgets it) when Number is pending; else reports and returns False.
  bool CheckTransaction(std::string_view Command, std::string_view Number);
  /// The dispatcher of one line.
  void ProcessLine(std::string_view Line);

 private:
  // Says goodbye to the switchboard when connected (under Lock).
  void SendOut();
  friend class TMSNMessenger;
  void Send(std::string_view Command, std::string_view Rest);
  void ReportError(std::string_view Message);
  void SocketRead(TXMLSocketThread* Thread, TXMLSocket* Socket);
  void SocketError(TXMLSocketThread* Thread, TXMLSocket* Socket);
  void CommandMSG(const std::string& Line, const std::string& Payload);
  void CommandUSR(const std::vector<std::string>& Tokens);
  void LogTraffic(int Direction, std::string_view Text);
  void OpenSocket();
  // Asks for the session to be freed once the current reader callback has returned.
  void RequestFree();
  // Frees the session unless someone else already does.
  void FreeSelf();

  std::atomic<bool> destroying_{false};
  bool freeRequested_ = false;  // set by handlers on the reader thread
  TMSNFrameReader frames_{"TMSNSession.SocketRead"};  // keeps an incomplete line or payload
};

}  // namespace voxa
