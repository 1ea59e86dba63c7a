// The socket: handle, connection, waits, line reads and numbered replies, sends, traffic
// log lines, closing, listening and accepting.
#include "net/XMLSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "net/SocketAddress.h"
#include "net/SocketErrors.h"
#include "net/XMLSocketThread.h"
#include "platform/rtl/SysUtils.h"
#include "platform/tls/TLSClient.h"

namespace voxa {

namespace {

// poll's answers that select reports in its read and write sets.
constexpr short kReadEvents = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
// POLLERR is in both sets so that a broken connection counts as ready: the recv or send that
// follows then reports the actual error. A hang-up counts only as readable, where it shows up as a
// read of 0 bytes.
constexpr short kWriteEvents = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;

// Milliseconds left until `deadline`, for a new poll after an interruption.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Never negative, because poll takes a negative time as "wait for ever"; a deadline already
  // passed becomes 0, a poll that returns at once.
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// The count of bytes of `peeked` through the end of the first Terminator found in the
// line's last bytes followed by `peeked` (so that a terminator split across two reads is
// found); 0 when there is none.
int TerminatorEnd(const std::string& line, const std::string& peeked, const std::string& terminator) {
  if (terminator.empty()) return 0;
  // One byte less than the terminator is the most that can belong to a split one; carrying more
  // could find a terminator that lies wholly in the old line.
  const std::size_t carried = std::min(line.size(), terminator.size() - 1);
  const std::string joined = line.substr(line.size() - carried) + peeked;
  const std::size_t at = joined.find(terminator);
  if (at == std::string::npos) return 0;
  // The carried bytes are already taken, so they do not count. With line "250 OK\r", peeked
  // "\nABC" and terminator "\r\n", one byte is carried, the match is at 0, and the result is 0 + 2
  // - 1 = 1: only the "\n" is still to be taken.
  return static_cast<int>(at + terminator.size() - carried);
}

void SetNonBlocking(int handle) {
  int one = 1;
  CheckSocketResult(ioctl(handle, FIONBIO, &one));
}

}  // namespace

TXMLSocket::TXMLSocket() { InitWSAErrorNames(); }

TXMLSocket::~TXMLSocket() {
  try {
    if (Active) Disconnect();
    StopReaderThread();
    std::vector<std::shared_ptr<TSocketReaderLink>> links;
    {
      std::lock_guard lock(linksLock_);
      // Swapped out so that the wait below runs without linksLock_, which a reader that is still
      // ending may need, for example to log its thread ID.
      links.swap(retired_);
    }
    for (const auto& link : links) link->WaitReleased(true);
    if (ClientsLock) {
      {
        std::lock_guard lock(*ClientsLock);
        // The lock is given up before the waits: a client's thread takes it in DoClientClosed
        // while it ends, so waiting with the lock held would never finish.
        links.swap(clientThreads_);
      }
      // The clients' threads call back into this socket until they end.
      for (const auto& link : links) link->WaitReleased(false);
    }
    if (OwnsData) delete Data;
    Data = nullptr;
  } catch (const std::exception& e) {
    if (LogWarningEnabled)
      LogWarning(Logger, nullptr, LogCategory, std::string("Destroy - Exception while releasing socket field members: ") + e.what());
  }
}

void TXMLSocket::DoClientClosed(TObject* Sender, TXMLSocket* Client) {
  if (ClientsLock) {
    // The lock is recursive because ReleaseClients holds it while deleting a client, whose closing
    // comes back here on the same thread. In that case the client is already off the list and the
    // erase finds nothing.
    std::lock_guard lock(*ClientsLock);
    if (Clients) std::erase(*Clients, Client);
  }
  if (OnClientClosed) OnClientClosed(Sender, Client);
}

// The base class accepts every address. An override refuses one by raising, as Connect looks at no
// result.
void TXMLSocket::CheckConnectAddress(const in_addr&) {}

void TXMLSocket::DoClientAccepted(TObject* Sender, TXMLSocket* Client) {
  if (OnClientAccepted) OnClientAccepted(Sender, Client);
}

void TXMLSocket::DoClientDisconnect(TObject* Sender, TXMLSocket* Client) {
  if (OnClientDisconnect) OnClientDisconnect(Sender, Client);
}

void TXMLSocket::OpenSocket() {
  if (Active) return;
  // Kind counts from 0 while Linux numbers its socket types from 1, so Kind 0 opens a stream
  // socket and Kind 1 a datagram socket.
  const int handle = CheckSocketResult(::socket(AF_INET, (Kind + 1) | SOCK_CLOEXEC, Protocol));
  // Set before Active, so that a thread which sees the socket active also finds a valid handle.
  Handle = handle;
  Active = true;
  if (Mode == smNonBlocking) SetNonBlocking(handle);
  BytesSent = 0;
  // The reader is only created here, suspended; Connect or Listen starts it once the socket is
  // ready for use.
  if (Mode == smThreaded) CreateReaderThread(LogCategory + " " + Host + ":" + Port, false);
}

bool TXMLSocket::Connect() {
  // Does nothing on an open socket, so a second Connect on a connected one goes straight to the
  // end and returns true.
  OpenSocket();
  if (Active && !Connected) {
    const sockaddr_in address = FillSockAddr(Host, Port);
    // The check sees the very address that is connected to below. No second name lookup comes
    // between them, so the name cannot resolve to something else after the check.
    CheckConnectAddress(address.sin_addr);
    // The any-address (an empty Host among others) would reach this machine; WinSock refuses it.
    if (address.sin_addr.s_addr == htonl(INADDR_ANY)) RaiseSocketError(WSAEADDRNOTAVAIL);
    if (::connect(Handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
      // WinSock reports a connect that cannot complete at once as "would block".
      if (errno == EINPROGRESS) RaiseSocketError(WSAEWOULDBLOCK);
      CheckSocketResult(SOCKET_ERROR);
    }
    Connected = true;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The system picks the local address and port during connect, so they can be read only
    // afterwards.
    CheckSocketResult(getsockname(Handle, reinterpret_cast<sockaddr*>(&local), &length));
    LocalAddress = FormatIPAddress(local.sin_addr);
    LocalPort = std::to_string(ntohs(local.sin_port));
  }
  // Read before the thread starts: a handler on it may free this socket.
  const bool connected = Connected;
  StartReaderThread();
  return connected;
}

void TXMLSocket::Listen(std::string_view Address, std::string_view Port, int Backlog) {
  OpenSocket();
  const int handle = Handle;
  int one = 1;
  // Must come before bind: it lets the port be bound again while old connections on it are still
  // in TIME_WAIT.
  CheckSocketResult(setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one));
  // The reader thread accepts only after a wait said so; a connection reset in between
  // must not block it in accept.
  CheckSocketResult(fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK));
  const sockaddr_in address = FillSockAddr(Address, Port);
  CheckSocketResult(bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address));
  CheckSocketResult(listen(handle, Backlog));
  sockaddr_in local{};
  socklen_t length = sizeof local;
  CheckSocketResult(getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length));
  LocalAddress = std::string(Address);
  // Taken from the bound socket rather than from the argument, because with port 0 the system
  // chooses a free one.
  LocalPort = std::to_string(ntohs(local.sin_port));
  // The lock and the list must exist before the reader starts, since InternalAccept uses both
  // without testing them.
  if (!ClientsLock) ClientsLock = std::make_unique<std::recursive_mutex>();
  {
    std::lock_guard lock(*ClientsLock);
    if (!Clients) Clients = std::make_unique<std::vector<TXMLSocket*>>();
  }
  Listening = true;
  // In smThreaded mode OpenSocket has already created the reader, and this call changes nothing;
  // in the other modes a listening socket gets its thread here. The thread does not own the
  // socket, so it does not free it.
  CreateReaderThread(LogCategory + " Server socket " + (LocalAddress.empty() ? "*" : LocalAddress) + ":" + LocalPort, false);
  StartReaderThread();
}

