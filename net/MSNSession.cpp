// The conversation: connecting to a switchboard, the dispatcher, message sending and
// receiving, delivery of queued messages and self-destruction.
#include "net/MSNSession.h"

#include "foundation/TextUtils.h"
#include "foundation/TraceLog.h"
#include "net/MSNMessenger.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Runs one conversation on a switchboard connection whose input arrives on the socket's reader
// thread. Connect opens the socket and sends USR when calling or ANS when invited; an accepted USR
// leads to one CAL per participant, and the joins that follow release the queued messages and then
// the invitations. SocketRead cuts the input into frames and passes them to ProcessLine or
// CommandMSG, which report through the events. Lock guards the shared state and is taken again by
// nested calls, so it must be recursive. While a frame is handled the session is only marked for
// freeing; the deletion follows once Lock is released.
constexpr const char* kSource = "TMSNSession";

std::string CommaText(const std::vector<std::string>& Tokens) {
  TWideStrings list;
  for (const std::string& token : Tokens) list.Add(token);
  return list.GetCommaText();
}

}  // namespace

TMSNSession::TMSNSession() : Socket(std::make_unique<TXMLSocket>()) {
  Socket->Mode = smThreaded;
  Socket->LogCategory = kSource;
  // The handlers capture this, so the socket must not outlive the session; the destructor resets
  // it explicitly for that reason.
  Socket->OnDataAvailable = [this](TXMLSocketThread* Thread, TXMLSocket* S) { SocketRead(Thread, S); };
  Socket->OnError = [this](TXMLSocketThread* Thread, TXMLSocket* S, const Exception&) { SocketError(Thread, S); };
  // The socket's own disconnect event does nothing here; OnDisconnected of the session is raised
  // by Disconnect.
  Socket->OnDisconnected = [](TObject*, TXMLSocket*) {};
}

TMSNSession::~TMSNSession() {
  // Set before Lock is requested, so a reader thread still waiting for it finds the flag and
  // leaves without touching the session further.
  destroying_ = true;
  State = ssDestroying;
  {
    // Waits for a chunk being processed on the reader thread (unless this is that thread).
    std::lock_guard lock(Lock);
    SendOut();
  }
  // Closing waits for the reader thread, which may be waiting for Lock: close outside it. A
  // reader that gets the lock from now on sees destroying_ and returns.
  Socket->Disconnect();
  {
    std::lock_guard lock(Lock);
    // The socket is closed by now, so no second OUT is sent; this clears the transactions and
    // raises OnDisconnected. It must come before Messenger is emptied, because Disconnect does
    // nothing without one.
    Disconnect();
  }
  if (TMSNMessenger* messenger = Messenger.exchange(nullptr)) messenger->DetachSession(this);
  // Waits until the reader thread has let go of the socket.
  Socket.reset();
}

void TMSNSession::DoDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TMSNSession::DoReady() {
  // The state changes before the event, so a handler already sees ssReady.
  State = ssReady;
  if (OnReady) OnReady(this, Name, Data);
}

void TMSNSession::DoFailed() {
  State = ssFailed;
  if (OnFailed) OnFailed(this, Name, Data);
}

void TMSNSession::AddParticipant(std::string_view User) {
  if (User.empty()) return;
  std::lock_guard lock(Lock);
  // The first participant names the conversation in lower case, the form in which JOI compares
  // accounts: "Bob" gives the name "bob", while the list keeps "Bob".
  if (Name.empty()) Name = WideLowerCase(User);
  if (Participants.IndexOf(User) < 0) Participants.Add(User);
}

void TMSNSession::AddInvitee(std::string_view User) {
  std::lock_guard lock(Lock);
  // Somebody already taking part or already waiting is not added, so the later round of CAL
  // commands does not call them twice.
  if (User.empty() || Participants.IndexOf(User) >= 0 || Invitees.IndexOf(User) >= 0) return;
  Invitees.Add(User);
}

// DoUserJoined sends the queued texts in this order once nobody is left in PendingJoins.
void TMSNSession::AddPendingMessage(std::string_view Text) {
  std::lock_guard lock(Lock);
  PendingMessages.Add(Text);
}

// A failure to connect is not thrown to the caller but shows as ssConnectError in State.
void TMSNSession::Connect(const std::string& Host, const std::string& Port, std::int32_t SessionNumber, bool Calling_,
                          const std::string& Cookie_, const std::string& /*AuthType*/) {
  std::lock_guard lock(Lock);
  try {
    State = ssConnecting;
    if (Socket->Connected) Disconnect();
    Socket->Host = Host;
    Socket->Port = Port;
    Cookie = Cookie_;
    SessionID = SessionNumber;
    Calling = Calling_;
    // Everybody who must join before the queued messages go out; DoUserJoined strikes them off one
    // by one.
    if (Calling) PendingJoins.Assign(Participants);
    // Tested again because Disconnect leaves an open socket alone when there is no Messenger.
    if (!Socket->Connected) OpenSocket();
  } catch (const Exception&) {
    State = ssConnectError;
  }
}

