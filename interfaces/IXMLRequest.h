// The request interfaces: IXMLRequest (script-visible: an exception leaves each member as
// EOleException carrying the message) and IXMLRequest2 (called directly: fields, sub-requests,
// the debugger, the XML form and service nesting; raises unchanged, except SetLastModified,
// which follows the script-visible rule). Thread safety: a request serves the thread that runs
// it; only Kill, GetKilled and CheckKilled may be called from any thread. Contexts, cursors and
// sub-requests come as shared references; lists and pointers are the request's, valid while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLInstruction.h"
#include "platform/Dispatch.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

class TStream;
class TWebRequest;
class TWebResponse;
class TWideStrings;
class IXMLRequest2;

/// GUIDs kept as named constants only.
inline constexpr const char* IID_IXMLRequest = "{18537E07-2B5A-11D5-88C0-0060087D03E0}";
inline constexpr const char* IID_IXMLRequest2 = "{4202FC25-C5A6-4876-A669-D1C3011B6884}";

/// The stack of saved context copies.
using TXMLContextList = std::vector<Ref<IXMLContext2>>;
/// The sub-requests of a request.
using TXMLRequestList = std::vector<Ref<IXMLRequest2>>;
/// The thread a request was built on.
using TThreadHandle = std::thread::id;

/// One web request on its way through the framework (script-visible).
class IXMLRequest : public virtual IDispatch {
 public:
  /// Adds a response cookie; an Expires of 0 makes a session cookie.
  VOXA_SCRIPT_MEMBER(void, SetCookie, (const std::string&, Name), (const std::string&, Value),
                     (const std::string&, Domain), (const std::string&, Path), (TDateTime, Expires));
  /// Raises "VOXA_ADM_AUTHENTIFICATION_REQUIRED" unless the request carries the configured supervisor.
  VOXA_SCRIPT_MEMBER(void, CheckSupervisor);
  /// The call stack, each entry followed by CR LF.
  VOXA_SCRIPT_MEMBER(std::string, GetCallStackText);
  /// The value of incoming cookie Name; empty when absent.
  VOXA_SCRIPT_MEMBER(std::string, GetCookie, (const std::string&, Name));
  /// The error list as XML text.
  VOXA_SCRIPT_MEMBER(std::string, GetLogItemsXML);
  /// The text of uploaded file Index.
  VOXA_SCRIPT_MEMBER(std::string, ReadFileContent, (int, Index));
  /// The number of uploaded files.
  VOXA_SCRIPT_MEMBER(int, GetFileCount);
  /// The form field of uploaded file Index.
  VOXA_SCRIPT_MEMBER(std::string, GetFileFieldName, (int, Index));
  /// Inserts Message at the top of the error list.
  VOXA_SCRIPT_MEMBER(void, InsertLogError, (const std::string&, Message));
  /// The kill flag.
  VOXA_SCRIPT_MEMBER(bool, GetKilled);
  /// Sets the kill flag; safe from any thread.
  VOXA_SCRIPT_MEMBER(void, Kill);
  /// Appends Message to the error list.
  VOXA_SCRIPT_MEMBER(void, LogError, (const std::string&, Message));
  /// Pops the last saved context copy back into the context.
  VOXA_SCRIPT_MEMBER(void, RestoreContext);
  /// Pushes a copy of the context's own entries.
  VOXA_SCRIPT_MEMBER(void, SaveContext);
  /// Redirects the response to URL.
  VOXA_SCRIPT_MEMBER(void, SendRedirect, (const std::string&, URL));
  /// Sets the response content.
  VOXA_SCRIPT_MEMBER(void, SetContent, (const std::string&, Text));
  /// Sets the stream the response sends; the request keeps it only when it has a response to send.
  VOXA_SCRIPT_MEMBER(void, SetContentStream, (std::shared_ptr<TStream>, Stream));
  /// Sets the response content type.
  VOXA_SCRIPT_MEMBER(void, SetContentType, (const std::string&, Text));
  /// Adds a cookie that lasts 1000 days, under the configured cookie path.
  VOXA_SCRIPT_MEMBER(void, SetPermanentCookie, (const std::string&, Name), (const std::string&, Value));
  /// Sets a response header, replacing an earlier value of that name.
  VOXA_SCRIPT_MEMBER(void, SetCustomHeader, (const std::string&, Name), (const std::string&, Value));
  /// Sets the response Date.
  VOXA_SCRIPT_MEMBER(void, SetDate, (TDateTime, Value));
  /// Sets the response Expires.
  VOXA_SCRIPT_MEMBER(void, SetExpires, (TDateTime, Value));
  /// Sends the response.
  VOXA_SCRIPT_MEMBER(void, SendResponse);
  /// Appends Name to the call stack.
  VOXA_SCRIPT_MEMBER(void, PushCallStack, (const std::string&, Name));
  /// Removes the last call-stack entry.
  VOXA_SCRIPT_MEMBER(void, PopCallStack);
  /// Writes Text straight to the client.
  VOXA_SCRIPT_MEMBER(void, WriteString, (const std::string&, Text));
  /// The request context.
  VOXA_SCRIPT_MEMBER(Ref<IXMLContext>, GetContext);
  /// Records Code and Message, then raises an exception whose message is Code.
  VOXA_SCRIPT_MEMBER(void, RaiseError, (const std::string&, Code), (const std::string&, Message));
  /// The code of the last RaiseError.
  VOXA_SCRIPT_MEMBER(std::string, GetErrorCode);
  /// Clears the error code and the error list.
  VOXA_SCRIPT_MEMBER(void, ClearErrors);
  /// The request document.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, GetDocument);
  /// The per-request session document (none until set).
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, GetRequestSession);
  /// Moves uploaded file Index to FileName.
  VOXA_SCRIPT_MEMBER(void, MoveFileTo, (int, Index), (const std::string&, FileName));
  /// Empties the uploaded-file list without deleting any file.
  VOXA_SCRIPT_MEMBER(void, ClearFiles);
  /// Streams a file as the response (at once into memory when Immediately).
  VOXA_SCRIPT_MEMBER(void, SendFile, (const std::string&, FileName), (bool, Immediately));

  /// The members scripts reach by name (IXMLRequest2 adds none).
  static const DispatchTable& ScriptMembers();
};