bool TXMLSocket::Select(bool& ReadReady, bool& WriteReady, int TimeOut, bool& ErrorFlag) {
  return WaitHandle(ReadReady, WriteReady, TimeOut, ErrorFlag, -1);
}

// Each flag says on entry whether to wait for that state and on return whether it occurred. False
// means that the socket is inactive or the wait failed. A wait that runs out returns true with all
// flags false, so callers must test the flags as well.
bool TXMLSocket::WaitHandle(bool& ReadReady, bool& WriteReady, int TimeOut, bool& ErrorFlag, int WakeFd) {
  if (!Active) return false;
  // Bytes the TLS session already took from the connection do not make the handle readable.
  if (ReadReady && tls_ && tls_->Pending()) {
    WriteReady = ErrorFlag = false;
    return true;
  }
  pollfd fds[2] = {{Handle, 0, 0}, {WakeFd, POLLIN, 0}};
  if (ReadReady) fds[0].events |= POLLIN;
  if (WriteReady) fds[0].events |= POLLOUT;
  if (ErrorFlag) fds[0].events |= POLLPRI;
  // Without a wake descriptor only the socket is polled. With one, a wake-up ends the wait early
  // and may return true with no flag set.
  const nfds_t count = WakeFd >= 0 ? 2 : 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(TimeOut, 0));
  int result;
  do {
    // A signal may interrupt poll, so each new round waits only for the time still left. A
    // negative TimeOut waits without limit.
    result = poll(fds, count, TimeOut < 0 ? -1 : RemainingMs(deadline));
  } while (result < 0 && errno == EINTR);
  // Another thread may have closed the socket during the wait; the answer then says nothing about
  // a usable handle.
  if (!Active) return false;
  const short answer = fds[0].revents;
  const bool failed = result < 0 || (answer & POLLNVAL);
  if (ReadReady) ReadReady = !failed && (answer & kReadEvents);
  if (WriteReady) WriteReady = !failed && (answer & kWriteEvents);
  if (ErrorFlag) ErrorFlag = !failed && (answer & POLLPRI);
  return !failed;
}

