// The request object: construction, destruction, copying, sub-requests, field access and the
// dispatch table of its script-visible interface.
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

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) || std::filesystem::is_symlink(path, ec);
}

}  // namespace

TXMLRequest::TXMLRequest(TWebRequest* WebRequest_, TWebResponse* WebResponse_)
    : CreationTime(Now()),
      WebRequest(WebRequest_),
      WebResponse(WebResponse_),
      Thread(std::this_thread::get_id()) {
  Context = MakeRef<TXMLContext>();
  Document = NewXMLCursor();
  RequestNo = RequestCounter.fetch_add(1) + 1;
  CreationTicks = GetPerformanceCounter();
  const std::int64_t frequency = CounterFrequency.load();
  if (frequency > 0) StartTime = static_cast<double>(NowTicks()) / static_cast<double>(frequency) / 3600 / 24;
  IsHead = WebRequest && UpperCase(WebRequest->Method) == "HEAD";
  RegisterRequest(this);
}

TXMLRequest::~TXMLRequest() {
  try {
    SaveProfilerDoc(false);
  } catch (const std::exception&) {
    // Asked not to raise; a destructor must not let it out in any case.
  }
  UnregisterRequest(this);
  SubRequests.reset();
  CallStack.Clear();
  DispatchedActions.Clear();
  Context.reset();
  SavedContexts.reset();
  Cookies.Clear();
  for (int i = 0; i < Files.GetCount(); ++i) {
    const std::string path = Files.GetValueFromIndex(i);
    if (path.empty() || BorrowedFiles.count(path) || !FileExists(path)) continue;
    DeleteFileChecked(path, false);
    if (LogInfoEnabled) WriteLog(Logger, nullptr, 3, "TXMLRequest", "Remainging file [" + path + "] deleted");
  }
  Files.Clear();
  if (ProfilerStats) {
    for (int i = 0; i < ProfilerStats->GetCount(); ++i) delete ProfilerStats->GetObject(i);
    ProfilerStats.reset();
  }
}

Ref<TXMLRequest> AcquireRequest(TXMLRequest* Request) {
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
  CallStack.Assign(Src->GetCallStack());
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
  WebRequest = Src->GetWebRequest();
  RequestNo = Src->GetRequestNo();
  WebResponse = Src->GetWebResponse();
  RemoteHost = Src->GetRemoteHost();
  RequestSession = Src->GetRequestSession();
  StartTime = Src->GetStartTime();
  if (auto* source = dynamic_cast<TXMLRequest*>(Src.get()))
    ContentStream = source->ContentStream;
  else
    OwnContentStream(Src->GetContentStream());
}

void TXMLRequest::OwnContentStream(std::shared_ptr<TStream> Stream) {
  ContentStream = std::make_shared<TContentStreamSlot>();
  ContentStream->Stream = std::move(Stream);
}

std::shared_ptr<TStream> TXMLRequest::TakeContentStream() {
  std::lock_guard lock(ContentStream->Lock);
  return std::move(ContentStream->Stream);
}

Ref<IXMLRequest2> TXMLRequest::AddSubRequest(const std::string& Action_) {
  if (!SubRequests) SubRequests = std::make_unique<TXMLRequestList>();
  Ref<IXMLRequest2> sub = MakeRef<TXMLRequest>(nullptr, nullptr);
  sub->Assign(Ref<IXMLRequest2>(this));
  sub->GetContext()->SetValues("Action", Action_);
  SubRequests->push_back(sub);
  return sub;
}

// --- field access ---

std::string TXMLRequest::GetCallStackText() {
  return SafeCall([&] { return CallStack.GetTextStr(); });
}

std::string TXMLRequest::GetCookie(const std::string& Name) {
  return SafeCall([&] { return Cookies.GetValue(Name); });
}

int TXMLRequest::GetFileCount() { return Files.GetCount(); }

std::string TXMLRequest::GetFileFieldName(int Index) {
  return SafeCall([&] {
    if (Index < 0 || Index >= Files.GetCount()) throw EStringListError("List index out of bounds (" + std::to_string(Index) + ")");
    return Files.GetName(Index);
  });
}

bool TXMLRequest::GetKilled() { return Killed.load(); }

Ref<IXMLContext> TXMLRequest::GetContext() { return Context; }

std::string TXMLRequest::GetErrorCode() { return ErrorCode; }

Ref<IXMLCursor> TXMLRequest::GetDocument() { return Document; }

