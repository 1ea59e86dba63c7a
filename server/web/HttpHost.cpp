// The HTTP front-end: libmicrohttpd's callbacks, the worker threads and the response transfer.
#include "server/web/HttpHost.h"

#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/FileUtils.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "platform/Exception.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "server/XMLApplication.h"
#include "server/web/ConnectionWatch.h"
#include "server/web/FormReader.h"
#include "server/web/IncomingRequest.h"

namespace voxa {

namespace {

constexpr std::string_view kSource = "THttpHost";
constexpr std::size_t kBlockSize = 64 * 1024;

// Level 1 is an error and 2 a warning; any other level depends on the information switch. The
// message is built by the caller even when its level is off.
void Log(int level, const std::string& message) {
  if (level == 1 ? LogErrorEnabled.load() : level == 2 ? LogWarningEnabled.load() : LogInfoEnabled.load())
    WriteLog(Logger, nullptr, level, kSource, message);
}

// The body of a response: Length bytes of Stream from its start, else of Content.
struct TBody {
  // Used only when Stream is null. Length is what the client is promised, whichever of the two
  // supplies the bytes.
  std::string Content;
  std::shared_ptr<TStream> Stream;
  std::int64_t Length = 0;
};

// Copies the block at pos, called by libmicrohttpd as the socket takes data. With Length 100000
// and max 65536, the calls return 65536 and then 34464 bytes, and a call at 100000 reports the
// end.
ssize_t ReadBody(void* cls, uint64_t pos, char* buf, size_t max) {
  auto* body = static_cast<TBody*>(cls);
  const auto position = static_cast<std::int64_t>(pos);
  if (position >= body->Length) return MHD_CONTENT_READER_END_OF_STREAM;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(max), body->Length - position));
  try {
    if (body->Stream) {
      body->Stream->SetPosition(position);
      body->Stream->ReadBuffer(buf, static_cast<std::int64_t>(n));
    } else {
      // Length can be larger than Content; the transfer is then ended with an error instead of
      // reading past the string.
      if (position + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(body->Content.size()))
        return MHD_CONTENT_READER_END_WITH_ERROR;
      std::memcpy(buf, body->Content.data() + position, n);
    }
  } catch (const std::exception& e) {
    // The head is out already: all that is left is to cut the connection.
    Log(1, std::string("Response body - ") + e.what());
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
  return static_cast<ssize_t>(n);
}

void FreeBody(void* cls) { delete static_cast<TBody*>(cls); }

MHD_Response* NewResponse(TBody* body) {
  const std::int64_t length = body->Length;
  // From here the response owns body and frees it through FreeBody. Only when no response was made
  // is it deleted here, so the caller must not use body after this call in either case.
  MHD_Response* response = MHD_create_response_from_callback(static_cast<uint64_t>(length), kBlockSize, ReadBody, body, FreeBody);
  if (!response) delete body;
  return response;
}

// The body of a response whose length is not known, streamed as the request writes it (its
// direct writes): the worker pushes, libmicrohttpd's thread pulls. An empty channel parks the
// connection (suspends it) until the next push; a parked connection cannot end, so the push that
// resumes it never meets a connection that is gone.
class TStreamChannel {
 public:
  explicit TStreamChannel(MHD_Connection* connection) : connection_(connection) {}