// The bytes stay queued, and the next Receive gets them again.
int TXMLSocket::Peek(IBuffer& Buffer, int Count) { return Receive(Buffer, Count, MSG_PEEK); }

// Returns the number of bytes read, which may be less than Count; for a stream and a positive
// Count, 0 from recv means that the peer has closed. Count is held against the buffer's capacity,
// because the size is set only after the read.
int TXMLSocket::Receive(IBuffer& Buffer, int Count, int Flags) {
  if (Count < 0 || Count > Buffer.GetCapacity())
    throw EBufferError("TXMLSocket.Receive - count " + std::to_string(Count) + " outside the capacity " +
                       std::to_string(Buffer.GetCapacity()));
  if (tls_) {
    const int read = tls_->Read(reinterpret_cast<char*>(Buffer.GetData()), Count, (Flags & MSG_PEEK) != 0, TimeOut);
    Buffer.SetSize(read);
    return read;
  }
  ssize_t received;
  do {
    received = ::recv(Handle, Buffer.GetData(), static_cast<std::size_t>(Count), Flags);
  } while (received < 0 && errno == EINTR);
  CheckSocketResult(static_cast<int>(received));
  Buffer.SetSize(static_cast<int>(received));
  return static_cast<int>(received);
}

// Peeks at up to 511 bytes, looks for Terminator and then takes only what belongs to this line.
// The result includes the terminator. When the peer closes first, the text so far is returned
// without one, which may be empty.
std::string TXMLSocket::ReceiveLn2(bool LogEnabled, int Level) {
  std::string line;
  std::string taken;
  int notReady = 0, count = 0, end = 0;
  auto buffer = MakeRef<TBuffer>();
  try {
    do {
      bool readReady = true, writeReady = false, errorFlag = true;
      if (!Select(readReady, writeReady, TimeOut, errorFlag)) throw Exception("ERR_TIMEOUT");
      if (errorFlag) throw Exception("Error occured while waiting for response");
      // A wait that ran out also lands here, as Select returns true for it. The third one in a row
      // gives up: with a TimeOut of 10000 that is three waits and two pauses of 500 ms, about 31
      // seconds.
      if (!readReady) {
        ++notReady;
        if (LogDebugEnabled)
          LogDebug(Logger, nullptr, LogCategory, "ReceiveLn Not ready to read Retries[" + std::to_string(notReady) + "]");
        if (notReady == 3) throw Exception("ERR_NOT_READY_TO_READ");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // "continue" in a do loop jumps to the condition, which ends the loop for a count below 1.
        // Without this line the first wait without data would return an empty line.
        count = 1;
        continue;
      }
      notReady = 0;
      buffer->SetCapacity(512);
      count = Peek(*buffer, 511);
      if (count > 0) {
        // Take only the bytes through the terminator: the next line stays queued.
        end = TerminatorEnd(line, buffer->GetAsString(), Terminator);
        // With "250 OK\r\n354 Go\r\n" queued and terminator "\r\n", end is 8, so the second reply
        // stays for the next call. Without a terminator everything peeked is taken and the loop
        // goes on.
        if (end > 0) count = end;
        buffer->SetCapacity(count);
        Receive(*buffer, count, 0);
        taken = buffer->GetAsString();
        line += taken;
        // Keeps a peer that never sends a terminator from filling the memory. A line whose
        // terminator arrives in the last read is accepted even if that read takes it past the
        // limit.
        if (end == 0 && line.size() >= MaxLineLength) throw Exception("ERR_LINE_TOO_LONG");
      }
    } while (count >= 1 && end == 0);
  } catch (const Exception& e) {
    if (LogDebugEnabled)
      LogDebug(Logger, nullptr, LogCategory,
               "ReceiveLn Exception Len: " + std::to_string(count) + " Index: " + std::to_string(end) +
                   " Size: " + std::to_string(buffer->GetSize()) + " S: " + taken + " - " + e.Message());
    RaiseWithContext(e, "TXMLSocket.ReceiveLn2 - " + e.Message());
  }
  LogTraffic(sdRead, LogEnabled, line, Level);
  return line;
}

