// TMSNMessenger: the instant-messaging client of one account on the notification server. It
// logs in with the ticket scheme (ticket fetched over HTTPS from the login service), answers
// challenges, follows presence and the contact lists, and hands switchboards to the
// conversations (TMSNSession) queued for one.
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

class TMSNSession;

/// Settings of the client: the endpoints and the product's challenge values. The host may
/// change them before the first client is created; each client copies them when created.
struct TMSNSettings {
  /// Host and port of the dispatch server, the first notification server contacted.
  std::string DispatchHost = "localhost";
  std::string DispatchPort = "1863";
  /// Host of the login-service discovery (path "/rdr/pprdr.asp"), always reached over HTTPS.
  std::string DiscoveryHost = "localhost";
  /// A PEM file of the certificate authorities trusted for the login service instead of the
  /// system's; empty means the system store. Certificates are always checked.
  std::string CAFile;
  /// The service's web site address, percent-encoded, named in the login request.
  std::string ServiceAddress = "http%3A%2F%2Flocalhost%2F";
  /// Product identifier and client key of the challenge answer (16 characters each, issued by the service).
  std::string ProductID = "PROD000000000000";
  std::string ProductKey = "KEY0000000000000";
};

/// The process-wide settings; read when a client is created.
TMSNSettings& MSNSettings();

/// Events of the client.
using TMSNNotifyEvent = std::function<void(TObject* Sender)>;
using TMSNMailNotificationEvent = std::function<void(TObject* Sender, int InboxUnread, int FoldersUnread)>;
using TMSNContactChangedEvent = std::function<void(TObject* Sender, int ListKind, TMSNUser* User)>;
using TMSNErrorEvent = std::function<void(TObject* Sender, const std::string& Message)>;
using TMSNSocketErrorEvent = std::function<void(TXMLSocketThread* Thread, TXMLSocket* Socket)>;
using TMSNPrivacyChangedEvent = std::function<void(TObject* Sender, bool OldAllowAll, bool NewAllowAll)>;
using TMSNTrafficEvent = std::function<void(TObject* Sender, int Direction, const std::string& Text)>;
using TMSNRingEvent =
    std::function<void(TObject* Sender, int SessionID, const std::string& FriendlyName, const std::string& Account,
                       const std::string& Cookie, const std::string& AuthType, const std::string& Port,
                       const std::string& Host)>;
using TMSNStatusChangedEvent = std::function<void(TObject* Sender, TMSNStatus OldStatus, TMSNStatus NewStatus)>;
using TMSNSwitchboardEvent = std::function<void(TObject* Sender, const std::string& Host, const std::string& Cookie,
                                                const std::string& AuthType, const std::string& Port)>;

/// List kinds passed to OnContactChanged.
inline constexpr int lkForward = 0;
inline constexpr int lkReverse = 1;
inline constexpr int lkAllow = 2;
inline constexpr int lkBlock = 3;

/// The client of one account.
class TMSNMessenger : public TObject {
 public:
  /// An idle client with the process-wide settings; its socket is threaded.
  TMSNMessenger();
  /// Disconnects, frees the conversations, the socket and the lists.
  ~TMSNMessenger() override;
  TMSNMessenger(const TMSNMessenger&) = delete;
  TMSNMessenger& operator=(const TMSNMessenger&) = delete;

  TMSNUsers AllowList;
  TMSNUsers BlockList;
  TMSNUsers ForwardList;
  TMSNUsers ReverseList;
  /// The connection to the notification server.
  std::unique_ptr<TXMLSocket> Socket;
  /// "number=command line" for each command sent and not yet answered; guarded by TransactionLock.
  TWideStrings Transactions;
  /// When set, the login server's host instead of the one the discovery names.
  std::string LoginHost;
  /// The account's friendly name from the login answer, decoded.
  std::string DisplayName;
  std::atomic<bool> LoggedIn{false};
  std::atomic<bool> LoggingIn{false};
  std::atomic<bool> LoginRejected{false};
  /// How long Login waits when asked to, in ms.
  std::int32_t LoginTimeOut = 10000;
  std::string Password;
  /// Privacy mode: True unless the server names "BL".
  std::atomic<bool> AllowAll{false};
  /// Conversations waiting for a switchboard; guarded by SessionsLock.
  std::vector<TMSNSession*> SwitchboardQueue;
  /// Switchboards handed out; the next one's session number.
  std::int32_t SwitchboardCount = 0;
  /// The attached conversations; guarded by SessionsLock.
  std::vector<TMSNSession*> Sessions;
  std::recursive_mutex SessionsLock;
  /// Presence as last confirmed by the server.
  std::atomic<TMSNStatus> Status{1};
  /// After login, ask for the contact lists.
  bool SyncLists = false;
  /// The last transaction number used; guarded by TransactionLock.
  std::int32_t TransactionID = 0;
  std::recursive_mutex TransactionLock;
  /// The sign-in name.
  std::string Account;
  /// Copied from MSNSettings() when created.
  TMSNSettings Settings;

