// The notification-server client: login dialogue, ticket login, challenges, lists, presence,
// switchboard requests, the reader and the command dispatcher.
#include "net/MSNMessenger.h"

#include <chrono>
#include <thread>

#include "foundation/MD5.h"
#include "foundation/TraceLog.h"
#include "net/MSNSession.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpStream.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

constexpr const char* kSource = "TMSNMessenger";

// A handler read a token the line does not have.
struct MissingToken {};

// Splits "host:port"; a missing or empty port is "1863".
void SplitAddress(const std::string& Address, std::string& Host, std::string& Port) {
  // "gate:1864" gives "gate" and "1864". Without a colon, find returns npos, so substr takes the
  // whole text as the host; "gate:" leaves an empty port, and both of these cases fall back to
  // "1863".
  const std::size_t colon = Address.find(':');
  Host = Address.substr(0, colon);
  Port = colon == std::string::npos ? "" : Address.substr(colon + 1);
  if (Port.empty()) Port = "1863";
}

// What the logs show of a secret.
constexpr const char* kMask = "********";
// The login requests' time-out, and the most a login-service answer may hold.
constexpr int kLoginTimeOut = 10000;
// 1 << 20 is 1,048,576 bytes.
constexpr std::size_t kMaxLoginAnswer = 1 << 20;

bool IsHttps(std::string_view Url) { return Url.size() > 8 && SameText(Url.substr(0, 8), "https://"); }

// One header line as logged: the ticket ("from-PP" entry) and cookies masked.
std::string MaskedHeaderLine(const std::string& Line) {
  if (Line.size() >= 11 && SameText(std::string_view(Line).substr(0, 11), "Set-Cookie:")) return "Set-Cookie: " + std::string(kMask);
  const std::size_t at = Line.find("from-PP=");
  if (at == std::string::npos) return Line;
  // 8 is the length of "from-PP=". The masked value runs to the next comma or the end of the line,
  // so "from-PP='abc',ru=x" is logged as "from-PP=********,ru=x".
  const std::size_t start = at + 8;
  const std::size_t end = Line.find(',', start);
  return Line.substr(0, start) + kMask + (end == std::string::npos ? std::string() : Line.substr(end));
}

// A login-service answer as logged: status line, header lines, an empty line and the body.
std::string LoggedAnswer(const HttpResponse& Answer) {
  std::string text = Answer.StatusLine + "\r\n";
  for (const std::string& line : Answer.HeaderLines) text += MaskedHeaderLine(line) + "\r\n";
  return text + "\r\n" + Answer.Body;
}

// The entry Name of a header value whose first word is dropped and the rest read as comma text.
std::string DaField(const std::string& Value, std::string_view Name) {
  // The first word names the scheme: for "Passport1.4 da-status=success,from-PP='abc'" only the
  // part from "da-status" on is parsed, so the first entry's name is not mixed up with that word.
  // A value without a blank yields an empty list.
  const std::size_t blank = Value.find(' ');
  TWideStrings fields;
  fields.SetCommaText(blank == std::string::npos ? std::string() : Value.substr(blank + 1));
  return fields.GetValue(Name);
}

// The integer value of a "Name: value" line of a message body, 0 when missing.
int BodyValue(const std::string& Body, std::string_view Name) {
  TWideStrings lines;
  SplitText(Body, "\r\n", lines);
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string& line = lines.Get(i);
    // The size test comes first because line[Name.size()] is read afterwards. Requiring the colon
    // directly after the name keeps a longer name with the same beginning from matching. Case
    // matters, and the first matching line wins.
    if (line.size() > Name.size() && line.compare(0, Name.size(), Name) == 0 && line[Name.size()] == ':')
      return StrToIntDef(Trim(line.substr(Name.size() + 1)), 0);
  }
  return 0;
}

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// One object for the whole process, built on first use. The messenger's constructor reads the
// dispatch host and port from it, so set them before creating a messenger.
TMSNSettings& MSNSettings() {
  static TMSNSettings settings;
  return settings;
}