void TXMLSocket::ReadReply(std::string_view Codes, bool Check, std::string& Reply, std::string& Code) {
  Reply = ReceiveLn2(LogInfoEnabled, 3);
  // A "-" after the three digits announces more lines; the last one has the same digits and a
  // blank. "250-SIZE" is thus followed by further lines until one starts with "250 ".
  if (Reply.size() > 3 && Reply[3] == '-') {
    const std::string prefix = Reply.substr(0, 3) + " ";
    for (int lines = 1;; ++lines) {
      // Both the number of lines and the total size are bounded, since the peer alone decides when
      // the reply ends.
      if (lines == MaxReplyLines || Reply.size() > MaxLineLength) throw Exception("ERR_REPLY_TOO_LONG");
      const std::string next = ReceiveLn2(LogInfoEnabled, 3);
      Reply += "\r\n" + next;
      // A line of fewer than 4 characters also ends the reply. This includes the empty line that
      // ReceiveLn2 returns once the peer has closed, which would otherwise repeat up to the limit.
      if (next.size() < 4 || next.compare(0, 4, prefix) == 0) break;
    }
  }
  Code = Reply.substr(0, 3);
  // A start that is no number, or is "000", leaves Code empty, so callers can tell that no code
  // came.
  if (StrToIntDef(Code, 0) == 0) Code.clear();
  // Without Check every reply is accepted and Reply stays untrimmed.
  if (!Check) return;
  AcceptedCodes.SetCommaText(Codes);
  Reply = Trim(Reply);
  // The reply's own code decides: a code that only occurs in the reply's text is no acceptance.
  for (int i = 0; i < AcceptedCodes.GetCount(); ++i) {
    const std::string code = Trim(AcceptedCodes.Get(i));
    // A listed code matches as a prefix: "250" accepts only that code, while "25" accepts 250 and
    // 251 alike. Empty items are skipped because they would match every reply.
    if (!code.empty() && Reply.compare(0, code.size(), code) == 0) return;
  }
  // The trimmed reply itself becomes the message, so the caller sees the server's own words.
  throw Exception(Reply);
}