  /// Adds Text; waits while much is still unsent. Nothing once the connection is gone.
  void Push(std::string_view text) {
    std::unique_lock lock(lock_);
    // The limit is tested before the text is added, so pending_ can pass 1 MiB by one text:
    // 1,000,000 waiting bytes still accept a block of 65,536. This wait slows a worker to the pace
    // of its client.
    drained_.wait(lock, [&] { return gone_ || pending_.size() < kMaxPending; });
    if (gone_) return;
    pending_.append(text);
    Unpark();
  }
  /// The body is complete.
  void Finish() {
    std::lock_guard lock(lock_);
    // A parked connection has to be resumed here as well, or Read would not be called again to
    // report the end.
    finished_ = true;
    Unpark();
  }
  ssize_t Read(char* buf, std::size_t max) {
    std::lock_guard lock(lock_);
    // Waiting bytes come before the test of finished_, so what was pushed before Finish still
    // reaches the client. Taking bytes out may let a waiting Push continue.
    if (!pending_.empty()) {
      const std::size_t n = std::min(max, pending_.size());
      std::memcpy(buf, pending_.data(), n);
      pending_.erase(0, n);
      drained_.notify_all();
      return static_cast<ssize_t>(n);
    }
    if (finished_) return MHD_CONTENT_READER_END_OF_STREAM;
    // Finding the channel empty, marking it parked and suspending happen under one lock. A Push
    // therefore comes either before the test, and its bytes are found, or after the suspension,
    // and it resumes the connection.
    parked_ = true;
    MHD_suspend_connection(connection_);
    return 0;
  }
  /// The response is gone (the connection ended).
  void Gone() {
    std::lock_guard lock(lock_);
    // Wakes a worker that waits in Push for room; with the connection gone, nothing would empty
    // pending_ any more.
    gone_ = true;
    drained_.notify_all();
  }

 private:
  static constexpr std::size_t kMaxPending = 1024 * 1024;
  // Called with lock_ held. Clearing parked_ pairs each suspension with one resume, however many
  // pushes follow before the next Read.
  void Unpark() {
    if (!parked_) return;
    parked_ = false;
    MHD_resume_connection(connection_);
  }

  MHD_Connection* connection_;
  std::mutex lock_;
  std::condition_variable drained_;
  std::string pending_;
  bool finished_ = false;
  bool parked_ = false;
  bool gone_ = false;
};

MHD_Response* NewStreamResponse(const std::shared_ptr<TStreamChannel>& channel) {
  // The library's callbacks take a plain pointer, so a shared_ptr on the heap keeps the channel
  // alive for the response. The exchange holds another, and either may end first.
  auto* holder = new std::shared_ptr<TStreamChannel>(channel);
  MHD_Response* response = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, kBlockSize,
      [](void* cls, uint64_t, char* buf, size_t max) { return (*static_cast<std::shared_ptr<TStreamChannel>*>(cls))->Read(buf, max); },
      holder,
      [](void* cls) {
        auto* held = static_cast<std::shared_ptr<TStreamChannel>*>(cls);
        (*held)->Gone();
        delete held;
      });
  if (!response) delete holder;
  return response;
}

// A status without a case gets the text of 500, so a new host answer needs a line here.
const char* StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "Internal Server Error";
  }
}

// A plain-text answer of the host itself.
TResponseMessage PlainMessage(int status) {
  TResponseMessage message;
  message.StatusCode = status;
  message.Headers.emplace_back("Content-Type", "text/plain");
  message.Content = StatusText(status);
  message.Length = static_cast<std::int64_t>(message.Content.size());
  return message;
}

// The status of a form that could not be read.
int FormFailure(const TFormReader& form) { return form.StoreFailed() ? 500 : form.TooLarge() ? 413 : 400; }

MHD_Result CollectValue(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<TNameValues*>(cls)->emplace_back(key ? key : "", value ? value : "");
  return MHD_YES;
}

TNameValues Values(MHD_Connection* connection, MHD_ValueKind kind) {
  TNameValues values;
  MHD_get_connection_values(connection, kind, CollectValue, &values);
  return values;
}

void LogFromLibrary(void*, const char* format, va_list arguments) {
  char text[512];
  // Longer messages are cut to 511 characters. Trailing line ends are then dropped, leaving one
  // line for the log.
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  Log(2, line);
}

}  // namespace