Ref<IXMLCursor> TXMLRequest::GetRequestSession() { return RequestSession; }

void TXMLRequest::ClearFiles() { Files.Clear(); }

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

TXMLRequestList* TXMLRequest::GetSubRequests() { return SubRequests.get(); }

TWideStrings& TXMLRequest::GetFiles() { return Files; }

TWideStrings& TXMLRequest::GetHTTPFields() { return HTTPFields; }

Ref<IXMLContext> TXMLRequest::GetParams() { return Params; }

bool TXMLRequest::GetKilled2() { return Killed.load(); }

TWideStrings* TXMLRequest::GetLogErrors() { return LogErrors.get(); }

int TXMLRequest::GetMaxWaitingTime() { return MaxWaitingTime; }

bool TXMLRequest::GetProfiler() { return Profiler; }

std::string TXMLRequest::GetReasonString() { return WebResponse ? WebResponse->ReasonString() : std::string(); }

std::string TXMLRequest::GetRemoteHost() { return RemoteHost; }

TWebRequest* TXMLRequest::GetWebRequest() { return WebRequest; }

int TXMLRequest::GetRequestContentLength() { return RequestContentLength; }

int TXMLRequest::GetRequestContentRead() { return RequestContentRead; }

std::int32_t TXMLRequest::GetRequestNo() { return RequestNo; }

TWebResponse* TXMLRequest::GetWebResponse() { return WebResponse; }

int TXMLRequest::GetResponseContentLength() { return ResponseContentLength; }

bool TXMLRequest::GetIsHead() { return IsHead; }

TWideStrings& TXMLRequest::GetServiceStack() { return ServiceStack; }

std::int64_t TXMLRequest::GetCreationTicks() { return CreationTicks; }

TDateTime TXMLRequest::GetStartTime() { return StartTime; }

int TXMLRequest::GetStatusCode() { return WebResponse ? WebResponse->StatusCode : 0; }

std::string TXMLRequest::GetFieldByName(const std::string& Name) {
  return WebRequest ? WebRequest->GetFieldByName(Name) : std::string();
}

TThreadHandle TXMLRequest::GetThread() { return Thread; }

void TXMLRequest::SetAction(const std::string& Value) { Action = Value; }

void TXMLRequest::SetAsync(bool Value) { Async = Value; }

void TXMLRequest::SetQueueFileName(const std::string& Value) { QueueFileName = Value; }

void TXMLRequest::SetCookies(const TWideStrings& Value) {
  if (&Value != &Cookies) Cookies.Assign(Value);
}

void TXMLRequest::SetDebug(bool Value) {
  Debug = false;
  if (Params && Params->GetValues("VOXA_Debug") == "1") Debug = Value;
}

void TXMLRequest::SetProfiler(bool Value) {
  Profiler = false;
  if (!Params || Params->GetValues("VOXA_Profiler") != "1") return;
  Profiler = Value;
  if (!ProfilerStats) ProfilerStats = std::make_unique<TWideStrings>();
}

void TXMLRequest::SetWaitStartTicks(std::int64_t Value) { WaitStartTicks = Value; }

void TXMLRequest::SetHTTPFields(const TWideStrings& Value) {
  if (&Value != &HTTPFields) HTTPFields.Assign(Value);
}

void TXMLRequest::SetParams(const Ref<IXMLContext>& Value) { Params = Value; }

void TXMLRequest::SetMaxWaitingTime(int Value) { MaxWaitingTime = Value; }

void TXMLRequest::SetRemoteHost(const std::string& Value) { RemoteHost = Value; }

void TXMLRequest::SetRequestContentLength(int Value) { RequestContentLength = Value; }

void TXMLRequest::SetRequestContentRead(int Value) { RequestContentRead = Value; }

void TXMLRequest::SetRequestSession(const Ref<IXMLCursor>& Value) { RequestSession = Value; }

void TXMLRequest::SetStartTime(TDateTime Value) { StartTime = Value; }

void TXMLRequest::SetDocument(const Ref<IXMLCursor>& Value) { Document = Value; }

void TXMLRequest::SetThread(TThreadHandle Value) { Thread = Value; }

// --- the script-visible members ---

