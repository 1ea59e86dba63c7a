// TXMLRequest: one web request on its way through the framework, from the moment the host
// builds it until the response has been sent. It holds the request context, the settings
// context, the incoming cookies, header fields and uploaded files, the error state, the kill
// flag, the call and service stacks, the debugger and profiler switches, the response under
// construction and the host's web request and response objects. It enters the live-request
// registry when built and leaves it when destroyed.
//
// The web objects belong to the host's HTTP exchange and end with it, while a copy of the
// request (Assign, sub-requests, a request queued to run later) may live on: a request and its
// copies share one link to them, which the host detaches when the exchange ends. Every use of
// them runs under that link's lock, so a detach waits for a use in progress, and a detached
// request behaves as one without web objects.
//
// The members are defined in:
//   XMLRequest.cpp            construction, destruction, Assign, sub-requests, field access
//   XMLRequestOperations.cpp  errors, kill flag, saved contexts, call stack, service nesting,
//                             uploaded files, cookies, supervisor check, response headers,
//                             elapsed time, redirect and direct writes
//   XMLRequestResponse.cpp    response sending and file streaming
//   XMLRequestXML.cpp         the XML form
//   XMLRequestDebug.cpp       the debugger and profiler
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "interfaces/IXMLRequest.h"

namespace voxa {

/// Number of requests constructed so far; each request takes the next value as its number.
inline std::atomic<std::int32_t> RequestCounter{0};
/// How many runs of one XML service may be active at once in one request.
inline std::atomic<std::int32_t> MaxServiceNesting{1};
/// SendResponse records itself on the call stack while this is on (the administration may switch it).
inline std::atomic<bool> StackTraceEnabled{true};

/// Adds an uploaded file to Files as FieldName=path: the client's file name (its last path
/// part only) confined to UploadDir. Returns the path. Raises for a name that cannot stay inside.
std::string AddUploadedFile(TWideStrings& Files, std::string_view FieldName, std::string_view UploadDir,
                            std::string_view ClientFileName);

/// The request object.
class TXMLRequest : public TAutoIntfObject<IXMLRequest2>, public ITraceRequest {
 public:
  /// A request for the host's web objects (either may be null); it registers itself last.
  TXMLRequest(TWebRequest* WebRequest, TWebResponse* WebResponse);
  ~TXMLRequest() override;
  TXMLRequest(const TXMLRequest&) = delete;
  TXMLRequest& operator=(const TXMLRequest&) = delete;