// One HTTP request from its request line to the end of its answer.
struct TExchange {
  TConnectionWatch::TConnection* Watch = nullptr;
  MHD_Connection* Connection = nullptr;
  TIncomingRequest In;
  std::string Action;
  bool HeadersDone = false;
  bool Dispatched = false;
  // 0 while the body is acceptable; otherwise the status that EndRequest answers with once the
  // rest of the body has been read.
  int FailStatus = 0;
  std::int64_t BodyBytes = 0;
  std::unique_ptr<TFormReader> Form;
  std::string UploadFolder;  // of the uploads, once the form was read (removed after the run)
  TWebRequest Web;
  TWebResponse Response;
  std::optional<TResponseMessage> Message;
  std::shared_ptr<TStreamChannel> Channel;  // once the request wrote straight to the client
  Ref<TXMLRequest> Request;  // while it runs (guarded by the host's flight lock)
  bool Running = false;      // a worker has it (guarded by the flight lock)
  bool Completed = false;    // the library is done with it while a worker still has it
  std::int64_t StartCounter = 0;
  std::int64_t StreamCounter = 0;
};

class THttpHost::TImpl {
 public:
  TImpl(TXMLApplication* application, THostSettings settings, TDispatchRequest dispatch)
      : app_(application), settings_(std::move(settings)), dispatch_(std::move(dispatch)) {}

  void Start();
  void Stop();
  std::uint16_t Port() const { return port_; }
  int InFlight() {
    std::lock_guard lock(flightLock_);
    return inFlight_;
  }

 private:
  static void OnConnection(void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code);
  static void* OnUri(void* cls, const char* uri, MHD_Connection* connection);
  static MHD_Result OnAccess(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* data, size_t* size, void** context);
  static void OnCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code);

  MHD_Result BeginRequest(TExchange& ex, const char* url, const char* method, const char* version);
  void ReadBody(TExchange& ex, const char* data, std::size_t size);
  MHD_Result EndRequest(TExchange& ex);
  MHD_Result Answer(TExchange& ex, int status);
  void Run(TExchange& ex);
  void StartStream(TExchange& ex);
  static void PushBody(TStreamChannel& channel, const TResponseMessage& message);
  void Transmit(TExchange& ex, TResponseMessage message);
  void WorkerLoop();
  void Submit(TExchange* ex);

  TXMLApplication* app_;
  THostSettings settings_;
  TDispatchRequest dispatch_;
  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<TConnectionWatch> watch_;
  // Also tells whether the host serves HTTPS: filled in Start when a certificate file is set, and
  // tested for emptiness elsewhere.
  std::string certificate_;
  std::string key_;
  std::atomic<std::uint16_t> port_{0};
  std::atomic<bool> draining_{false};
  bool stopped_ = false;

  std::mutex queueLock_;
  std::condition_variable queueReady_;
  std::deque<TExchange*> queue_;
  bool stopWorkers_ = false;
  std::vector<std::thread> workers_;

  std::mutex flightLock_;
  std::condition_variable flightChanged_;
  // Requests from OnUri to OnCompleted, including those still being received. Guarded by
  // flightLock_, like suspended_ and running_.
  int inFlight_ = 0;
  // Connections suspended for a worker, counted from EndRequest to Transmit. Those that a stream
  // channel parks are not included.
  int suspended_ = 0;
  std::unordered_set<TExchange*> running_;
};

// ---- libmicrohttpd's callbacks ----

void THttpHost::TImpl::OnConnection(void* cls, MHD_Connection* connection, void** socketContext,
                                    MHD_ConnectionNotificationCode code) {
  auto& host = *static_cast<TImpl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    // The watch entry is stored as the connection's socket context, where OnUri finds it for each
    // request on the connection. Remove runs at the closing notification, while the socket number
    // still belongs to this connection.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    *socketContext = host.watch_->Add(info ? info->connect_fd : -1, !host.certificate_.empty());
  } else if (*socketContext) {
    host.watch_->Remove(static_cast<TConnectionWatch::TConnection*>(*socketContext));
    *socketContext = nullptr;
  }
}