/// The directly-called extension of IXMLRequest.
class IXMLRequest2 : public IXMLRequest {
 public:
  /// Copies another request's state (nothing for none).
  virtual void Assign(const Ref<IXMLRequest2>& Src) = 0;
  /// Records a debugger step with the instruction and the documents.
  virtual void DebugDump(const Ref<IXMLInstruction>& Instruction, const std::string& Event,
                         const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                         const Ref<IXMLCursor>& InputCursor, const Ref<IXMLCursor>& OutputCursor) = 0;
  /// Records a debugger step inside a stack item of its own.
  virtual void DebugAddStep(const std::string& ClassName, const std::string& Operation, const std::string& Name,
                            bool Main, const Ref<IXMLInstruction>& Instruction, const std::string& Event,
                            const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                            const Ref<IXMLCursor>& InputCursor, const Ref<IXMLCursor>& OutputCursor) = 0;
  /// Records the request's first exception.
  virtual void DebugException(const std::string& Name, const std::string& Operation,
                              const Ref<IXMLInstruction>& Instruction, const Ref<IXMLCursor>& OutputDoc,
                              const Ref<IXMLCursor>& OutputCursor, const std::string& Message) = 0;
  /// Records a named debugger step with the output document.
  virtual void DebugStep(const std::string& Name, const Ref<IXMLCursor>& OutputDoc,
                         const Ref<IXMLCursor>& OutputCursor) = 0;
  /// Opens a debugger stack item.
  virtual void DebugStack(const std::string& ClassName, const std::string& Operation, const std::string& Name,
                          bool Main, bool Summary) = 0;
  /// Closes the current debugger stack item.
  virtual void DebugUnstack() = 0;
  /// A new sub-request for Action that shares this request's number, web objects and documents.
  virtual Ref<IXMLRequest2> AddSubRequest(const std::string& Action) = 0;
  /// The actions already dispatched in this request.
  virtual TWideStrings& GetDispatchedActions() = 0;
  /// Has no effect.
  virtual void DoNothing() = 0;
  virtual std::string GetAction() = 0;
  virtual bool GetAsync() = 0;
  virtual std::string GetQueueFileName() = 0;
  virtual TWideStrings& GetCallStack() = 0;
  /// The last text given to SetContent.
  virtual std::string GetContent() = 0;
  /// The stream the response is to send, or none.
  virtual std::shared_ptr<TStream> GetContentStream() = 0;
  /// The saved context copies; null until the first SaveContext.
  virtual TXMLContextList* GetSavedContexts() = 0;
  virtual TWideStrings& GetCookies() = 0;
  virtual TDateTime GetCreationTime() = 0;
  /// Time since StartTime ("1534ms").
  virtual std::string GetElapsedTime() = 0;
  virtual bool GetDebug() = 0;
  virtual std::int64_t GetWaitStartTicks() = 0;
  virtual std::string GetErrorCode2() = 0;
  /// The sub-requests; null until the first AddSubRequest.
  virtual TXMLRequestList* GetSubRequests() = 0;
  /// The uploaded files as form-field=path.
  virtual TWideStrings& GetFiles() = 0;
  virtual TWideStrings& GetHTTPFields() = 0;
  /// The settings context; none until SetParams.
  virtual Ref<IXMLContext> GetParams() = 0;
  virtual bool GetKilled2() = 0;
  /// The error list; null until the first error.
  virtual TWideStrings* GetLogErrors() = 0;
  virtual int GetMaxWaitingTime() = 0;
  virtual bool GetProfiler() = 0;
  /// The response's reason string; empty without a response.
  virtual std::string GetReasonString() = 0;
  virtual std::string GetRemoteHost() = 0;
  virtual TWebRequest* GetWebRequest() = 0;
  virtual int GetRequestContentLength() = 0;
  virtual int GetRequestContentRead() = 0;
  virtual std::int32_t GetRequestNo() = 0;
  virtual TWebResponse* GetWebResponse() = 0;
  /// Always 0: nothing sets it.
  virtual int GetResponseContentLength() = 0;
  virtual bool GetIsHead() = 0;
  virtual TWideStrings& GetServiceStack() = 0;
  virtual std::int64_t GetCreationTicks() = 0;
  virtual TDateTime GetStartTime() = 0;
  /// The response's status code; 0 without a response.
  virtual int GetStatusCode() = 0;
  /// Request header field Name; empty without a web request.
  virtual std::string GetFieldByName(const std::string& Name) = 0;
  virtual TThreadHandle GetThread() = 0;
  /// Reads the request's XML form at the cursor's node.
  virtual void InternalLoadFromXML(const Ref<IXMLCursor>& Cursor) = 0;
  /// Appends the request's XML form under the cursor's node.
  virtual void InternalSaveToXML(const Ref<IXMLCursor>& Cursor) = 0;
  virtual void LoadFromXMLFile(const std::string& FileName) = 0;
  virtual void SaveToXMLFile(const std::string& FileName) = 0;
  virtual void SetAction(const std::string& Value) = 0;
  virtual void SetAsync(bool Value) = 0;
  virtual void SetQueueFileName(const std::string& Value) = 0;
  /// Cookies takes a copy of the list's items.
  virtual void SetCookies(const TWideStrings& Value) = 0;
  /// Debugger on, when the settings allow it.
  virtual void SetDebug(bool Value) = 0;
  /// Profiler on, when the settings allow it.
  virtual void SetProfiler(bool Value) = 0;
  virtual void SetWaitStartTicks(std::int64_t Value) = 0;
  /// HTTPFields takes a copy of the list's items.
  virtual void SetHTTPFields(const TWideStrings& Value) = 0;
  /// Attaches the settings context (the reference is kept).
  virtual void SetParams(const Ref<IXMLContext>& Value) = 0;
  virtual void SetMaxWaitingTime(int Value) = 0;
  /// Sets the response's reason string (also for asynchronous requests).
  virtual void SetReasonString(const std::string& Value) = 0;
  virtual void SetRemoteHost(const std::string& Value) = 0;
  virtual void SetRequestContentLength(int Value) = 0;
  virtual void SetRequestContentRead(int Value) = 0;
  virtual void SetRequestSession(const Ref<IXMLCursor>& Value) = 0;
  virtual void SetStartTime(TDateTime Value) = 0;
  /// Sets the response's status code (also for asynchronous requests).
  virtual void SetStatusCode(int Value) = 0;
  /// Sets the response's Last-Modified; failures leave as EOleException.
  VOXA_SCRIPT_MEMBER(void, SetLastModified, (TDateTime, Value));
  virtual void SetDocument(const Ref<IXMLCursor>& Value) = 0;
  virtual void SetThread(TThreadHandle Value) = 0;
  /// Enters a run of XML service Name; raises "STACK_OVERFLOW" beyond MaxServiceNesting (the
  /// refused run does not join the stack).
  virtual void StackXMLService(const std::string& Name) = 0;
  /// Leaves a run of XML service Name.
  virtual void UnstackXMLService(const std::string& Name) = 0;
  /// The check long loops call: when the request was killed (from any thread), records Message
  /// and raises the request error "REQUEST_KILLED" (RaiseError); nothing otherwise.
  virtual void CheckKilled(const std::string& Message) = 0;
  /// True for a request the server itself started (a local or asynchronous run), never for one
  /// that came over the network, whatever its address; only the server sets it.
  virtual bool GetLocal() = 0;
  virtual void SetLocal(bool Value) = 0;
};