  // IXMLRequest2
  void Assign(const Ref<IXMLRequest2>& Src) override;
  void DebugDump(const Ref<IXMLInstruction>& Instruction, const std::string& Event, const Ref<IXMLCursor>& InputDoc,
                 const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLCursor>& InputCursor,
                 const Ref<IXMLCursor>& OutputCursor) override;
  void DebugAddStep(const std::string& ClassName, const std::string& Operation, const std::string& Name, bool Main,
                    const Ref<IXMLInstruction>& Instruction, const std::string& Event, const Ref<IXMLCursor>& InputDoc,
                    const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLCursor>& InputCursor,
                    const Ref<IXMLCursor>& OutputCursor) override;
  void DebugException(const std::string& Name, const std::string& Operation, const Ref<IXMLInstruction>& Instruction,
                      const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLCursor>& OutputCursor,
                      const std::string& Message) override;
  void DebugStep(const std::string& Name, const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLCursor>& OutputCursor) override;
  void DebugStack(const std::string& ClassName, const std::string& Operation, const std::string& Name, bool Main,
                  bool Summary) override;
  void DebugUnstack() override;
  Ref<IXMLRequest2> AddSubRequest(const std::string& Action) override;
  TWideStrings& GetDispatchedActions() override;
  void DoNothing() override;
  std::string GetAction() override;
  bool GetAsync() override;
  std::string GetQueueFileName() override;
  TWideStrings& GetCallStack() override;
  std::string GetContent() override;
  std::shared_ptr<TStream> GetContentStream() override;
  TXMLContextList* GetSavedContexts() override;
  TWideStrings& GetCookies() override;
  TDateTime GetCreationTime() override;
  std::string GetElapsedTime() override;
  bool GetDebug() override;
  std::int64_t GetWaitStartTicks() override;
  std::string GetErrorCode2() override;
  TXMLRequestList* GetSubRequests() override;
  TWideStrings& GetFiles() override;
  TWideStrings& GetHTTPFields() override;
  Ref<IXMLContext> GetParams() override;
  bool GetKilled2() override;
  TWideStrings* GetLogErrors() override;
  int GetMaxWaitingTime() override;
  bool GetProfiler() override;
  std::string GetReasonString() override;
  std::string GetRemoteHost() override;
  TWebRequest* GetWebRequest() override;
  int GetRequestContentLength() override;
  int GetRequestContentRead() override;
  std::int32_t GetRequestNo() override;
  TWebResponse* GetWebResponse() override;
  int GetResponseContentLength() override;
  bool GetIsHead() override;
  TWideStrings& GetServiceStack() override;
  std::int64_t GetCreationTicks() override;
  TDateTime GetStartTime() override;
  int GetStatusCode() override;
  std::string GetFieldByName(const std::string& Name) override;
  TThreadHandle GetThread() override;
  void InternalLoadFromXML(const Ref<IXMLCursor>& Cursor) override;
  void InternalSaveToXML(const Ref<IXMLCursor>& Cursor) override;
  void LoadFromXMLFile(const std::string& FileName) override;
  void SaveToXMLFile(const std::string& FileName) override;
  void SetAction(const std::string& Value) override;
  void SetAsync(bool Value) override;
  void SetQueueFileName(const std::string& Value) override;
  void SetCookies(const TWideStrings& Value) override;
  void SetDebug(bool Value) override;
  void SetProfiler(bool Value) override;
  void SetWaitStartTicks(std::int64_t Value) override;
  void SetHTTPFields(const TWideStrings& Value) override;
  void SetParams(const Ref<IXMLContext>& Value) override;
  void SetMaxWaitingTime(int Value) override;
  void SetReasonString(const std::string& Value) override;
  void SetRemoteHost(const std::string& Value) override;
  void SetRequestContentLength(int Value) override;
  void SetRequestContentRead(int Value) override;
  void SetRequestSession(const Ref<IXMLCursor>& Value) override;
  void SetStartTime(TDateTime Value) override;
  void SetStatusCode(int Value) override;
  void SetDocument(const Ref<IXMLCursor>& Value) override;
  void SetThread(TThreadHandle Value) override;
  void StackXMLService(const std::string& Name) override;
  void UnstackXMLService(const std::string& Name) override;
  void CheckKilled(const std::string& Message) override;
  bool GetLocal() override { return Local; }
  void SetLocal(bool Value) override { Local = Value; }

  /// The host's HTTP exchange ended: this request and every copy sharing its web objects go on
  /// without them. Waits while another thread is using them.
  void DetachWebExchange();
  /// Holds the web objects in place: GetWebRequest and GetWebResponse stay valid while it lives.
  std::unique_lock<std::recursive_mutex> LockWebExchange() const;

  // ITraceRequest (GetRequestNo is IXMLRequest2's); the same context as IXMLRequest.GetContext.
  Ref<IXMLContext> GetContext() override;

  /// Writes the profiler statistics into the debug document and saves it (profiler mode only).
  void SaveProfilerDoc(bool RaiseErrors);

 protected:
  // IXMLRequest
  void SetCookieImpl(const std::string& Name, const std::string& Value, const std::string& Domain,
                     const std::string& Path, TDateTime Expires) override;
  void CheckSupervisorImpl() override;
  std::string GetCallStackTextImpl() override;
  std::string GetCookieImpl(const std::string& Name) override;
  std::string GetLogItemsXMLImpl() override;
  std::string ReadFileContentImpl(int Index) override;
  int GetFileCountImpl() override;
  std::string GetFileFieldNameImpl(int Index) override;
  void InsertLogErrorImpl(const std::string& Message) override;
  bool GetKilledImpl() override;
  void KillImpl() override;
  void LogErrorImpl(const std::string& Message) override;
  void RestoreContextImpl() override;
  void SaveContextImpl() override;
  void SendRedirectImpl(const std::string& URL) override;
  void SetContentImpl(const std::string& Text) override;
  void SetContentStreamImpl(std::shared_ptr<TStream> Stream) override;
  void SetContentTypeImpl(const std::string& Text) override;
  void SetPermanentCookieImpl(const std::string& Name, const std::string& Value) override;
  void SetCustomHeaderImpl(const std::string& Name, const std::string& Value) override;
  void SetDateImpl(TDateTime Value) override;
  void SetExpiresImpl(TDateTime Value) override;
  void SendResponseImpl() override;
  void PushCallStackImpl(const std::string& Name) override;
  void PopCallStackImpl() override;
  void WriteStringImpl(const std::string& Text) override;
  Ref<IXMLContext> GetContextImpl() override;
  void RaiseErrorImpl(const std::string& Code, const std::string& Message) override;
  std::string GetErrorCodeImpl() override;
  void ClearErrorsImpl() override;
  Ref<IXMLCursor> GetDocumentImpl() override;
  Ref<IXMLCursor> GetRequestSessionImpl() override;
  void MoveFileToImpl(int Index, const std::string& FileName) override;
  void ClearFilesImpl() override;
  void SendFileImpl(const std::string& FileName, bool Immediately) override;
  // IXMLRequest2
  void SetLastModifiedImpl(TDateTime Value) override;