// The library calls this first for a request, and the returned exchange becomes the context given
// to OnAccess and OnCompleted. The request counts as in flight from here, so a stop also waits for
// one whose headers are still arriving.
void* THttpHost::TImpl::OnUri(void* cls, const char* uri, MHD_Connection* connection) {
  auto& host = *static_cast<TImpl*>(cls);
  auto* ex = new TExchange;
  ex->Connection = connection;
  ex->In.Target = uri ? uri : "";
  if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
    ex->Watch = static_cast<TConnectionWatch::TConnection*>(info->socket_context);
  // Only a connection that was waiting between requests gets a new deadline. The first request
  // keeps the one set by Add, which runs from the moment of connecting.
  if (ex->Watch && ex->Watch->Phase.load() == static_cast<int>(TConnectionWatch::TPhase::Idle))
    host.watch_->Receiving(ex->Watch);
  std::lock_guard lock(host.flightLock_);
  ++host.inFlight_;
  return ex;
}

MHD_Result THttpHost::TImpl::OnAccess(void* cls, MHD_Connection*, const char* url, const char* method,
                                      const char* version, const char* data, size_t* size, void** context) {
  auto& host = *static_cast<TImpl*>(cls);
  auto* ex = static_cast<TExchange*>(*context);
  // The library calls this once with the headers, then for each piece of the body, and at last
  // with *size 0. Setting *size to 0 reports a piece as fully used. MHD_NO closes the connection.
  if (!ex || ex->Dispatched) return MHD_NO;
  if (!ex->HeadersDone) return host.BeginRequest(*ex, url, method, version);
  if (*size > 0) {
    host.ReadBody(*ex, data, *size);
    *size = 0;
    return MHD_YES;
  }
  return host.EndRequest(*ex);
}

void THttpHost::TImpl::OnCompleted(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode code) {
  auto& host = *static_cast<TImpl*>(cls);
  auto* ex = static_cast<TExchange*>(*context);
  *context = nullptr;
  if (!ex) return;
  // The counters are 0 for a request that ended before its headers were complete or before an
  // answer was transmitted; such a request adds nothing to those statistics.
  if (ex->StreamCounter && host.app_) UpdateStats(host.app_->StreamStats, ex->StreamCounter);
  if (ex->StartCounter && host.app_) UpdateStats(host.app_->Stats, ex->StartCounter);
  if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK && ex->Watch) host.watch_->Idle(ex->Watch);
  std::lock_guard lock(host.flightLock_);
  // The exchange has two users, the library and a worker, and the later one deletes it. Running
  // and Completed are both handled under flightLock_, so exactly one side does it.
  if (ex->Running)
    ex->Completed = true;  // its worker deletes it (a client that left during a streamed answer)
  else
    delete ex;
  --host.inFlight_;
  host.flightChanged_.notify_all();
}

// ---- receiving ----

MHD_Result THttpHost::TImpl::BeginRequest(TExchange& ex, const char* url, const char* method, const char* version) {
  MHD_Connection* connection = ex.Connection;
  ex.HeadersDone = true;
  // Starts the clock of the whole request. EndRequest uses the same start for the time spent
  // reading from the client.
  ex.StartCounter = GetPerformanceCounter();
  ex.In.Method = method ? method : "";
  ex.In.Path = url ? url : "";
  ex.In.Version = version ? version : "";
  ex.In.Headers = Values(connection, MHD_HEADER_KIND);
  ex.In.Cookies = Values(connection, MHD_COOKIE_KIND);
  ex.In.QueryFields = Values(connection, MHD_GET_ARGUMENT_KIND);
  ex.In.Secure = !certificate_.empty();
  ex.In.ServerPort = std::to_string(port_.load());
  if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
    char host[NI_MAXHOST] = "", service[NI_MAXSERV] = "";
    const socklen_t length = info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // The numeric flags prevent a name lookup, which would hold up the library's thread. On
    // failure both remote fields stay as they were.
    if (getnameinfo(info->client_addr, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ex.In.RemoteAddr = host;
      ex.In.RemotePort = service;
    }
  }
  if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE))
    if (info->header_size > settings_.MaxHeaderSize) return Answer(ex, 431);
  // An announced length is checked before any of the body is taken: "12a" gives 400, and a number
  // above MaxBodySize gives 413. A chunked body announces none and is bounded by the count in
  // ReadBody.
  const std::string length = ex.In.Header("Content-Length");
  if (!length.empty()) {
    std::int64_t announced = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), announced);
    if (error != std::errc() || end != length.data() + length.size()) return Answer(ex, 400);
    if (announced > settings_.MaxBodySize) return Answer(ex, 413);
  }
  if (!ActionFromPath(ex.In.Path, settings_, ex.Action)) return Answer(ex, 404);
  if (ex.Watch) watch_->Receiving(ex.Watch);  // the body has a time of its own
  // A null form means that ReadBody collects the bytes in In.Body instead.
  ex.Form = TFormReader::Create(connection, settings_.UploadTempDir, settings_.MaxFormFields, app_);
  return MHD_YES;
}