const DispatchTableBase& TXMLRequest::DispatchMembers() const {
  using R = TXMLRequest;
  using A = DispatchArgs;
  auto str = [](const A& a, std::size_t i) { return DispatchArg(a, i).AsString(); };
  auto num = [](const A& a, std::size_t i) { return DispatchArg(a, i).AsInteger(); };
  auto date = [](const A& a, std::size_t i) { return DispatchArg(a, i).AsDouble(); };
  auto dispatch = [](auto ref) { return Variant(Ref<IDispatch>(ref.get())); };
  static const auto table =
      DispatchTable<R>()
          .Method("SetCookie",
                  [=](R& r, A& a) {
                    r.SetCookie(str(a, 0), str(a, 1), str(a, 2), str(a, 3), date(a, 4));
                    return Variant();
                  })
          .Method("CheckSupervisor", [](R& r, A&) { r.CheckSupervisor(); return Variant(); })
          .Method("GetCallStackText", [](R& r, A&) { return Variant(r.GetCallStackText()); })
          .Method("GetCookie", [=](R& r, A& a) { return Variant(r.GetCookie(str(a, 0))); })
          .Method("GetLogItemsXML", [](R& r, A&) { return Variant(r.GetLogItemsXML()); })
          .Method("ReadFileContent", [=](R& r, A& a) { return Variant(r.ReadFileContent(num(a, 0))); })
          .Method("GetFileCount", [](R& r, A&) { return Variant(r.GetFileCount()); })
          .Method("GetFileFieldName", [=](R& r, A& a) { return Variant(r.GetFileFieldName(num(a, 0))); })
          .Method("InsertLogError", [=](R& r, A& a) { r.InsertLogError(str(a, 0)); return Variant(); })
          .Method("GetKilled", [](R& r, A&) { return Variant(r.GetKilled()); })
          .Method("Kill", [](R& r, A&) { r.Kill(); return Variant(); })
          .Method("LogError", [=](R& r, A& a) { r.LogError(str(a, 0)); return Variant(); })
          .Method("RestoreContext", [](R& r, A&) { r.RestoreContext(); return Variant(); })
          .Method("SaveContext", [](R& r, A&) { r.SaveContext(); return Variant(); })
          .Method("SendRedirect", [=](R& r, A& a) { r.SendRedirect(str(a, 0)); return Variant(); })
          .Method("SetContent", [=](R& r, A& a) { r.SetContent(str(a, 0)); return Variant(); })
          .Method("SetContentType", [=](R& r, A& a) { r.SetContentType(str(a, 0)); return Variant(); })
          .Method("SetPermanentCookie", [=](R& r, A& a) { r.SetPermanentCookie(str(a, 0), str(a, 1)); return Variant(); })
          .Method("SetCustomHeader", [=](R& r, A& a) { r.SetCustomHeader(str(a, 0), str(a, 1)); return Variant(); })
          .Method("SetDate", [=](R& r, A& a) { r.SetDate(date(a, 0)); return Variant(); })
          .Method("SetExpires", [=](R& r, A& a) { r.SetExpires(date(a, 0)); return Variant(); })
          .Method("SendResponse", [](R& r, A&) { r.SendResponse(); return Variant(); })
          .Method("PushCallStack", [=](R& r, A& a) { r.PushCallStack(str(a, 0)); return Variant(); })
          .Method("PopCallStack", [](R& r, A&) { r.PopCallStack(); return Variant(); })
          .Method("WriteString", [=](R& r, A& a) { r.WriteString(str(a, 0)); return Variant(); })
          .Method("GetContext", [=](R& r, A&) { return dispatch(r.GetContext()); })
          .Method("RaiseError", [=](R& r, A& a) { r.RaiseError(str(a, 0), str(a, 1)); return Variant(); })
          .Method("GetErrorCode", [](R& r, A&) { return Variant(r.GetErrorCode()); })
          .Method("ClearErrors", [](R& r, A&) { r.ClearErrors(); return Variant(); })
          .Method("GetDocument", [=](R& r, A&) { return dispatch(r.GetDocument()); })
          .Method("GetRequestSession", [=](R& r, A&) { return dispatch(r.GetRequestSession()); })
          .Method("MoveFileTo", [=](R& r, A& a) { r.MoveFileTo(num(a, 0), str(a, 1)); return Variant(); })
          .Method("ClearFiles", [](R& r, A&) { r.ClearFiles(); return Variant(); })
          .Method("SendFile",
                  [=](R& r, A& a) {
                    r.SendFile(str(a, 0), DispatchArg(a, 1).AsBoolean());
                    return Variant();
                  });
  return table;
}

}  // namespace voxa
