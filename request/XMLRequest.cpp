// The request object: construction, destruction, copying, sub-requests and field access.
#include "request/XMLRequest.h"

#include <filesystem>
#include <system_error>

#include "foundation/FileUtils.h"
#include "foundation/Stats.h"
#include "foundation/XMLContext.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/SysUtils.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/RequestList.h"

namespace voxa {

namespace {

// Holds the state of one request and manages its lifetime, from entry in the live-request registry
// to deletion of its remaining uploaded files. Assign copies another request, and AddSubRequest
// uses it to derive children that share the parent's web exchange and content stream. The web
// request and response are reached through a shared, locked exchange that can be detached while
// request objects live on. Most of the remaining methods are plain field access without a lock.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) || std::filesystem::is_symlink(path, ec);
}

}  // namespace

TXMLRequest::TXMLRequest(TWebRequest* WebRequest_, TWebResponse* WebResponse_)
    : CreationTime(Now()), Thread(std::this_thread::get_id()) {
  Web->Request = WebRequest_;
  Web->Response = WebResponse_;
  Context = MakeRef<TXMLContext>();
  Document = NewXMLCursor();
  // fetch_add returns the old value, so a counter at 41 gives this request number 42.
  RequestNo = RequestCounter.fetch_add(1) + 1;
  CreationTicks = GetPerformanceCounter();
  const std::int64_t frequency = CounterFrequency.load();
  // Ticks become seconds, then days: at 10,000,000 ticks per second, 864,000,000,000 ticks are
  // 86,400 seconds, or 1.0. Without a positive frequency the division is skipped.
  if (frequency > 0) StartTime = static_cast<double>(NowTicks()) / static_cast<double>(frequency) / 3600 / 24;
  // Recorded now, so the answer is still there after the web exchange is detached.
  IsHead = WebRequest_ && UpperCase(WebRequest_->Method) == "HEAD";
  // Comes last, because other threads can find the request as soon as it is listed.
  RegisterRequest(this);
}

TXMLRequest::~TXMLRequest() {
  try {
    // Runs while the request's fields are still filled, before anything is released.
    SaveProfilerDoc(false);
  } catch (const std::exception&) {
    // Asked not to raise; a destructor must not let it out in any case.
  }
  // Leaves the registry before the fields are torn down. This waits for a thread that is walking
  // the list under its lock, so the pointers that thread sees stay valid until it lets go.
  UnregisterRequest(this);
  SubRequests.reset();
  CallStack.Clear();
  DispatchedActions.Clear();
  Context.reset();
  SavedContexts.reset();
  Cookies.Clear();
  for (int i = 0; i < Files.GetCount(); ++i) {
    const std::string path = Files.GetValueFromIndex(i);
    // Skips entries without a path, files that another request must delete, and files that are
    // already gone.
    if (path.empty() || BorrowedFiles.count(path) || !FileExists(path)) continue;
    DeleteFileChecked(path, false);
    if (LogInfoEnabled) WriteLog(Logger, nullptr, 3, "TXMLRequest", "Remainging file [" + path + "] deleted");
  }
  Files.Clear();
  if (ProfilerStats) {
    // The list holds plain pointers to its objects, so they are deleted one by one before the list
    // itself goes.
    for (int i = 0; i < ProfilerStats->GetCount(); ++i) delete ProfilerStats->GetObject(i);
    ProfilerStats.reset();
  }
}

Ref<TXMLRequest> AcquireRequest(TXMLRequest* Request) {
  // The object must not have been destroyed yet, which a caller ensures by holding
  // RequestListLock() while taking the pointer from the list. When TryAddRef refuses, the result
  // is null and the caller has to skip the request.
  if (!Request || !Request->TryAddRef()) return nullptr;
  Ref<TXMLRequest> ref(Request);
  Request->Release();  // the reference TryAddRef took; `ref` holds its own
  return ref;
}

void TXMLRequest::Trace(int Level, std::string_view Source, std::string_view Message) {
  WriteLog(Logger, this, Level, Source, Message);
}