void THttpHost::TImpl::ReadBody(TExchange& ex, const char* data, std::size_t size) {
  // Counts the bytes that really arrive, whatever the headers announced, and goes on counting
  // after a failure.
  ex.BodyBytes += static_cast<std::int64_t>(size);
  if (ex.FailStatus) return;  // the rest is read and dropped; the answer goes at the end
  if (ex.BodyBytes > settings_.MaxBodySize) {
    ex.FailStatus = 413;
    ex.Form.reset();
    // The swap gives the memory back at once; clear() could keep the capacity until the exchange
    // ends.
    std::string().swap(ex.In.Body);
  } else if (ex.Form) {
    if (!ex.Form->Feed(data, size)) {
      // The status depends on the reader's flags, so it is taken before the reader is destroyed.
      // Destroying it also removes the files stored so far.
      ex.FailStatus = FormFailure(*ex.Form);
      ex.Form.reset();
    }
  } else {
    ex.In.Body.append(data, size);
  }
}

MHD_Result THttpHost::TImpl::EndRequest(TExchange& ex) {
  if (ex.FailStatus) return Answer(ex, ex.FailStatus);
  if (ex.Watch && !watch_->Busy(ex.Watch)) return MHD_NO;  // answered 408 meanwhile
  if (ex.Form) {
    // A failure found only at the end is answered here. Answer calls Busy a second time, which
    // succeeds because the phase is Busy already.
    if (!ex.Form->Finish(ex.In)) return Answer(ex, FormFailure(*ex.Form));
    ex.UploadFolder = ex.Form->ReleaseFolder();
    ex.Form.reset();
  }
  if (app_) UpdateStats(app_->ReadClientStats, ex.StartCounter);
  ex.Dispatched = true;
  {
    // Both are set before a worker can see the exchange. Otherwise a fast worker could lower
    // suspended_ before it was raised, or clear Running before it was set.
    std::lock_guard lock(flightLock_);
    ++suspended_;
    ex.Running = true;
  }
  // The suspension must come before Submit, since the worker's resume has to find the connection
  // suspended. After Submit the exchange is the worker's, and nothing here may touch it.
  MHD_suspend_connection(ex.Connection);
  Submit(&ex);
  return MHD_YES;
}

// Answers on the library's own thread, without a worker or a suspension. When the watch has closed
// the connection meanwhile, MHD_NO ends it without a second answer.
MHD_Result THttpHost::TImpl::Answer(TExchange& ex, int status) {
  if (ex.Watch && !watch_->Busy(ex.Watch)) return MHD_NO;
  TResponseMessage message = PlainMessage(status);
  auto* body = new TBody{std::move(message.Content), nullptr, message.Length};
  MHD_Response* response = NewResponse(body);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", "text/plain");
  // After a 404 the connection may serve further requests; the other host answers close it.
  if (status != 404) MHD_add_response_header(response, "Connection", "close");
  const MHD_Result queued = MHD_queue_response(ex.Connection, static_cast<unsigned>(status), response);
  // Gives up this function's reference only; a queued response lives on until the library has sent
  // it.
  MHD_destroy_response(response);
  return queued;
}