void TMSNSession::OpenSocket() {
  // Read once into a local, so the null test and the later uses see the same pointer even if
  // Messenger is emptied meanwhile.
  TMSNMessenger* messenger = Messenger;
  if (!messenger) return;
  Socket->LogLabel = Name;
  Socket->Connect();
  if (LogInfoEnabled) LogInfo(Logger, nullptr, kSource, "Connected - " + Name);
  // The caller identifies itself with account and cookie; the invited side also names the session
  // it was called to. As the first command of a connection these read "USR 1 account cookie" and
  // "ANS 1 account cookie 17".
  if (Calling)
    Send("USR", messenger->Account + " " + Cookie);
  else
    Send("ANS", messenger->Account + " " + Cookie + " " + IntToStr(SessionID));
}

void TMSNSession::SendOut() {
  if (!Messenger || !Socket->Connected) return;
  if (LogInfoEnabled) LogInfo(Logger, nullptr, kSource, "Disconnecting " + Name);
  try {
    // OUT carries no transaction number, so it goes straight to the socket and leaves no entry in
    // Transactions.
    Socket->SendLn("OUT");
  } catch (const Exception&) {
    // The switchboard may be gone already; the connection is closed anyway.
  }
}

void TMSNSession::Disconnect() {
  std::lock_guard lock(Lock);
  if (!Messenger) return;
  if (Socket->Connected) {
    SendOut();
    Socket->Disconnect();
  }
  // Numbering restarts at 1 on the next connection. The pending entries must go with it, or an old
  // "1=..." would match the new connection's first answer; a half-read frame of the old connection
  // is dropped too.
  TransactionID = 0;
  Transactions.Clear();
  frames_.Clear();
  // Raised even when the socket was closed before, so calling Disconnect twice notifies twice.
  DoDisconnected();
}

void TMSNSession::SendMessage(std::string_view Text) {
  std::lock_guard lock(Lock);
  // Without a live connection the text is dropped silently; AddPendingMessage is the way to queue
  // one.
  if (!Messenger || !Socket->Active) return;
  const std::string payload =
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
      "X-MMS-IM-Format: FN=Microsoft%20Sans%20Serif; EF=; CO=0; CS=0; PF=22\r\n\r\n" +
      AnsiToUTF8W(Text);
  // The length counts bytes after the conversion to UTF-8, MIME headers included: those take 132,
  // so "hi" gives "MSG 4 N 134" as command 4. The number is not entered in Transactions; a NAK
  // goes to OnNak without that check.
  const std::string command = "MSG " + NextTransactionID() + " N " + IntToStr(static_cast<int>(payload.size())) + "\r\n" + payload;
  // Sent without a terminator, since bytes after the payload would lie outside the announced
  // length.
  SendMSNText(*Socket, command);
  LogTraffic(sdWrite, Trim(command));
}

void TMSNSession::Send(std::string_view Command, std::string_view Rest) {
  // Held from taking the number to sending, because SendCommand records the text under the current
  // TransactionID; another thread must not draw a number in between.
  std::lock_guard lock(Lock);
  SendCommand(MSNCommandLine(Command, NextTransactionID(), Rest), true);
}

void TMSNSession::SendCommand(std::string_view Text, bool AddTerminator) {
  std::lock_guard lock(Lock);
  // A line break inside a command line (a participant's name) would send a command of its own.
  if (AddTerminator && Text.find_first_of("\r\n") != std::string_view::npos)
    throw Exception("TMSNSession.SendCommand - line break in command");
  // Text must carry the number drawn last: "CAL 2 bob" is stored as "2=CAL 2 bob", and the answer
  // is looked up by the part before the equals sign.
  Transactions.Add(IntToStr(TransactionID) + "=" + std::string(Text));
  if (AddTerminator) {
    Socket->SendLn(Text);
  } else {
    SendMSNText(*Socket, Text);
  }
  LogTraffic(sdWrite, Trim(Text));
}

std::string TMSNSession::NextTransactionID() {
  std::lock_guard lock(Lock);
  return IntToStr(++TransactionID);
}

bool TMSNSession::CheckTransaction(std::string_view Command, std::string_view Number) {
  std::lock_guard lock(Lock);
  if (TakeMSNTransaction(Transactions, Number)) return true;
  ReportError("Could not process " + std::string(Command) + " command.");
  return false;
}