// Without TLS one send may take only part of the buffer, so the caller must look at the result and
// send the rest. On a TLS connection the full Count is reported and Flags are not used.
int TXMLSocket::SendBuf(const IBuffer& Buffer, int Count, int Flags) {
  if (Count < 0 || Count > Buffer.GetCapacity())
    throw EBufferError("TXMLSocket.SendBuf - count " + std::to_string(Count) + " outside the capacity " +
                       std::to_string(Buffer.GetCapacity()));
  if (tls_) {
    tls_->Write(std::string_view(reinterpret_cast<const char*>(Buffer.GetData()), static_cast<std::size_t>(Count)), TimeOut);
    BytesSent += Count;
    return Count;
  }
  ssize_t sent;
  do {
    // With MSG_NOSIGNAL a connection closed by the peer gives an error here instead of the SIGPIPE
    // signal, which by default ends the process.
    sent = ::send(Handle, Buffer.GetData(), static_cast<std::size_t>(Count), Flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  CheckSocketResult(static_cast<int>(sent));
  BytesSent += static_cast<std::int32_t>(sent);
  return static_cast<int>(sent);
}

int TXMLSocket::SendLn(std::string_view Text, bool LogEnabled, int Level) {
  // Logged before sending, so the log also shows a line whose sending failed.
  LogTraffic(sdWrite, LogEnabled, Text, Level);
  std::string line(Text);
  line += Terminator;
  if (tls_) {
    tls_->Write(line, TimeOut);
    BytesSent += static_cast<std::int32_t>(line.size());
    return static_cast<int>(line.size());
  }
  // A send may take only part of the line; the rest follows until all of it is gone.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t sent = ::send(Handle, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      bool readReady = false, writeReady = true, errorFlag = false;
      // Reached when a non-blocking socket's send buffer is full. Each wait gets the full TimeOut
      // again, so a slow peer that keeps taking bytes does not run into it.
      if (!Select(readReady, writeReady, TimeOut, errorFlag) || !writeReady) RaiseSocketError(WSAETIMEDOUT);
      continue;
    }
    CheckSocketResult(static_cast<int>(sent));
    BytesSent += static_cast<std::int32_t>(sent);
    done += static_cast<std::size_t>(sent);
  }
  return static_cast<int>(done);
}

int TXMLSocket::SendLn(std::string_view Text) { return SendLn(Text, LogDebugEnabled, 4); }

void TXMLSocket::StartTLS(std::string_view ServerName, std::string_view CAFile) {
  if (!Connected) throw ETLSError("TLS with " + std::string(ServerName) + ": the socket is not connected");
  // From here on Receive, SendBuf and SendLn go through the session instead of the bare handle. If
  // the constructor raises, tls_ is left as it was.
  tls_ = std::make_unique<TTLSClient>(Handle, ServerName, CAFile, TimeOut);
}

void TXMLSocket::SendCommand(std::string_view Text, std::string& Reply, std::string& Code) {
  SendLn(Text, LogInfoEnabled, 3);
  // No codes are checked: the caller judges the reply by Code.
  ReadReply("", false, Reply, Code);
}

std::string TXMLSocket::ThreadIDText() const {
  std::shared_ptr<TSocketReaderLink> link;
  {
    std::lock_guard lock(linksLock_);
    // The shared copy keeps the link alive even if StopReaderThread takes it out of reader_
    // meanwhile.
    link = reader_;
  }
  if (!link) return "";
  std::lock_guard lock(link->Lock);
  // The thread frees itself at its end, so its pointer may be used only under the link's lock and
  // only while Released is false.
  if (link->Released || !link->Thread) return "";
  return std::to_string(link->Thread->ID());
}

void TXMLSocket::LogTraffic(int Direction, bool Enabled, std::string_view Text, int Level) {
  if (!Enabled) return;
  std::string line;
  const std::string thread = ThreadIDText();
  if (!thread.empty()) line += "#" + thread + " ";
  line += Direction == sdRead ? "Read from: " : "Write to: ";
  line += Host + " ";
  if (!LogLabel.empty()) line += LogLabel + " ";
  // One line end is dropped so that the log entry does not end in a blank line. Only the view is
  // shortened, not the caller's text.
  if (Text.size() >= 2 && Text.substr(Text.size() - 2) == "\r\n") Text.remove_suffix(2);
  line += Text;
  WriteLog(Logger, nullptr, Level, LogCategory, line);
}

void TXMLSocket::Close() noexcept {
  try {
    // Cleared first, so that waits ending from now on report an inactive socket. Of several Close
    // calls only the one that gets true here closes the handle.
    const bool wasActive = Active.exchange(false);
    if (LogDebugEnabled) LogDebug(Logger, nullptr, LogCategory, Listening ? "Closing server socket" : "Closing socket");
    Listening = false;
    if (OnClose) OnClose(this, this);
    StopReaderThread();
    ReleaseClients();
    // A stopped reader may still be in a call on the handle or its TLS session: closing under
    // it would let the reader use a freed session or a descriptor number handed out again.
    std::vector<std::shared_ptr<TSocketReaderLink>> links;
    {
      std::lock_guard lock(linksLock_);
      // Copied rather than swapped out: the destructor waits for the same links once more.
      links = retired_;
    }
    for (const auto& link : links) link->WaitReleased(false);
    // The session is shut down while the handle is still open, as it runs over that handle.
    if (tls_) tls_->Shutdown();
    tls_.reset();
    if (wasActive) {
      const int handle = Handle.exchange(-1);
      if (handle >= 0) ::close(handle);
    }
  } catch (const std::exception& e) {
    Connected = false;
    if (LogWarningEnabled) LogWarning(Logger, nullptr, LogCategory, std::string("Close - unhandled exception: ") + e.what());
  }
}