// ---- running ----

void THttpHost::TImpl::Submit(TExchange* ex) {
  {
    std::lock_guard lock(queueLock_);
    queue_.push_back(ex);
  }
  queueReady_.notify_one();
}

void THttpHost::TImpl::WorkerLoop() {
  for (;;) {
    TExchange* ex = nullptr;
    {
      std::unique_lock lock(queueLock_);
      queueReady_.wait(lock, [&] { return stopWorkers_ || !queue_.empty(); });
      // A worker leaves only when the queue is empty, so exchanges queued before the stop are
      // still run and their connections resumed.
      if (queue_.empty()) return;
      ex = queue_.front();
      queue_.pop_front();
    }
    Run(*ex);
    // Run leaves either a channel or a message. With a channel the head was transmitted by
    // StartStream and only the end of the body is missing; otherwise the whole answer goes out
    // now.
    if (ex->Channel)
      ex->Channel->Finish();
    else
      Transmit(*ex, std::move(*ex->Message));
    // The exchange goes now, or at the library's end of the request if that is still to come.
    std::lock_guard lock(flightLock_);
    // Done under the lock together with the test of Completed, so OnCompleted either finds Running
    // still set and leaves the exchange to this worker, or finds it cleared and deletes it.
    ex->Running = false;
    if (ex->Completed) delete ex;
  }
}

void THttpHost::TImpl::Run(TExchange& ex) {
  ex.Response.Deliver = [&ex](TResponseMessage message) {
    if (ex.Channel)
      PushBody(*ex.Channel, message);  // the head went out with the first direct write
    else
      ex.Message = std::move(message);
  };
  // An answer to HEAD carries no body, so direct writes get no writer that would start a stream.
  if (ex.In.Method != "HEAD")
    ex.Web.Writer = [this, &ex](std::string_view text) {
      if (!ex.Channel) StartStream(ex);
      ex.Channel->Push(text);
    };
  try {
    Ref<TXMLRequest> request = BuildXMLRequest(ex.In, ex.Action, settings_, app_, ex.Web, ex.Response);
    {
      // From here Stop can find the request and kill it if the drain time runs out.
      std::lock_guard lock(flightLock_);
      ex.Request = request;
      running_.insert(&ex);
    }
    try {
      dispatch_(request);
      if (!ex.Response.Sent) request->SendResponse();
      // A request that skipped sending (VOXA_SkipSendResponse) still gets its HTTP answer.
      if (!ex.Response.Sent) ex.Response.SendResponse();
    } catch (const std::exception& e) {
      Log(1, "Dispatch - Exception: " + std::string(e.what()));
    }
    // The web objects end with the exchange: copies of the request that live on (queued to run
    // later) no longer reach them.
    request->DetachWebExchange();
    {
      std::lock_guard lock(flightLock_);
      // Taken out under the lock that Stop holds while it kills, so Stop cannot pick up a request
      // that is being released.
      running_.erase(&ex);
      ex.Request = nullptr;
    }
  } catch (const std::exception& e) {
    Log(1, "Request - Exception: " + std::string(e.what()));
  }
  // The request is gone and has deleted its uploads; what it did not move goes with the folder,
  // before the client hears the end of the answer.
  RemoveUploadFolder(std::exchange(ex.UploadFolder, std::string()));
  // WorkerLoop dereferences Message when there is no channel, so one of the two must exist on
  // every way out, including a request that could not be built.
  if (!ex.Message && !ex.Channel) ex.Message = PlainMessage(500);
}

// Turns the answer into a stream at the first direct write. A message delivered earlier supplies
// the status, the headers and the first bytes of the body; otherwise the head is the default one
// with text/html.
void THttpHost::TImpl::StartStream(TExchange& ex) {
  TResponseMessage head;
  head.Headers.emplace_back("Content-Type", "text/html");
  if (ex.Message) head = std::move(*ex.Message);  // the response was sent before the first write
  ex.Message.reset();
  // The channel must exist before Transmit, which chooses a streamed response by it. Transmit must
  // come before the push, because only a resumed connection empties the channel: a body over 1 MiB
  // would otherwise block this worker.
  ex.Channel = std::make_shared<TStreamChannel>(ex.Connection);
  Transmit(ex, head);
  PushBody(*ex.Channel, head);
}