void TMSNSession::ReportError(std::string_view Message) {
  const std::string text = "MSN error in session with " + Name + " - " + std::string(Message);
  if (LogErrorEnabled) LogError(Logger, nullptr, kSource, text);
  if (OnError) OnError(this, text);
}

void TMSNSession::LogTraffic(int Direction, std::string_view Text) {
  if (LogDebugEnabled)
    LogDebug(Logger, nullptr, kSource, (Direction == sdRead ? "Read - " : "Write - ") + Name + " - " + std::string(Text));
  if (OnTraffic) OnTraffic(this, Direction, std::string(Text));
}

void TMSNSession::RequestFree() {
  // Only a mark: deleting here would destroy Lock and the frame data while SocketRead and the
  // command handlers are still using them.
  if (!destroying_) freeRequested_ = true;
}

void TMSNSession::FreeSelf() {
  // The exchange lets one caller through, so the session is not deleted twice, nor while its
  // destructor is already running. It must have been created with new.
  if (destroying_.exchange(true)) return;
  delete this;
}

void TMSNSession::SocketRead(TXMLSocketThread*, TXMLSocket*) {
  if (destroying_) return;
  {
    std::lock_guard lock(Lock);
    // Checked again because the destructor may have started while this thread waited for Lock.
    if (destroying_) return;
    frames_.Feed(ReceiveMSNChunk(*Socket));
    TMSNFrame frame;
    // Both conditions are tested before each frame, since the previous one may have closed the
    // connection or asked for the session to be freed; the frames left in the chunk are then not
    // processed.
    while (!freeRequested_ && Socket->Connected && frames_.Next(frame)) {
      if (frame.IsMessage) {
        LogTraffic(sdRead, Trim(frame.Line) + ", Data: " + frame.Payload);
        CommandMSG(frame.Line, frame.Payload);
      } else {
        LogTraffic(sdRead, Trim(frame.Line));
        ProcessLine(frame.Line);
      }
    }
    // A line or payload cut by the end of the chunk is kept for the next one.
    if (!freeRequested_) frames_.Keep();
  }
  // Freed only now, with the lock released and nothing of the session used afterwards.
  if (freeRequested_) FreeSelf();
}

void TMSNSession::SocketError(TXMLSocketThread* Thread, TXMLSocket* S) {
  if (destroying_) return;
  {
    std::lock_guard lock(Lock);
    if (LogErrorEnabled) LogError(Logger, nullptr, kSource, "Socket error in session with " + Name);
    if (OnSocketError) OnSocketError(Thread, S);
    // Closes the conversation for good: the session deletes itself below, after Lock is released,
    // so nobody may use it after a socket error.
    Disconnect();
  }
  FreeSelf();
}

void TMSNSession::ProcessLine(std::string_view Line) {
  std::lock_guard lock(Lock);
  const std::string trimmed = Trim(Line);
  if (trimmed.empty()) return;
  const std::vector<std::string> t = MSNTokens(trimmed);
  const std::string name = MSNCommandName(Line);
  const std::size_t n = t.size();
  if (!IsMSNCommand(name)) {
    // A numeric name is an error code from the server, as in "911 3", and ends the conversation.
    // Other unknown names are only reported.
    if (!IsNumericText(name)) return ReportError("Could not process Session command: " + name);
    if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "CommandERR - " + CommaText(t));
    Disconnect();
    return RequestFree();
  }
  if (name == "ANS") {
    if (n < 3) return ReportError("Could not process Session ANS command.");
    if (!CheckTransaction("ANS", t[1])) return;
    if (t[2] != "OK") return ReportError("Could not process Session ANS command.");
    DoReady();
  } else if (name == "BYE") {
    if (n <= 1) return ReportError("Could not process Session BYE command.");
    TMSNUser* user = Users.Find(t[1]);
    if (!user) return;
    // Raised while the user is still listed; Remove then frees the record, so user must not be
    // used after it.
    if (OnUserLeft) OnUserLeft(this, t[1]);
    Users.Remove(user);
    if (Users.GetCount() == 0) RequestFree();
  } else if (name == "CAL") {
    if (n <= 3) return ReportError("Could not process Session CAL command.");
    // In "CAL 2 RINGING 17" the fourth token is the session number, here 17; text that is no
    // number gives -1.
    if (CheckTransaction("CAL", t[1])) SessionID = StrToIntDef(t[3], -1);
  } else if (name == "IRO") {
    if (n <= 5) return ReportError("Could not process Session IRO command.");
    if (!CheckTransaction("IRO", t[1])) return;
    const int position = StrToIntDef(t[2], 0);
    const int total = StrToIntDef(t[3], -1);
    if (position == 1 && total >= 0) Users.Clear();
    Users.Add(new TMSNUser(t[4], 0, MSNURLDecode(t[5])));
  } else if (name == "JOI") {
    if (n <= 2) return ReportError("Could not process Session JOI command.");
    const std::string account = WideLowerCase(MSNURLDecode(t[1]));
    // Comes before DoUserJoined, so OnReady runs before the queued messages are sent.
    if (account == Name) DoReady();
    Users.Add(new TMSNUser(account, 0, t[2]));
    DoUserJoined(account, t[2]);
  } else if (name == "NAK") {
    if (!OnNak) return;
    TWideStrings tokens;
    for (const std::string& token : t) tokens.Add(token);
    OnNak(this, tokens);
  } else if (name == "USR") {
    if (n <= 4) return ReportError("Could not process Session USR command. Invalid ParamCount");
    CommandUSR(t);
  } else if (name == "XFR") {
    if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "CommandXFR - " + CommaText(t));
  } else {
    ReportError("Could not process Session command.");
  }
}