// --- copying and sub-requests ---

void TXMLRequest::Assign(const Ref<IXMLRequest2>& Src) {
  // Copying a request onto itself would empty its lists and context first.
  if (!Src || Src.get() == static_cast<IXMLRequest2*>(this)) return;
  Action = Src->GetAction();
  Async = Src->GetAsync();
  Local = Src->GetLocal();
  CallStack.Assign(Src->GetCallStack());
  // The copy keeps a context object of its own, so AddSubRequest can set a value in it; Params,
  // Document and RequestSession below are shared references.
  Context->Assign(Src->GetContext());
  if (TXMLContextList* saved = Src->GetSavedContexts()) {
    if (!SavedContexts) SavedContexts = std::make_unique<TXMLContextList>();
    *SavedContexts = *saved;
  } else if (SavedContexts) {
    SavedContexts->clear();
  }
  Cookies.Assign(Src->GetCookies());
  ErrorCode = Src->GetErrorCode2();
  Files.Assign(Src->GetFiles());
  // The request that received the uploads deletes them; this copy only lists them.
  BorrowedFiles.clear();
  // The destructor looks paths up in this set and leaves those files on disk.
  for (int i = 0; i < Files.GetCount(); ++i) BorrowedFiles.insert(Files.GetValueFromIndex(i));
  HTTPFields.Assign(Src->GetHTTPFields());
  Params = Src->GetParams();
  Killed = Src->GetKilled2();
  if (TWideStrings* errors = Src->GetLogErrors()) {
    if (!LogErrors) LogErrors = std::make_unique<TWideStrings>();
    LogErrors->Assign(*errors);
  } else if (LogErrors) {
    LogErrors->Clear();
  }
  MaxWaitingTime = Src->GetMaxWaitingTime();
  Document = Src->GetDocument();
  // Replaces the number drawn in the constructor, so a sub-request reports the same number as its
  // parent.
  RequestNo = Src->GetRequestNo();
  RemoteHost = Src->GetRemoteHost();
  RequestSession = Src->GetRequestSession();
  StartTime = Src->GetStartTime();
  // Between two TXMLRequest objects the slot itself is shared: once either takes the content
  // stream, it is gone for both. Any other implementation gets a separate slot and exchange filled
  // with its current pointers, which a later detach on the source does not clear.
  if (auto* source = dynamic_cast<TXMLRequest*>(Src.get())) {
    ContentStream = source->ContentStream;
    Web = source->Web;  // detached together with the source
  } else {
    OwnContentStream(Src->GetContentStream());
    Web = std::make_shared<TWebExchange>();
    Web->Request = Src->GetWebRequest();
    Web->Response = Src->GetWebResponse();
  }
}

// The lock travels with the two pointers, so they cannot be detached while the returned object
// lives. Either pointer may be null.
TXMLRequest::TWebUse TXMLRequest::UseWeb() const {
  std::unique_lock lock(Web->Lock);
  return {std::move(lock), Web->Request, Web->Response};
}

// The mutex is recursive, so a thread holding this lock can still call GetStatusCode and the other
// methods that lock the exchange themselves.
std::unique_lock<std::recursive_mutex> TXMLRequest::LockWebExchange() const { return std::unique_lock(Web->Lock); }

// Waits for current users of the exchange, then clears it for all requests that share it.
// Afterwards GetStatusCode returns 0, and GetReasonString and GetFieldByName return empty strings.
void TXMLRequest::DetachWebExchange() {
  std::lock_guard lock(Web->Lock);
  Web->Request = nullptr;
  Web->Response = nullptr;
}

void TXMLRequest::OwnContentStream(std::shared_ptr<TStream> Stream) {
  // A new slot is made instead of refilling the old one, which other requests may share.
  ContentStream = std::make_shared<TContentStreamSlot>();
  ContentStream->Stream = std::move(Stream);
}