void THttpHost::TImpl::PushBody(TStreamChannel& channel, const TResponseMessage& message) {
  if (!message.Stream) {
    if (!message.Content.empty()) channel.Push(message.Content);
    return;
  }
  // A stream is passed on in blocks of 64 KiB to keep memory bounded: a Length of 150000 goes as
  // 65536, 65536 and 18928 bytes.
  std::string chunk(kBlockSize, '\0');
  message.Stream->SetPosition(0);
  for (std::int64_t left = message.Length; left > 0;) {
    const std::int64_t n = std::min<std::int64_t>(left, kBlockSize);
    message.Stream->ReadBuffer(chunk.data(), n);
    channel.Push(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    left -= n;
  }
}

void THttpHost::TImpl::Transmit(TExchange& ex, TResponseMessage message) {
  int status = message.StatusCode;
  // Only three-digit codes can stand in a status line. Any other value, such as 0, replaces the
  // whole message with a plain 500, so its headers and content are dropped too.
  if (status < 100 || status > 999) {
    Log(1, "Invalid status code " + std::to_string(status));
    message = PlainMessage(status = 500);
  }
  // A streamed response has no known length and sends its body through the channel. The other kind
  // takes over the content or stream of message, with a negative length counted as 0.
  MHD_Response* response =
      ex.Channel ? NewStreamResponse(ex.Channel)
                 : NewResponse(new TBody{std::move(message.Content), std::move(message.Stream), std::max<std::int64_t>(message.Length, 0)});
  if (response) {
    for (const auto& [name, value] : message.Headers)
      if (MHD_add_response_header(response, name.c_str(), value.c_str()) != MHD_YES)
        Log(2, "Header refused: " + name);
    // During a stop the client is told to close, so that the connection is not kept for another
    // request.
    if (draining_) MHD_add_response_header(response, "Connection", "close");
    ex.StreamCounter = GetPerformanceCounter();
    if (MHD_queue_response(ex.Connection, static_cast<unsigned>(status), response) != MHD_YES)
      Log(1, "The response could not be queued");
    MHD_destroy_response(response);
  }
  {
    // Stop may go on as soon as this reaches 0, yet it joins the workers before it stops the
    // library, so the resume below still comes in time.
    std::lock_guard lock(flightLock_);
    --suspended_;
    flightChanged_.notify_all();
  }
  // Reached even when no response could be made or queued; a connection left suspended could not
  // end.
  MHD_resume_connection(ex.Connection);
}

// ---- starting and stopping ----

void THttpHost::TImpl::Start() {
  if (daemon_) return;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string where = settings_.Address + ":" + std::to_string(settings_.Port);
  if (getaddrinfo(settings_.Address.c_str(), std::to_string(settings_.Port).c_str(), &hints, &found) != 0 || !found)
    throw Exception("Cannot resolve the listening address " + where);
  // Copied because the list from getaddrinfo is freed at once, while the options below point to
  // the address until the daemon has started.
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof address));
  freeaddrinfo(found);

  // poll, not epoll: stopping to listen while the library's thread polls races, with epoll, with
  // the library's own removal of the listening socket from its set, which it treats as fatal.
  unsigned flags = MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_SOCK_ADDR, 0, &address},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(settings_.MaxConnections), nullptr},
      // The library's own bound on the header block; the exact one is checked on arrival.
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(settings_.MaxHeaderSize * 2 + 16 * 1024), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(settings_.KeepAliveTimeoutSeconds), nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection), this},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnUri), this},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), this},
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&LogFromLibrary), nullptr},
  };
  // The pool option is given only for two threads or more; with one, the daemon's single internal
  // thread does the work.
  if (settings_.IOThreads > 1)
    options.push_back({MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(settings_.IOThreads), nullptr});
  if (!settings_.CertificateFile.empty()) {
    certificate_ = ReadAnsiStringFromFile(settings_.CertificateFile);
    // Without a key file the certificate file is read for the key as well, so one PEM file may
    // hold both.
    key_ = ReadAnsiStringFromFile(settings_.CertificateKeyFile.empty() ? settings_.CertificateFile : settings_.CertificateKeyFile);
    flags |= MHD_USE_TLS;
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, certificate_.data()});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key_.data()});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});

  // Created before the daemon, whose threads may call OnConnection, and through it the watch, as
  // soon as it starts.
  watch_ = std::make_unique<TConnectionWatch>(std::chrono::milliseconds(settings_.RequestTimeoutMs),
                                               std::chrono::seconds(settings_.KeepAliveTimeoutSeconds));
  // Requests may arrive before the daemon has been asked for its port, so the configured number
  // stands in until then. With port 0 the query below supplies the one really chosen.
  port_ = settings_.Port;
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &OnAccess, this, MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
  if (!daemon_) {
    watch_.reset();
    throw Exception("Cannot listen on " + where + (certificate_.empty() ? "" : " (or the certificate cannot be used)"));
  }
  if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)) port_ = info->port;
  // Requests that arrive before the workers exist wait in queue_; a worker tests the queue before
  // it sleeps, so none is missed.
  for (unsigned i = 0; i < settings_.Workers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  Log(3, "Listening on " + settings_.Address + ":" + std::to_string(port_.load()));
}