// The socket callbacks capture this and run on the socket's reader thread, so the messenger has to
// outlive that thread; the destructor sees to it by resetting the socket last.
TMSNMessenger::TMSNMessenger() : Socket(std::make_unique<TXMLSocket>()), Settings(MSNSettings()) {
  Socket->Mode = smThreaded;
  Socket->Host = Settings.DispatchHost;
  Socket->Port = Settings.DispatchPort;
  Socket->LogCategory = kSource;
  Socket->OnDataAvailable = [this](TXMLSocketThread* Thread, TXMLSocket* S) { SocketRead(Thread, S); };
  Socket->OnError = [this](TXMLSocketThread* Thread, TXMLSocket* S, const Exception&) { SocketError(Thread, S); };
}

TMSNMessenger::~TMSNMessenger() {
  // Set before the lock is taken, so a callback that is waiting for readLock_ finds the flag when
  // it gets in. Disconnect takes readLock_ again on the same thread, so the mutex has to be
  // recursive.
  destroying_ = true;
  {
    // Waits for a chunk being processed; later callbacks see destroying_ and return.
    std::lock_guard lock(readLock_);
    Disconnect();
  }
  // readLock_ is released by now. Resetting the socket waits for the reader thread, and that
  // thread may itself be waiting for readLock_ in SocketRead; holding the lock here would leave
  // each waiting for the other.
  FreeSessions();
  // Waits until the reader thread has let go of the socket.
  Socket.reset();
}

// Returns once the first command is sent, or with Wait after Login's polling ends. A connect
// failure is passed on to the caller.
void TMSNMessenger::Connect(bool Wait) {
  Socket->LogLabel = Account;
  try {
    Socket->Connect();
  } catch (const Exception&) {
    // A failed connect must not leave a login "under way" that nothing will finish.
    LoggingIn = false;
    throw;
  }
  Login(Wait);
}

// Sends only the first step; the replies drive the rest through ProcessLine: VER is answered with
// CVR, CVR with USR "TWN I", the challenge with USR "TWN S" and the ticket, and "USR ... OK" ends
// in LoginAccepted. Both flags are set before sending because the reader thread may answer at
// once. The function returns no result: after waiting, the caller looks at LoggedIn and
// LoginRejected.
void TMSNMessenger::Login(bool Wait) {
  LoggingIn = true;
  LoginRejected = false;
  Send("VER", "MSNP8 CVRO");
  if (!Wait) return;
  const auto start = std::chrono::steady_clock::now();
  while (!LoggedIn && !LoginRejected) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The time-out only ends the wait; the login itself stays under way and may still be accepted
    // later.
    if (waited.count() >= LoginTimeOut) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TMSNMessenger::Disconnect() {
  // Serialised with the reader, whose unread bytes belong to the closed connection.
  std::lock_guard read(readLock_);
  // The socket is closed before the state is cleared, so nothing is reset for a connection still
  // in use. The counter goes back to 0, which makes the first command of the next connection
  // number 1.
  Socket->Disconnect();
  {
    std::lock_guard lock(TransactionLock);
    Transactions.Clear();
    TransactionID = 0;
  }
  frames_.Clear();
  // LoginRejected is left alone on purpose of the polling in Login: a refusal calls LoginFailed
  // and then comes here, and the waiting thread must still find it set.
  LoggedIn = false;
  LoggingIn = false;
  if (OnDisconnected) OnDisconnected(this);
}

void TMSNMessenger::SetStatus(TMSNStatus Value) {
  // Value indexes the code table, so a value equal to the table's size is already out of range.
  // Status itself does not change here but when the server's CHG reply arrives in ProcessLine.
  if (!Socket->Connected || Value >= MSNStatusCodes().size()) return;
  Send("CHG", MSNStatusCodes()[Value]);
}

// The reply is an XFR line with "SB", which CommandXFR hands to DoSwitchboardReady.
void TMSNMessenger::RequestSwitchboard() { Send("XFR", "SB"); }

void TMSNMessenger::OpenSession(TMSNSession* Session) {
  if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "OpenSession " + Session->Name);
  TMSNMessenger* old = Session->Messenger;
  // A session must be listed by one messenger only; otherwise the old one could still connect it
  // from its queue or delete it in FreeSessions.
  if (old && old != this) old->DetachSession(Session);
  AttachSession(Session);
  Session->Messenger = this;
  Session->State = ssWaitingForSwitchboard;
  bool first;
  {
    std::lock_guard lock(SessionsLock);
    // Read before the push: an empty queue means no request is outstanding. If A and then B are
    // opened while logged in, A sends the request and B waits for the answer to A to ask again.
    // Opening a session that is already queued keeps its place.
    first = SwitchboardQueue.empty();
    if (std::find(SwitchboardQueue.begin(), SwitchboardQueue.end(), Session) == SwitchboardQueue.end())
      SwitchboardQueue.push_back(Session);
  }
  // The session stays queued; LoginAccepted sends the request once the login succeeds.
  if (!LoggedIn) {
    if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, "OpenSession - Not logged in");
    return;
  }
  // One request is outstanding at a time: the answer asks again while conversations wait.
  if (first) RequestSwitchboard();
}