  TMSNNotifyEvent OnDisconnected;
  TMSNMailNotificationEvent OnMailNotification;
  TMSNContactChangedEvent OnContactChanged;
  TMSNNotifyEvent OnLogin;
  TMSNNotifyEvent OnLoginRejected;
  TMSNErrorEvent OnError;
  TMSNErrorEvent OnReceiveData;
  TMSNSocketErrorEvent OnSocketError;
  TMSNPrivacyChangedEvent OnPrivacyChanged;
  TMSNTrafficEvent OnTraffic;
  TMSNRingEvent OnRing;
  TMSNStatusChangedEvent OnStatusChanged;
  TMSNSwitchboardEvent OnSwitchboard;

  /// Hands a switchboard to the first waiting conversation.
  virtual void DoSwitchboardReady(const std::string& Host, const std::string& Port, const std::string& Cookie,
                                  const std::string& AuthType);

  /// Connects the socket and logs in.
  void Connect(bool Wait);
  /// Starts the login dialogue; with Wait returns when it ends or LoginTimeOut passed.
  void Login(bool Wait);
  /// Closes the connection and returns to idle; lists and conversations stay.
  void Disconnect();
  /// Asks the server for a presence status (when connected).
  void SetStatus(TMSNStatus Value);
  /// Asks for a switchboard.
  void RequestSwitchboard();
  /// Attaches Session and queues it for a switchboard.
  void OpenSession(TMSNSession* Session);
  /// The attached one-to-one conversation named User (lower-cased), or null.
  TMSNSession* FindSession(std::string_view User);
  /// Adds Session to Sessions when absent.
  void AttachSession(TMSNSession* Session);
  /// Removes Session from Sessions and the queue.
  void DetachSession(TMSNSession* Session);
  /// Frees every attached conversation.
  void FreeSessions();
  /// Records and sends a command built with NextTransactionID.
  void SendCommand(std::string_view Text, bool AddTerminator);
  /// The next transaction number, stored, as text.
  std::string NextTransactionID();
  /// True (and forgets it) when Number is pending; else reports and returns False.
  bool CheckTransaction(std::string_view Command, std::string_view Number);
  /// The command dispatcher of one line.
  void ProcessLine(std::string_view Line);
  /// The ticket login over HTTPS; True with Ticket on success.
  bool Authenticate(std::string_view Challenge, std::string& Ticket);
  /// Reports an error (trace line and OnError).
  void ReportError(std::string_view Message);

 private:
  friend class TMSNSession;
  // Takes the next number and sends Command + " " + number (+ " " + Rest) as one step.
  void Send(std::string_view Command, std::string_view Rest);
  // SendCommand whose traffic lines show Logged instead of Text (a credential masked).
  void SendCommand(std::string_view Text, bool AddTerminator, std::string_view Logged);
  void SocketRead(TXMLSocketThread* Thread, TXMLSocket* Socket);
  void SocketError(TXMLSocketThread* Thread, TXMLSocket* Socket);
  void CommandMSG(const std::string& Line, const std::string& Payload);
  void CommandError(const std::vector<std::string>& Tokens);
  void CommandUSR(const std::vector<std::string>& Tokens);
  void CommandXFR(const std::vector<std::string>& Tokens);
  void CommandList(const std::string& Name, const std::vector<std::string>& Tokens);
  void LoginAccepted();
  void LoginFailed();
  void LogTraffic(int Direction, std::string_view Text);
  void LogInfoLine(const std::string& Text);

  std::atomic<bool> destroying_{false};
  std::recursive_mutex readLock_;  // held while a chunk is processed; the destructor waits on it
  TMSNFrameReader frames_{"TMSNMessenger.SocketRead"};  // keeps an incomplete line or payload for the next read
};

}  // namespace voxa