void TXMLSocket::Disconnect() noexcept {
  try {
    const bool wasConnected = Connected.exchange(false);
    if (OnDisconnecting) OnDisconnecting(this, this);
    StopReaderThread();
    if (tls_) tls_->Shutdown();
    // A failed shutdown (the peer already gone) must not keep the handle from being closed.
    if (wasConnected && Handle >= 0) ::shutdown(Handle, SHUT_RDWR);
    Close();
    if (OnDisconnected) OnDisconnected(this, this);
  } catch (const std::exception& e) {
    Active = false;
    if (LogWarningEnabled) LogWarning(Logger, nullptr, LogCategory, std::string("Disconnect - unhandled exception: ") + e.what());
  }
}

void TXMLSocket::CreateReaderThread(std::string Infos, bool OwnsSocket) {
  std::lock_guard lock(linksLock_);
  // A socket has at most one current reader; a further call keeps the existing one.
  if (reader_) return;
  // Links of threads that have ended are dropped here, so that a socket opened and closed many
  // times does not collect them.
  std::erase_if(retired_, [](const std::shared_ptr<TSocketReaderLink>& link) {
    std::lock_guard released(link->Lock);
    return link->Released;
  });
  auto link = std::make_shared<TSocketReaderLink>();
  link->Socket = this;
  auto* thread = TXMLThread::Create<TXMLSocketThread>(link);
  // The thread object can vanish at any time after its start, which is why the socket reaches it
  // through the shared link and not by a pointer of its own.
  thread->FreeOnTerminate = true;
  thread->OwnsSocket = OwnsSocket;
  thread->SetInfos(std::move(Infos));
  link->Thread = thread;
  reader_ = std::move(link);
}

void TXMLSocket::StartReaderThread() {
  std::shared_ptr<TSocketReaderLink> link;
  {
    std::lock_guard lock(linksLock_);
    link = reader_;
  }
  if (!link) return;
  std::lock_guard lock(link->Lock);
  // Started makes repeated calls harmless, such as a second Connect, because a thread can be
  // started only once.
  if (link->Started || link->Released) return;
  link->Started = true;
  link->Thread->Start();
}

// Asks the reader to end but does not wait for it. The link moves to retired_, where Close and the
// destructor find it for their waits; a second call finds no reader and does nothing.
void TXMLSocket::StopReaderThread() {
  std::shared_ptr<TSocketReaderLink> link;
  {
    std::lock_guard lock(linksLock_);
    link = std::move(reader_);
    reader_.reset();
    if (link) retired_.push_back(link);
  }
  if (!link) return;
  // Ends a wait the reader may be in, so that it notices the stop without sitting out its timeout.
  link->Wake();
  std::lock_guard lock(link->Lock);
  if (link->Released) return;
  link->Thread->Terminate();
  // A suspended thread must run to its end to free itself.
  if (!link->Started) {
    link->Started = true;
    link->Thread->Start();
  }
}

void TXMLSocket::ReleaseClients() {
  if (!ClientsLock) return;
  std::lock_guard lock(*ClientsLock);
  if (!Clients) return;
  while (!Clients->empty()) {
    TXMLSocket* client = Clients->front();
    // Taken off the list before the delete, because closing the client calls DoClientClosed, which
    // changes the same list.
    Clients->erase(Clients->begin());
    if (const auto& link = client->ownerLink_) {
      // Its own thread frees it: tell the thread to end.
      link->Wake();
      // Under the link's lock the thread cannot be released between the test and Terminate.
      std::lock_guard released(link->Lock);
      if (!link->Released) link->Thread->Terminate();
      continue;
    }
    try {
      delete client;
    } catch (const std::exception& e) {
      if (LogWarningEnabled) LogWarning(Logger, nullptr, LogCategory, std::string("Close - unhandled exception: ") + e.what());
    }
  }
}