 private:
  // The host's web objects, shared by a request and its copies; null once detached.
  struct TWebExchange {
    std::recursive_mutex Lock;
    TWebRequest* Request = nullptr;
    TWebResponse* Response = nullptr;
  };
  // The web objects under their lock, held while this lives.
  struct TWebUse {
    std::unique_lock<std::recursive_mutex> Lock;
    TWebRequest* Request;
    TWebResponse* Response;
  };
  TWebUse UseWeb() const;
  // The response side is off for asynchronous requests and for requests without a response.
  bool NoResponse(const TWebUse& Web) const noexcept { return Async || !Web.Response; }
  // The trace line writer of this request.
  void Trace(int Level, std::string_view Source, std::string_view Message);
  // RaiseError's work for the internal callers: they raise the general exception unchanged.
  [[noreturn]] void RecordAndRaise(const std::string& Code, const std::string& Message);
  // Adds a response cookie; an Expires of 0 makes a session cookie.
  void AddResponseCookie(const std::string& Name, const std::string& Value, const std::string& Domain,
                         const std::string& Path, TDateTime Expires);
  // The value of Name in the context's own store (what the client sent); no parent answers.
  std::string OwnContextValue(const std::string& Name);
  // A value of the settings context as the server configured it; empty without settings.
  std::string SettingValue(const std::string& Name);
  // Makes Stream this request's own content stream (no longer shared with a copy).
  void OwnContentStream(std::shared_ptr<TStream> Stream);
  // Takes the content stream out of the slot it may share with copies: only one request sends it.
  std::shared_ptr<TStream> TakeContentStream();

  std::string Action;
  bool Async = false;
  bool Local = false;
  std::string QueueFileName;
  TWideStrings CallStack;
  TWideStrings DispatchedActions;
  std::string Content;
  Ref<IXMLContext3> Context;
  std::unique_ptr<TXMLContextList> SavedContexts;
  TWideStrings Cookies;
  TDateTime CreationTime = 0;
  bool Debug = false;
  std::int64_t WaitStartTicks = 0;
  std::string EntryContext;
  std::string ErrorCode;
  std::unique_ptr<TXMLRequestList> SubRequests;
  std::string PendingFile;
  TWideStrings Files;
  TWideStrings HTTPFields;
  std::atomic<bool> Killed{false};
  Ref<IXMLContext> Params;
  std::unique_ptr<TWideStrings> LogErrors;
  int MaxWaitingTime = 2000;
  Ref<IXMLCursor> Document;
  bool Profiler = false;
  // Profiler statistics by stack-item ID; each item's object is a TStats the list owns.
  std::unique_ptr<TWideStrings> ProfilerStats;
  std::shared_ptr<TWebExchange> Web = std::make_shared<TWebExchange>();
  int RequestContentLength = 0;
  int RequestContentRead = 0;
  std::int32_t RequestNo = 0;
  int ResponseContentLength = 0;
  std::string RemoteHost;
  Ref<IXMLCursor> RequestSession;
  bool IsHead = false;
  TWideStrings ServiceCounts;
  TWideStrings ServiceStack;
  std::int64_t CreationTicks = 0;
  TDateTime StartTime = 0;
  // A request and its copies made by Assign share one slot: whichever sends the stream takes it.
  struct TContentStreamSlot {
    std::mutex Lock;
    std::shared_ptr<TStream> Stream;
  };
  std::shared_ptr<TContentStreamSlot> ContentStream = std::make_shared<TContentStreamSlot>();
  TThreadHandle Thread;
  // Uploaded files listed because Assign copied another request's list: that request owns them.
  std::set<std::string> BorrowedFiles;
};

/// Called while holding RequestListLock(): a reference to a listed request, or null when the
/// request's last reference is already gone and it is being destroyed.
Ref<TXMLRequest> AcquireRequest(TXMLRequest* Request);

}  // namespace voxa