void THttpHost::TImpl::Stop() {
  // A second call does nothing, which lets the destructor call Stop after an explicit one. It also
  // returns at once when the host was not started.
  if (stopped_ || !daemon_) return;
  stopped_ = true;
  draining_ = true;
  // New connections are refused from now on; the library's threads may still use the listening
  // socket until the library stops, so it is closed only after that.
  const MHD_socket listening = MHD_quiesce_daemon(daemon_);
  if (listening != MHD_INVALID_SOCKET) ::shutdown(listening, SHUT_RDWR);
  {
    std::unique_lock lock(flightLock_);
    // Ends early when the last request completes. On a time-out the running requests are only told
    // to end: the second wait still lasts until each suspended connection has got its answer.
    if (!flightChanged_.wait_for(lock, std::chrono::milliseconds(settings_.DrainTimeoutMs), [&] { return inFlight_ == 0; })) {
      Log(2, "Stop - " + std::to_string(inFlight_) + " requests still running are killed");
      // flightLock_ is held here, so no worker can clear Request or leave running_ during the
      // loop.
      for (TExchange* ex : running_)
        if (ex->Request) ex->Request->Kill();
    }
    // A suspended connection must be resumed before the library stops.
    flightChanged_.wait(lock, [&] { return suspended_ == 0; });
  }
  {
    std::lock_guard lock(queueLock_);
    stopWorkers_ = true;
  }
  queueReady_.notify_all();
  // The workers end before the library does, because they still resume connections and queue
  // responses on it.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  if (listening != MHD_INVALID_SOCKET) ::close(listening);
  // The watch goes last: connections that are closed while the library stops are still reported to
  // OnConnection, which removes them from it.
  watch_.reset();
}

// ---- THttpHost ----

THttpHost::THttpHost(TXMLApplication* Application, THostSettings Settings, TDispatchRequest Dispatch)
    : impl_(std::make_unique<TImpl>(Application, std::move(Settings), std::move(Dispatch))) {}

// Stops the host while its implementation is still whole, since worker and library threads hold
// pointers to it.
THttpHost::~THttpHost() { impl_->Stop(); }

void THttpHost::Start() { impl_->Start(); }
std::uint16_t THttpHost::Port() const { return impl_->Port(); }
void THttpHost::Stop() { impl_->Stop(); }
int THttpHost::InFlight() const { return impl_->InFlight(); }

}  // namespace voxa