std::shared_ptr<TStream> TXMLRequest::TakeContentStream() {
  std::lock_guard lock(ContentStream->Lock);
  // Moving empties the slot, so a second call returns null; GetContentStream leaves the stream in
  // place.
  return std::move(ContentStream->Stream);
}

Ref<IXMLRequest2> TXMLRequest::AddSubRequest(const std::string& Action_) {
  if (!SubRequests) SubRequests = std::make_unique<TXMLRequestList>();
  // The null web pointers are only temporary, since Assign puts the parent's exchange in their
  // place. The constructor also enters the sub-request in the live-request registry.
  Ref<IXMLRequest2> sub = MakeRef<TXMLRequest>(nullptr, nullptr);
  sub->Assign(Ref<IXMLRequest2>(this));
  // Only the context value changes; the Action field keeps what Assign copied from the parent.
  sub->GetContext()->SetValues("Action", Action_);
  SubRequests->push_back(sub);
  return sub;
}

// --- field access ---

std::string TXMLRequest::GetCallStackTextImpl() { return CallStack.GetTextStr(); }

std::string TXMLRequest::GetCookieImpl(const std::string& Name) { return Cookies.GetValue(Name); }

int TXMLRequest::GetFileCountImpl() { return Files.GetCount(); }

std::string TXMLRequest::GetFileFieldNameImpl(int Index) {
  // Valid indexes run from 0 to the count less one: with three files, 3 and -1 both raise.
  if (Index < 0 || Index >= Files.GetCount()) throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
  return Files.GetName(Index);
}

bool TXMLRequest::GetKilledImpl() { return Killed.load(); }

Ref<IXMLContext> TXMLRequest::GetContextImpl() { return Context; }

Ref<IXMLContext> TXMLRequest::GetContext() { return Context; }

std::string TXMLRequest::GetErrorCodeImpl() { return ErrorCode; }

Ref<IXMLCursor> TXMLRequest::GetDocumentImpl() { return Document; }

Ref<IXMLCursor> TXMLRequest::GetRequestSessionImpl() { return RequestSession; }

// Deletes nothing on disk, and the destructor no longer finds these files to delete.
void TXMLRequest::ClearFilesImpl() { Files.Clear(); }

TWideStrings& TXMLRequest::GetDispatchedActions() { return DispatchedActions; }

void TXMLRequest::DoNothing() {}

std::string TXMLRequest::GetAction() { return Action; }

bool TXMLRequest::GetAsync() { return Async; }

std::string TXMLRequest::GetQueueFileName() { return QueueFileName; }

TWideStrings& TXMLRequest::GetCallStack() { return CallStack; }

std::string TXMLRequest::GetContent() { return Content; }

std::shared_ptr<TStream> TXMLRequest::GetContentStream() {
  std::lock_guard lock(ContentStream->Lock);
  return ContentStream->Stream;
}

TXMLContextList* TXMLRequest::GetSavedContexts() { return SavedContexts.get(); }

TWideStrings& TXMLRequest::GetCookies() { return Cookies; }

TDateTime TXMLRequest::GetCreationTime() { return CreationTime; }

bool TXMLRequest::GetDebug() { return Debug; }

std::int64_t TXMLRequest::GetWaitStartTicks() { return WaitStartTicks; }

std::string TXMLRequest::GetErrorCode2() { return ErrorCode; }

// Null until the first AddSubRequest.
TXMLRequestList* TXMLRequest::GetSubRequests() { return SubRequests.get(); }

TWideStrings& TXMLRequest::GetFiles() { return Files; }

TWideStrings& TXMLRequest::GetHTTPFields() { return HTTPFields; }

Ref<IXMLContext> TXMLRequest::GetParams() { return Params; }

bool TXMLRequest::GetKilled2() { return Killed.load(); }

TWideStrings* TXMLRequest::GetLogErrors() { return LogErrors.get(); }

int TXMLRequest::GetMaxWaitingTime() { return MaxWaitingTime; }

bool TXMLRequest::GetProfiler() { return Profiler; }