TMSNSession* TMSNMessenger::FindSession(std::string_view User) {
  // Only User is lowered here, so the comparison relies on Session->Name being kept in lower case.
  // Requiring exactly one participant keeps a group conversation from being taken for a one-to-one
  // chat.
  const std::string name = WideLowerCase(User);
  std::lock_guard lock(SessionsLock);
  for (TMSNSession* session : Sessions)
    if (session->Name == name && session->Participants.GetCount() == 1 && !session->destroying_) return session;
  return nullptr;
}

void TMSNMessenger::AttachSession(TMSNSession* Session) {
  std::lock_guard lock(SessionsLock);
  if (std::find(Sessions.begin(), Sessions.end(), Session) == Sessions.end()) Sessions.push_back(Session);
}

void TMSNMessenger::DetachSession(TMSNSession* Session) {
  std::lock_guard lock(SessionsLock);
  // Removed from both lists under one lock, so DoSwitchboardReady cannot pick a session that has
  // just been detached. The session is not deleted.
  std::erase(Sessions, Session);
  std::erase(SwitchboardQueue, Session);
}

// Returns only when Sessions is empty. Nothing here erases an entry, so the loop relies on each
// session leaving the list, through DetachSession, while it is being destroyed. The list is
// searched afresh after every deletion because it has changed by then.
void TMSNMessenger::FreeSessions() {
  for (;;) {
    TMSNSession* victim = nullptr;
    {
      std::lock_guard lock(SessionsLock);
      if (Sessions.empty()) return;
      // exchange claims a session atomically: only the thread that turns destroying_ from false to
      // true deletes it. The deletion happens after the lock is released, so other threads can
      // detach their sessions meanwhile.
      for (TMSNSession* session : Sessions)
        if (!session->destroying_.exchange(true)) {
          victim = session;
          break;
        }
    }
    // A session already being destroyed leaves the list by itself.
    if (victim)
      delete victim;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TMSNMessenger::Send(std::string_view Command, std::string_view Rest) {
  // Held from drawing the number until the line is written, so commands leave in number order and
  // SendCommand files each under its own number. The calls below lock it again, so this mutex has
  // to be recursive too.
  std::lock_guard lock(TransactionLock);
  SendCommand(MSNCommandLine(Command, NextTransactionID(), Rest), true);
}

void TMSNMessenger::SendCommand(std::string_view Text, bool AddTerminator) { SendCommand(Text, AddTerminator, Text); }

// Logged stands in for Text in the traffic logs and the OnTraffic event; CommandUSR uses it to
// mask the ticket.
void TMSNMessenger::SendCommand(std::string_view Text, bool AddTerminator, std::string_view Logged) {
  // A line break inside a command line would let its data send a command of its own.
  if (AddTerminator && HasLineBreak(Text)) throw Exception("TMSNMessenger.SendCommand - line break in command");
  {
    std::lock_guard lock(TransactionLock);
    // The key is the current TransactionID, not a number read from Text. A caller that builds its
    // own line must therefore hold TransactionLock from NextTransactionID up to this call. With
    // TransactionID at 4, "USR 4 TWN S ..." is stored as "4=USR 4 TWN S ...".
    Transactions.Add(IntToStr(TransactionID) + "=" + std::string(Text));
  }
  if (AddTerminator) {
    // The socket's own traffic line shows what the messenger's shows.
    Socket->LogTraffic(sdWrite, LogDebugEnabled, Logged, 4);
    Socket->SendLn(Text, false, 4);
  } else {
    // Text already holds its own line break and payload, as the QRY answer does, so no terminator
    // is added.
    SendMSNText(*Socket, Text);
  }
  LogTraffic(sdWrite, Trim(Logged));
}

std::string TMSNMessenger::NextTransactionID() {
  std::lock_guard lock(TransactionLock);
  return IntToStr(++TransactionID);
}

// Only Number is looked up; Command serves the error text. The lock is released before ReportError
// because that runs the OnError handler.
bool TMSNMessenger::CheckTransaction(std::string_view Command, std::string_view Number) {
  bool pending;
  {
    std::lock_guard lock(TransactionLock);
    pending = TakeMSNTransaction(Transactions, Number);
  }
  if (pending) return true;
  ReportError("Could not process " + std::string(Command) + " command.");
  return false;
}

// Only reports: closing the connection or changing the login flags is left to the caller.
void TMSNMessenger::ReportError(std::string_view Message) {
  const std::string text = "MSN error for " + Account + " - " + std::string(Message);
  if (LogErrorEnabled) LogError(Logger, nullptr, kSource, text);
  if (OnError) OnError(this, text);
}

void TMSNMessenger::LogTraffic(int Direction, std::string_view Text) {
  if (LogDebugEnabled) LogDebug(Logger, nullptr, kSource, (Direction == sdRead ? "Read - " : "Write - ") + std::string(Text));
  if (OnTraffic) OnTraffic(this, Direction, std::string(Text));
}

void TMSNMessenger::LogInfoLine(const std::string& Text) {
  if (LogInfoEnabled) LogInfo(Logger, nullptr, kSource, Text);
}

void TMSNMessenger::SocketRead(TXMLSocketThread*, TXMLSocket*) {
  if (destroying_) return;
  std::lock_guard lock(readLock_);
  // Checked again because the destructor may have held the lock while this thread waited for it.
  if (destroying_) return;
  const std::string chunk = ReceiveMSNChunk(*Socket);
  if (OnReceiveData) OnReceiveData(this, chunk);
  frames_.Feed(chunk);
  TXMLSocket* const socket = Socket.get();
  // Remembered before any handler runs: CommandXFR may close this connection and open another from
  // inside the loop. A changed handle then shows that the remaining frames must not be processed.
  const int handle = socket->Handle;
  TMSNFrame frame;
  while (frames_.Next(frame)) {
    LogTraffic(sdRead, Trim(frame.Line));
    if (frame.IsMessage)
      CommandMSG(frame.Line, frame.Payload);
    else
      ProcessLine(frame.Line);
    // A handler that moved to another server ends this connection's data.
    if (socket->Handle != handle || !socket->Connected) return;
  }
  // A line or payload cut by the end of the chunk is kept for the next one.
  frames_.Keep();
}

void TMSNMessenger::SocketError(TXMLSocketThread* Thread, TXMLSocket* S) {
  if (destroying_) return;
  if (LogErrorEnabled) LogError(Logger, nullptr, kSource, "Socket error for " + Account);
  // The handler runs before Disconnect, so it still sees the login flags as they were. Thread is
  // null when CommandXFR calls this after a failed move.
  if (OnSocketError) OnSocketError(Thread, S);
  Disconnect();
}

void TMSNMessenger::ProcessLine(std::string_view Line) {
  const std::string trimmed = Trim(Line);
  if (trimmed.empty()) return;
  const std::vector<std::string> t = MSNTokens(trimmed);
  const std::string name = MSNCommandName(Line);
  const std::size_t n = t.size();
  std::string failure;  // the handler's report for a missing token
  // For tokens read without a prior count check. The throw is caught at the end of the function
  // and reported with failure, so failure must be set before tok is called.
  auto tok = [&](std::size_t i) -> const std::string& {
    if (i >= n) throw MissingToken{};
    return t[i];
  };
  // False (with the handler's report) when the line has at most Count tokens.
  auto need = [&](std::size_t count, std::string message) {
    // count is the highest index the handler reads, not the number of tokens: need(4) refuses "USR
    // 3 TWN S" with its four tokens and accepts a line with five.
    failure = std::move(message);
    if (n > count) return true;
    ReportError(failure);
    return false;
  };
  try {
    if (!IsMSNCommand(name)) {
      // A numeric name is an error reply, such as "911 5".
      if (IsNumericText(name))
        CommandError(t);
      else
        ReportError("Could not process command - " + trimmed);
      return;
    }
    // Known commands that need no action on this connection; returning here keeps them from being
    // reported as unprocessable.
    if (name == "ACK" || name == "ANS" || name == "BPR" || name == "BYE" || name == "CAL" || name == "IRO" ||
        name == "JOI" || name == "LSG" || name == "NAK" || name == "OUT" || name == "PRP")
      return;
    if (name == "VER") {
      // The count is tested first because t[1] is read in the same condition.
      if (!need(2, "Could not process VER command.") || !CheckTransaction("VER", t[1])) return;
      if (t[2] != "MSNP8") return ReportError(failure);
      Send("CVR", "0x0409 win 4.10 i386 MSNMSGR 5.0.0544 MSMSGS " + Account);
    } else if (name == "CVR") {
      failure = "Could not process CVR command.";
      if (CheckTransaction("CVR", tok(1))) Send("USR", "TWN I " + Account);
    } else if (name == "INF") {
      if (!need(2, "Could not process INF command.")) return;
      if (t[2] != "TWN") return ReportError(failure);
      if (CheckTransaction("INF", t[1])) Send("USR", "TWN I " + Account);
    } else if (name == "USR") {
      if (!need(4, "Could not process USR command, Count")) return;
      CommandUSR(t);
    } else if (name == "XFR") {
      if (!need(3, "Could not process XFR command.")) return;
      CommandXFR(t);
    } else if (name == "CHL") {
      if (!need(2, "Could not process CHL command, Invalid parameter count")) return;
      // The answer is the MD5 of the challenge followed by the product key. Its 32 hex digits are
      // the payload whose length the QRY line states, and they are sent without a line end so that
      // the length stays exact.
      const std::string answer = MD5Hex(t[2] + Settings.ProductKey);
      std::lock_guard lock(TransactionLock);
      SendCommand("QRY " + NextTransactionID() + " " + Settings.ProductID + " 32\r\n" + answer, false);
    } else if (name == "QRY") {
      failure = "Could not process QRY command.";
      CheckTransaction("QRY", tok(1));
    } else if (name == "SYN") {
      if (need(2, "Could not process SYN command.")) CheckTransaction("SYN", t[1]);
    } else if (name == "CHG") {
      if (!need(2, "Could not process CHG command.") || !CheckTransaction("CHG", t[1])) return;
      const TMSNStatus next = MSNStatusFromCode(t[2]);
      // The handler runs before Status is assigned, so Status still holds the old value during the
      // call.
      if (OnStatusChanged) OnStatusChanged(this, Status, next);
      Status = next;
    } else if (name == "ADD" || name == "REM" || name == "LST" || name == "ILN" || name == "NLN" || name == "FLN" ||
               name == "BLP") {
      // Each command's highest token index, checked here so that CommandList can index without
      // testing; for example "FLN user" has two tokens, enough for index 1.
      static const std::pair<const char*, std::pair<std::size_t, const char*>> kLists[] = {
          {"ADD", {5, "Could not process ADD command."}},   {"REM", {4, "Could not process REM command."}},
          {"LST", {5, "Could not process LST command, Count"}}, {"ILN", {4, "Could not process ILN command."}},
          {"NLN", {3, "Could not process NLN command, Count"}}, {"FLN", {1, "Could not process FLN command, Count"}},
          {"BLP", {3, "Could not process BLP command."}}};
      for (const auto& [command, rule] : kLists)
        if (name == command) {
          if (!need(rule.first, rule.second)) return;
          break;
        }
      CommandList(name, t);
    } else if (name == "RNG") {
      if (!need(6, "Could not process RNG command.")) return;
      std::string host, port;
      // The address is the third token; a session number that is no integer is passed on as -1.
      SplitAddress(t[2], host, port);
      if (OnRing) OnRing(this, StrToIntDef(t[1], -1), MSNURLDecode(t[6]), t[5], t[4], t[3], port, host);
    } else {
      ReportError("Could not process command - " + trimmed);
    }
  } catch (const MissingToken&) {
    ReportError(failure);
  }
}

void TMSNMessenger::CommandUSR(const std::vector<std::string>& t) {
  if (!CheckTransaction("USR", t[1])) return;
  // The second USR reply ends the login, with the display name in t[4]; the first one carries "TWN
  // S" and the challenge in the same place. ProcessLine has made sure that t[4] exists.
  if (t[2] == "OK") {
    DisplayName = MSNURLDecode(t[4]);
    LoginAccepted();
    return;
  }
  if (t[2] != "TWN" || t[3] != "S") return ReportError("Could not process USR command, Sec");
  TWideStrings fields;
  fields.SetCommaText(t[4]);
  if (fields.GetValue("tpf").empty()) return ReportError("Could not process USR command, tpf field is blank");
  std::string ticket;
  // Runs on the reader thread, so no further line is processed until the login service has
  // answered or the request has failed.
  if (Authenticate(t[4], ticket)) {
    std::lock_guard lock(TransactionLock);
    const std::string command = "USR " + NextTransactionID() + " TWN S ";
    SendCommand(command + ticket, true, command + kMask);
    return;
  }
  // LoginFailed comes first so that LoginRejected is set, and OnLoginRejected called, before the
  // connection goes down.
  LoginFailed();
  Disconnect();
}

void TMSNMessenger::CommandXFR(const std::vector<std::string>& t) {
  std::string host, port;
  SplitAddress(t[3], host, port);
  if (t[2] == "NS") {
    // Clears the pending transactions and unread frames of the old server, so the new dialogue
    // starts clean at number 1.
    Disconnect();
    Socket->Host = host;
    Socket->Port = port;
    try {
      // Must not wait: this runs inside the reader's callback with readLock_ held, and the replies
      // that would end the wait need that same lock.
      Connect(false);
    } catch (const Exception&) {
      // The old connection's reader thread has stopped and cannot report it: a failed move
      // ends the connection as any socket error does.
      SocketError(nullptr, Socket.get());
    }
    return;
  }
  if (t[2] != "SB") return ReportError("Could not process XFR command.");
  // ProcessLine checked only for four tokens, which is enough for "NS". In "XFR 5 SB host:1863 CKI
  // abc" the last two, the authentication type and the cookie, are needed as well.
  if (t.size() < 6) return ReportError("Could not process XFR command.");
  {
    // The answer settles its request; an unknown number is no reason to drop a switchboard.
    std::lock_guard lock(TransactionLock);
    TakeMSNTransaction(Transactions, t[1]);
  }
  DoSwitchboardReady(host, port, t[5], t[4]);
}

void TMSNMessenger::CommandList(const std::string& Name, const std::vector<std::string>& t) {
  auto changed = [this](int kind, TMSNUser* user) {
    if (OnContactChanged) OnContactChanged(this, kind, user);
  };
  const std::size_t n = t.size();
  if (Name == "ADD") {
    const std::string& list = t[2];
    const std::string name = MSNURLDecode(t[5]);
    if (list == "FL" || list == "RL") {
      auto* user = new TMSNUser(t[4], 1, name);
      ForwardList.Add(user);
      changed(lkForward, user);
      Send("ADD", "AL " + t[4] + " " + MSNURLEncode(name));
    } else if (list == "BL") {
      auto* user = new TMSNUser(t[4], 1, name);
      BlockList.Add(user);
      changed(lkBlock, user);
    }
  } else if (Name == "REM") {
    const std::string& list = t[2];
    if (list != "FL" && list != "BL") return;
    TMSNUsers& users = list == "FL" ? ForwardList : BlockList;
    TMSNUser* user = users.Find(t[4]);
    if (!user) return ReportError("Could not process REM command.");
    // Extract takes the user out of the list without freeing it, so the handler can still read it;
    // it is deleted right after, so the handler must not keep the pointer.
    users.Extract(user);
    changed(list == "FL" ? lkForward : lkBlock, user);
    delete user;
  } else if (Name == "LST") {
    if (n < 8) return ReportError("Could not process LST command, Count");
    // A line whose t[4] and t[5] are both zero, or not numbers, describes no entry and adds no
    // user; "1 4" passes, "0 0" does not.
    const bool counted = StrToIntDef(t[4], 0) != 0 || StrToIntDef(t[5], 0) != 0;
    if (StrToIntDef(t[3], -1) < 0 || !counted) return;
    static const std::pair<const char*, int> kKinds[] = {{"FL", lkForward}, {"AL", lkAllow}, {"BL", lkBlock}, {"RL", lkReverse}};
    for (const auto& [list, kind] : kKinds) {
      if (t[2] != list) continue;
      TMSNUsers& users = kind == lkForward ? ForwardList : kind == lkAllow ? AllowList : kind == lkBlock ? BlockList : ReverseList;
      auto* user = new TMSNUser(t[6], 1, MSNURLDecode(t[7]));
      users.Add(user);
      changed(kind, user);
    }
  } else if (Name == "ILN") {
    // ILN has a transaction number in t[1], so status and user sit one place further right than in
    // NLN. Users not on the forward list are ignored without a report.
    if (TMSNUser* user = ForwardList.Find(t[3])) {
      user->Status = MSNStatusFromCode(t[2]);
      changed(lkForward, user);
    }
  } else if (Name == "NLN") {
    if (TMSNUser* user = ForwardList.Find(t[2])) {
      user->FriendlyName = MSNURLDecode(t[3]);
      user->Status = MSNStatusFromCode(t[1]);
      changed(lkForward, user);
    }
  } else if (Name == "FLN") {
    if (TMSNUser* user = ForwardList.Find(t[1])) {
      user->Status = 1;
      changed(lkForward, user);
    }
  } else if (Name == "BLP") {
    // Any value other than "BL" counts as allowing everyone. exchange returns the former setting
    // for the event.
    const bool old = AllowAll.exchange(t[3] != "BL");
    if (OnPrivacyChanged) OnPrivacyChanged(this, old, AllowAll);
  }
}

void TMSNMessenger::CommandError(const std::vector<std::string>& t) {
  const std::string& code = t[0];
  // A third token is taken as the server's own text; otherwise the text is looked up by code. The
  // number reported is the second token of a two-token line, so "500 7" gives 7, a second token
  // that is no integer gives -1, and other lengths give 0.
  const std::string text = t.size() == 3 ? t[2] : MSNErrorText(code);
  const int number = t.size() == 2 ? StrToIntDef(t[1], -1) : 0;
  if (code == "911" || code == "928") {
    LoginFailed();
    // A refused login leaves the connection closed.
    Disconnect();
    return;
  }
  ReportError(IntToStr(number) + " " + text);
}

void TMSNMessenger::CommandMSG(const std::string& Line, const std::string& Payload) {
  const std::vector<std::string> t = MSNTokens(Line);
  if (t.size() <= 3) return ReportError("Could not process MSG command.");
  // Messages from other senders are dropped without an error.
  if (t[1] != "Hotmail" || t[2] != "Hotmail") return;
  LogTraffic(sdRead, "MIME: " + Payload);
  // Only the initial mail notification in exactly this version and charset goes on to the handler,
  // which then gets 0 for a count missing from the body.
  if (MIMEVersion(Payload) != "1.0" || MIMECharset(Payload) != "UTF-8" ||
      MIMEContentType(Payload) != "text/x-msmsgsinitialemailnotification")
    return;
  const std::string body = MIMEBody(Payload);
  if (OnMailNotification) OnMailNotification(this, BodyValue(body, "Inbox-Unread"), BodyValue(body, "Folders-Unread"));
}

void TMSNMessenger::LoginAccepted() {
  LogInfoLine("Login accepted: " + Account);
  // Set before the queue is looked at below: sessions opened before the login were only queued,
  // and those opened from now on send their own request.
  LoggedIn = true;
  LoggingIn = false;
  SetStatus(0);
  if (SyncLists) Send("SYN", "0");
  if (OnLogin) OnLogin(this);
  bool waiting;
  {
    std::lock_guard lock(SessionsLock);
    waiting = !SwitchboardQueue.empty();
  }
  // One request is enough for the whole queue, since DoSwitchboardReady asks again while sessions
  // remain.
  if (waiting) RequestSwitchboard();
}

void TMSNMessenger::LoginFailed() {
  LogInfoLine("Login rejected: " + Account);
  LoggingIn = false;
  // Ends the wait in Login. Closing the connection is left to the callers, which do it right after
  // this returns.
  LoginRejected = true;
  if (OnLoginRejected) OnLoginRejected(this);
}

void TMSNMessenger::DoSwitchboardReady(const std::string& Host, const std::string& Port, const std::string& Cookie,
                                       const std::string& AuthType) {
  if (OnSwitchboard) OnSwitchboard(this, Host, Cookie, AuthType, Port);
  TMSNSession* session = nullptr;
  bool more = false;
  std::int32_t number = 0;
  {
    std::lock_guard lock(SessionsLock);
    // The switchboard goes to the session that has waited longest. If none waits, the answer has
    // gone to OnSwitchboard only.
    if (!SwitchboardQueue.empty()) {
      session = SwitchboardQueue.front();
      SwitchboardQueue.erase(SwitchboardQueue.begin());
      more = !SwitchboardQueue.empty();
      number = ++SwitchboardCount;
    }
  }
  // Called after SessionsLock is released, so connecting does not block other threads that use the
  // session lists. With three sessions queued, the first connects here and more is true, so the
  // next request follows.
  if (session) session->Connect(Host, Port, number, true, Cookie, AuthType);
  if (more) RequestSwitchboard();
}

// Asks the discovery host for the login address, then sends the credentials there and follows its
// redirections. True means Ticket was taken from a "success" answer; every false return has been
// reported, and CommandUSR turns it into a refused login.
bool TMSNMessenger::Authenticate(std::string_view Challenge, std::string& Ticket) {
  try {
    // The credentials go into a header line: a line break there would add headers of its own.
    if (HasLineBreak(Account) || HasLineBreak(Password) || HasLineBreak(Challenge)) {
      ReportError("Authenticate - line break in credentials");
      return false;
    }
    // Never redirected by the client itself: each address is checked before the password goes there.
    HttpClient http;
    http.Options().ConnectTimeout = std::chrono::milliseconds(kLoginTimeOut);
    http.Options().TotalTimeout = std::chrono::milliseconds(kLoginTimeOut);
    http.Options().MaxBodySize = kMaxLoginAnswer;
    http.Options().CAFile = Settings.CAFile;
    const std::string discovery = "https://" + Settings.DiscoveryHost + "/rdr/pprdr.asp";
    LogTraffic(sdWrite, "HTTP GET: " + discovery);
    HttpResponse answer = http.Get(discovery);
    LogTraffic(sdRead, LoggedAnswer(answer));
    const std::string urls = answer.HeaderValue("PassportURLs");
    if (urls.empty()) {
      ReportError("Could not process Authenticate, PassportURLs field is blank");
      return false;
    }
    TWideStrings entries;
    entries.SetCommaText(urls);
    std::string url = "https://" + (LoginHost.empty() ? entries.GetValue("DALogin") : LoginHost);
    const std::string prefix = "Authorization: Passport1.4 OrgVerb=GET,OrgURL=" + Settings.ServiceAddress +
                               ",sign-in=" + Account + ",pwd=";
    const std::string suffix = "," + std::string(Challenge);
    // Counts requests, not redirections: a fifth "redir" answer ends the loop without a sixth
    // request. The https test is at the top so that each redirected address passes it before the
    // password is sent.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!IsHttps(url)) {
        ReportError("Authenticate - the login service is reached over https only: " + url);
        return false;
      }
      std::string host = url.substr(url.find("://") + 3);
      host = host.substr(0, host.find('/'));
      LogTraffic(sdWrite, "HTTP GET: " + url + "\r\n" + prefix + kMask + suffix + "\r\nHost: " + host + "\r\n");
      answer = http.Get(url, {prefix + Password + suffix, "Host: " + host});
      LogTraffic(sdRead, LoggedAnswer(answer));
      const std::string info = answer.HeaderValue("Authentication-Info");
      const std::string challengeHeader = answer.HeaderValue("WWW-Authenticate");
      std::string status = DaField(info, "da-status");
      // When both headers are present, the status in WWW-Authenticate takes precedence.
      if (!challengeHeader.empty()) status = DaField(challengeHeader, "da-status");
      if (status == "success") {
        Ticket = DaField(info, "from-PP");
        // The ticket arrives in single quotes, which are not part of it: 'abc' becomes abc. Each
        // end is tested by itself, so an unquoted ticket is unchanged.
        if (!Ticket.empty() && Ticket.front() == '\'') Ticket.erase(0, 1);
        if (!Ticket.empty() && Ticket.back() == '\'') Ticket.pop_back();
        return true;
      }
      if (status == "failed") {
        ReportError("Authenticate failed: " + DaField(challengeHeader, "cbtxt"));
        return false;
      }
      if (status != "redir") {
        ReportError("Authenticate - Unknown status: " + status);
        return false;
      }
      // A relative address stays on the server that gave it.
      url = ResolveHttpUrl(url, answer.HeaderValue("Location"));
    }
    ReportError("Maximum login redirections reached");
    return false;
  } catch (const Exception& e) {
    // A transfer failure ends the login like a refusal, so that it does not stay under way.
    ReportError("Authenticate - " + e.Message());
    return false;
  }
}

}  // namespace voxa