void TMSNSession::CommandUSR(const std::vector<std::string>& t) {
  if (!CheckTransaction("USR", t[1])) return;
  TMSNMessenger* messenger = Messenger;
  if (t[2] != "OK") return ReportError("Could not process Session USR command. not OK.");
  if (!messenger || t[3] != messenger->Account) return ReportError("Could not process Session USR command. Invalid UserName.");
  // DisplayName is kept decoded, so the name in the answer has to be decoded before the two are
  // compared.
  if (MSNURLDecode(t[4]) != messenger->DisplayName)
    return ReportError("Could not process Session USR command. Invalid DisplayName.");
  if (!Calling) return;
  // A conversation that has a name but no participants calls the one it is named after.
  if (Participants.GetCount() == 0) Participants.Add(Name);
  for (int i = 0; i < Participants.GetCount(); ++i) Send("CAL", Participants.Get(i));
}

void TMSNSession::DoUserJoined(const std::string& Account, const std::string& FriendlyName) {
  std::lock_guard lock(Lock);
  if (OnUserJoined) OnUserJoined(this, Account, FriendlyName);
  const int index = PendingJoins.IndexOf(Account);
  if (index >= 0) PendingJoins.Delete(index);
  // With two participants called, the first join leaves one entry and returns here; the second
  // empties the list and lets the messages go. A later join is not in the list and passes straight
  // through.
  if (PendingJoins.GetCount() > 0) return;
  for (int i = 0; i < PendingMessages.GetCount(); ++i) SendMessage(PendingMessages.Get(i));
  // Delivered once: a later join (an invitee) must not deliver the same texts again.
  PendingMessages.Clear();
  if (LogInfoEnabled) LogInfo(Logger, nullptr, kSource, "Message sent to " + Name);
  // Invited once as well: a later join (an invitee's own) must not call everybody again.
  for (int i = 0; i < Invitees.GetCount(); ++i) Send("CAL", Invitees.Get(i));
  Invitees.Clear();
  if (QuitSession) {
    // Leaves once the queued texts are sent. The session is only marked for freeing, because
    // SocketRead is still working further up the call stack.
    Disconnect();
    RequestFree();
  }
}

void TMSNSession::CommandMSG(const std::string& Line, const std::string& Payload) {
  const std::vector<std::string> t = MSNTokens(Line);
  if (t.size() < 4) return ReportError("Could not process Session MSG command.");
  const std::string& account = t[1];
  const std::string name = MSNURLDecode(t[2]);
  // Compared as exact text, so a missing version header is reported like a wrong one and the
  // message is dropped.
  if (MIMEVersion(Payload) != "1.0") return ReportError("Could not process Session MSG command, Version");
  const std::string type = MIMEContentType(Payload);
  if (type == "text/x-msmsgscontrol") {
    if (OnControlMessage) OnControlMessage(this, account, name);
    return;
  }
  // Other content types are ignored without an error.
  if (type != "text/plain") return;
  // The case counts: "utf-8" is reported and the message is not delivered.
  if (MIMECharset(Payload) != "UTF-8") return ReportError("Could not process Session MSG command, UTF");
  // The full payload with its headers goes out first; OnMessage then gets the body alone, with the
  // CR LF that MIMEBody puts after its last line.
  if (OnMessageMIME) OnMessageMIME(this, account, Payload, name);
  if (OnMessage) OnMessage(this, account, MIMEBody(Payload), name);
}

}  // namespace voxa