void TXMLSocket::Accept(TObject* Sender) {
  try {
    if (LogDebugEnabled) LogDebug(Logger, nullptr, LogCategory, "Accept - starting");
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Listen made this handle non-blocking, so a connection that vanished after the wait gives an
    // error at once, and the method returns quietly.
    const int client = accept4(Handle, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (client == SOCKET_ERROR) return;
    if (LogDebugEnabled) LogDebug(Logger, nullptr, LogCategory, "Accept - creating ClientSocket for: " + FormatIPAddress(peer.sin_addr));
    InternalAccept(Sender, client, peer);
  } catch (const std::exception& e) {
    if (LogWarningEnabled) LogWarning(Logger, nullptr, LogCategory, std::string("Accept - ") + e.what());
  }
}

void TXMLSocket::InternalAccept(TObject* Sender, int ClientHandle, const sockaddr_in& Peer) {
  // The whole set-up runs under the lock, so that Close never meets a half-built client.
  std::lock_guard lock(*ClientsLock);
  if (!Active) {
    ::close(ClientHandle);  // closing: a late connection gets no client
    return;
  }
  auto* client = new TXMLSocket;
  // Listed before the set-up; when a later step fails, Disconnect takes it off again through the
  // OnClose handler set below.
  Clients->push_back(client);
  try {
    client->Mode = ClientMode;
    client->Handle = ClientHandle;
    client->Active = true;
    client->Connected = true;
    client->Kind = Kind;
    client->Protocol = Protocol;
    client->LocalAddress = LocalAddress;
    client->LocalPort = LocalPort;
    client->TimeOut = TimeOut.load();
    client->LogCategory = LogCategory;
    client->Host = FormatIPAddress(Peer.sin_addr);
    client->Port = std::to_string(ntohs(Peer.sin_port));
    // Needed although the listening handle is non-blocking: on Linux an accepted socket does not
    // inherit that mode.
    if (ClientMode == smNonBlocking) SetNonBlocking(ClientHandle);
    // The handlers capture this socket, so it must outlive its clients' threads; the destructor
    // waits for them. They are set before DoClientAccepted so that a client closed in that event
    // still leaves the list.
    client->OnClose = [this](TObject* S, TXMLSocket* C) { DoClientClosed(S, C); };
    client->OnDisconnecting = [this](TObject* S, TXMLSocket* C) { DoClientDisconnect(S, C); };
    client->OnError = OnError;
    // Runs before the client's reader exists, so a handler can prepare the client before any data
    // event reaches it.
    DoClientAccepted(Sender, client);
    if (ClientMode == smThreaded) {
      client->OnDataAvailable = OnDataAvailable;
      client->CreateReaderThread(LogCategory + " Client socket " + client->Host + ":" + client->Port + "->" +
                                     (LocalAddress.empty() ? "*" : LocalAddress) + ":" + client->LocalPort,
                                 true);
      {
        std::lock_guard links(client->linksLock_);
        // reader_ is emptied when the reader is stopped, but ownerLink_ stays and keeps telling
        // that the thread, and not the list's owner, frees this client.
        client->ownerLink_ = client->reader_;
      }
      std::erase_if(clientThreads_, [](const std::shared_ptr<TSocketReaderLink>& link) {
        std::lock_guard released(link->Lock);
        return link->Released;
      });
      // Recorded before the start, so that the destructor can wait for the thread however soon it
      // ends.
      clientThreads_.push_back(client->ownerLink_);
      client->StartReaderThread();
    }
  } catch (const std::exception& e) {
    if (LogWarningEnabled)
      LogWarning(Logger, nullptr, LogCategory, std::string("Accept.InternalAccept - Disconnecting ClientSocket\r\n") + e.what());
    // Read before Disconnect, which makes an owning thread end and free the client; after that
    // call the pointer may be used only when no thread owns it.
    const bool ownedByThread = client->ownerLink_ != nullptr;
    client->Disconnect();
    if (!ownedByThread) delete client;
    // Accept catches and logs it, so one failed client does not stop the server from accepting
    // others.
    throw;
  }
}

}  // namespace voxa