std::string TXMLRequest::GetReasonString() {
  const TWebUse web = UseWeb();
  return web.Response ? web.Response->ReasonString() : std::string();
}

std::string TXMLRequest::GetRemoteHost() { return RemoteHost; }

// The lock taken here ends with the call, so a caller that goes on to use the pointer holds
// LockWebExchange() around both steps.
TWebRequest* TXMLRequest::GetWebRequest() { return UseWeb().Request; }

int TXMLRequest::GetRequestContentLength() { return RequestContentLength; }

int TXMLRequest::GetRequestContentRead() { return RequestContentRead; }

std::int32_t TXMLRequest::GetRequestNo() { return RequestNo; }

TWebResponse* TXMLRequest::GetWebResponse() { return UseWeb().Response; }

int TXMLRequest::GetResponseContentLength() { return ResponseContentLength; }

bool TXMLRequest::GetIsHead() { return IsHead; }

TWideStrings& TXMLRequest::GetServiceStack() { return ServiceStack; }

std::int64_t TXMLRequest::GetCreationTicks() { return CreationTicks; }

TDateTime TXMLRequest::GetStartTime() { return StartTime; }

int TXMLRequest::GetStatusCode() {
  const TWebUse web = UseWeb();
  return web.Response ? web.Response->StatusCode : 0;
}

std::string TXMLRequest::GetFieldByName(const std::string& Name) {
  const TWebUse web = UseWeb();
  return web.Request ? web.Request->GetFieldByName(Name) : std::string();
}

TThreadHandle TXMLRequest::GetThread() { return Thread; }

void TXMLRequest::SetAction(const std::string& Value) { Action = Value; }

void TXMLRequest::SetAsync(bool Value) { Async = Value; }

void TXMLRequest::SetQueueFileName(const std::string& Value) { QueueFileName = Value; }

void TXMLRequest::SetCookies(const TWideStrings& Value) {
  // Passing in the list that GetCookies() returned changes nothing.
  if (&Value != &Cookies) Cookies.Assign(Value);
}

void TXMLRequest::SetDebug(bool Value) {
  Debug = false;
  // Debugging needs both the setting "1" and a true Value. Params must be set before this call,
  // otherwise the flag stays false.
  if (Params && Params->GetValues("VOXA_Debug") == "1") Debug = Value;
}

void TXMLRequest::SetProfiler(bool Value) {
  Profiler = false;
  if (!Params || Params->GetValues("VOXA_Profiler") != "1") return;
  Profiler = Value;
  // Created whenever the setting permits profiling, even for a false Value. A list that already
  // exists is kept with its entries.
  if (!ProfilerStats) ProfilerStats = std::make_unique<TWideStrings>();
}

void TXMLRequest::SetWaitStartTicks(std::int64_t Value) { WaitStartTicks = Value; }

void TXMLRequest::SetHTTPFields(const TWideStrings& Value) {
  if (&Value != &HTTPFields) HTTPFields.Assign(Value);
}

// Call before SetDebug and SetProfiler, which read their permission from here once and do not look
// again when the settings change.
void TXMLRequest::SetParams(const Ref<IXMLContext>& Value) { Params = Value; }

void TXMLRequest::SetMaxWaitingTime(int Value) { MaxWaitingTime = Value; }

void TXMLRequest::SetRemoteHost(const std::string& Value) { RemoteHost = Value; }

void TXMLRequest::SetRequestContentLength(int Value) { RequestContentLength = Value; }

void TXMLRequest::SetRequestContentRead(int Value) { RequestContentRead = Value; }

void TXMLRequest::SetRequestSession(const Ref<IXMLCursor>& Value) { RequestSession = Value; }

void TXMLRequest::SetStartTime(TDateTime Value) { StartTime = Value; }

void TXMLRequest::SetDocument(const Ref<IXMLCursor>& Value) { Document = Value; }

void TXMLRequest::SetThread(TThreadHandle Value) { Thread = Value; }

}  // namespace voxa