inline const DispatchTable& IXMLRequest::ScriptMembers() {
  using R = IXMLRequest;
  static const DispatchTable table = DispatchTable()
      .Method("SetCookie", &R::SetCookie)
      .Method("CheckSupervisor", &R::CheckSupervisor)
      .Method("GetCallStackText", &R::GetCallStackText)
      .Method("GetCookie", &R::GetCookie)
      .Method("GetLogItemsXML", &R::GetLogItemsXML)
      .Method("ReadFileContent", &R::ReadFileContent)
      .Method("GetFileCount", &R::GetFileCount)
      .Method("GetFileFieldName", &R::GetFileFieldName)
      .Method("InsertLogError", &R::InsertLogError)
      .Method("GetKilled", &R::GetKilled)
      .Method("Kill", &R::Kill)
      .Method("LogError", &R::LogError)
      .Method("RestoreContext", &R::RestoreContext)
      .Method("SaveContext", &R::SaveContext)
      .Method("SendRedirect", &R::SendRedirect)
      .Method("SetContent", &R::SetContent)
      .Method("SetContentType", &R::SetContentType)
      .Method("SetPermanentCookie", &R::SetPermanentCookie)
      .Method("SetCustomHeader", &R::SetCustomHeader)
      .Method("SetDate", &R::SetDate)
      .Method("SetExpires", &R::SetExpires)
      .Method("SendResponse", &R::SendResponse)
      .Method("PushCallStack", &R::PushCallStack)
      .Method("PopCallStack", &R::PopCallStack)
      .Method("WriteString", &R::WriteString)
      .Method("GetContext", &R::GetContext)
      .Method("RaiseError", &R::RaiseError)
      .Method("GetErrorCode", &R::GetErrorCode)
      .Method("ClearErrors", &R::ClearErrors)
      .Method("GetDocument", &R::GetDocument)
      .Method("GetRequestSession", &R::GetRequestSession)
      .Method("MoveFileTo", &R::MoveFileTo)
      .Method("ClearFiles", &R::ClearFiles)
      .Method("SendFile", &R::SendFile);
  return table;
}

}  // namespace voxa
