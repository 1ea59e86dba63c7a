// TXMLService: the service's values and bindings, the life cycle of its gram, the run with its
// scope check and exception handling, and the IXMLService members that run it.
#include "server/XMLService.h"

#include <optional>
#include <utility>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"
#include "interfaces/IXMLApplication.h"
#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "platform/web/WebResponse.h"
#include "request/XMLRequest.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"
#include "server/detail/ServiceSteps.h"
#include "ziruzud/RequestScopes.h"

namespace voxa {

namespace {

bool IsSeparator(char C) { return C == '\\' || C == '/'; }

// The raw pointer is borrowed: it stays valid only while the caller holds its own reference. With
// stack tracing off it is null, whatever request is attached.
IXMLRequest2* Traced(const Ref<IXMLRequest2>& Request) {
  return StackTraceEnabled.load(std::memory_order_relaxed) ? Request.get() : nullptr;
}

// A Start of 0 records nothing, so callers can pass on whatever ServiceStatsStart gave them
// without testing it.
void Sample(TStats& Stats, std::int64_t Start) {
  if (Start) UpdateStatsTime(Stats, Start);
}

void Warn(const Ref<IXMLRequest2>& Request, const std::string& Message) {
  if (!LogWarningEnabled.load(std::memory_order_relaxed)) return;
  // The reference that Supports returns is a temporary. It lives until the end of this statement,
  // so the raw pointer taken from it is good for the duration of the call.
  LogWarning(Logger.load(), Supports<ITraceRequest>(Request).get(), TXMLService::ClassName, Message);
}

// The service's name off the request's service stack however the run ends.
class TServiceStackEntry {
 public:
  // Name is kept by reference, not copied, so the string must outlive this entry and stay
  // unchanged until the destructor passes it to UnstackXMLService. CreateDocument passes the
  // service's own Name.
  TServiceStackEntry(IXMLRequest2& Request, const std::string& Name) : request_(Request), name_(Name) {
    request_.StackXMLService(name_);
  }
  ~TServiceStackEntry() {
    // This destructor also runs while an exception from the run unwinds. A second exception
    // leaving it then would end the program, so failures derived from std::exception stop here.
    try {
      request_.UnstackXMLService(name_);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the run's own outcome matters more
    }
  }
  TServiceStackEntry(const TServiceStackEntry&) = delete;
  TServiceStackEntry& operator=(const TServiceStackEntry&) = delete;

 private:
  IXMLRequest2& request_;
  const std::string& name_;
};

// The media type a download name implies: "application/" and its extension without the dot; an
// extension that is no media-type token gives "application/octet-stream".
std::string ContentTypeOfFileName(const std::string& FileName) {
  const std::string ext = ExtractFileExt(FileName);
  // substr(1) on an empty string would throw, hence the test for a name without an extension.
  const std::string subtype = ext.empty() ? std::string() : ext.substr(1);
  // One character outside the list is enough to reject the extension: ".PDF" gives "PDF" and so
  // "application/PDF", while ".p f" fails on the space and gives "application/octet-stream".
  const bool token = !subtype.empty() && subtype.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$&-^_.+") ==
                                              std::string::npos;
  return token ? "application/" + subtype : "application/octet-stream";
}

}  // namespace

const char* XMLServiceEventName(TXMLServiceEvent Event) noexcept {
  // Indexed directly by the enumerator, so the texts must stay in the exact order of
  // TXMLServiceEvent: seAfterXSL is 3 and picks "AfterXSL". An event added to the enum needs its
  // text at the same position here.
  static constexpr const char* names[kXMLServiceEventCount] = {
      "AfterInstruction",  "AfterInternalInstruction",  "AfterXMLService", "AfterXSL",         "AfterZIRUzud",
      "BeforeInstruction", "BeforeInternalInstruction", "BeforeZIRUzud",   "BeforeXMLService", "BeforeXSL",
      "OnAbort",           "OnCompensate",              "OnException"};
  return names[Event];
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Positions follow TXMLServiceScope: scPublic is 2 and names[2] is "scPublic".
const std::vector<std::string>& XMLServiceScopeNames() {
  static const std::vector<std::string> names{"scPrivate", "scProtected", "scPublic", "scPublished"};
  return names;
}

std::string NormalizeServiceFileName(const std::string& FileName) {
  const bool driveLetter = FileName.size() >= 2 && FileName[1] == ':';
  const bool unc = FileName.size() >= 2 && IsSeparator(FileName[0]) && IsSeparator(FileName[1]);
  // Just one character is removed: "\forms\a.xml" becomes "forms\a.xml". "C:\a.xml" and
  // "\\host\a.xml" are full paths and come back unchanged, as does an empty name.
  if (FileName.empty() || driveLetter || unc || !IsSeparator(FileName[0])) return FileName;
  return FileName.substr(1);
}

TXMLService::TXMLService() : self_(this) {}

TXMLService::~TXMLService() = default;

void TXMLService::Free() {
  // The service lives until Free returns or raises, even when this was its last reference.
  const Ref<TXMLService> self = std::move(self_);
  OnBeforeXMLService = nullptr;
  OnBeforeZIRUzud = nullptr;
  OnBeforeInstruction = nullptr;
  OnBeforeInternalInstruction = nullptr;
  OnAfterInternalInstruction = nullptr;
  OnAfterInstruction = nullptr;
  OnAfterZIRUzud = nullptr;
  OnAbort = nullptr;
  OnCompensate = nullptr;
  OnBeforeXSL = nullptr;
  OnAfterXSL = nullptr;
  OnAfterXMLService = nullptr;
  OnException = nullptr;
  SetModuleBinding(nullptr, nullptr);
  Locales = nullptr;
  try {
    UnPrepare();
    // The member is emptied before the gram's Free runs, so nothing reached from that call can
    // find a half-freed gram through the service.
    if (Gram) std::exchange(Gram, nullptr)->Free();
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLService.Destroy - Name=" + Name);
  }
}

void TXMLService::SetModuleBinding(TXMLModule* AModule, TFindEventHandler FindEventHandler) {
  Module = AModule;
  OnFindEventHandler = std::move(FindEventHandler);
}

void TXMLService::SetXMLCollection(const Ref<IXMLCollection2>& Value) {
  XMLCollection = Value;
  // A gram outlives UnPrepare, so one built earlier would otherwise go on using the previous
  // collection.
  if (Gram) Gram->XMLCollection = Value;
}

Ref<IXMLRequest2> TXMLService::GetXMLRequest() {
  if (!XMLCollection) throw Exception("TXMLService.GetXMLRequest - XMLCollection is nil");
  // The result can be none when no request is attached; members that cannot work without one go
  // through AttachedRequest, which raises instead.
  return Supports<IXMLRequest2>(XMLCollection->GetXMLRequest());
}

Ref<IXMLRequest2> TXMLService::AttachedRequest() {
  Ref<IXMLRequest2> request = GetXMLRequest();
  if (!request) throw Exception("TXMLService.GetXMLRequest - XMLRequest is nil");
  return request;
}

// Does nothing without a collection or a request, so the failure paths of Prepare and UnPrepare
// can call it at any time and still raise their original exception.
void TXMLService::LogToRequest(const std::string& Line) {
  if (!XMLCollection) return;
  if (const Ref<IXMLRequest> request = XMLCollection->GetXMLRequest()) request->LogError(Line);
}

// --- the gram ---

void TXMLService::Prepare(const Ref<IXMLCollection2>& Collection) {
  try {
    std::string fullPath;
    // Dropped first, so a load that fails leaves no document of an earlier preparation behind.
    ZIRUzudDocument = nullptr;
    if (!ZIRUzud.empty()) {
      fullPath = ExpandPath(ZIRUzud, BaseDir);
      // The time is read before the file is loaded. If the file is written in between, the stored
      // time is the older one and the next check in IsPrepared sees a difference.
      ZIRUzudFileTime = GetFileWriteTime(fullPath);
      const Ref<IXMLCursor> document = NewXMLCursor();
      try {
        document->Load(fullPath);
      } catch (const Exception&) {
        // A failed load leaves two lines in the request's error list: this one with the full path,
        // then the one with the service name from the outer handler.
        LogToRequest("Cannot load document " + fullPath);
        throw;
      }
      ZIRUzudDocument = document;
    }
    // Handlers, names and base folder are copied once, when the gram is created. Events must
    // therefore be bound before the first preparation; a handler assigned to the service later
    // does not reach an existing gram through this method.
    if (!Gram) {
      Gram = MakeRef<TZIRUzud>();
      Gram->SetBasePath(BaseDir);
      Gram->SetEventPrefix(Name);
      Gram->FileName = fullPath;
      Gram->OnBeforeZIRUzud = OnBeforeZIRUzud;
      Gram->OnAfterZIRUzud = OnAfterZIRUzud;
      Gram->OnAbort = OnAbort;
      Gram->OnCompensate = OnCompensate;
      Gram->OnBeforeInstruction = OnBeforeInstruction;
      Gram->OnBeforeInternalInstruction = OnBeforeInternalInstruction;
      Gram->OnAfterInternalInstruction = OnAfterInternalInstruction;
      Gram->OnAfterInstruction = OnAfterInstruction;
      Gram->OnFindEventHandler = OnFindEventHandler;
      // The gram numbers its events with its own enum, so the script handlers are matched name by
      // name rather than copied by index.
      Gram->ScriptEvents[zeAfterZIRUzud] = ScriptEvents[seAfterZIRUzud];
      Gram->ScriptEvents[zeBeforeZIRUzud] = ScriptEvents[seBeforeZIRUzud];
      Gram->ScriptEvents[zeOnAbort] = ScriptEvents[seOnAbort];
      Gram->ScriptEvents[zeOnCompensate] = ScriptEvents[seOnCompensate];
    }
    Gram->Prepare(Collection, ZIRUzudDocument);
    if (!DataSource.empty()) Gram->RegisterDataSource(DataSource);
    // Set last: after any failure above, IsPrepared does not report a half-built gram as ready,
    // and the next run prepares again.
    Prepared = true;
  } catch (const Exception&) {
    LogToRequest("TXMLService.Prepare - Name=" + Name);
    throw;
  }
}

void TXMLService::UnPrepare() {
  if (!Prepared) return;
  try {
    if (Gram) Gram->UnPrepare();
    ZIRUzudDocument = nullptr;
    // Reached only when the gram was unprepared without an exception; after a failure the service
    // still counts as prepared and a later call tries again.
    Prepared = false;
  } catch (const Exception&) {
    LogToRequest("TXMLService.UnPrepare - Name=" + Name);
    throw;
  }
}

bool TXMLService::IsPrepared() {
  // With CheckFileAge off, a file whose time is known is not looked at again and an edited file
  // goes unnoticed. A stored time of 0 forces the comparison.
  if (!ZIRUzud.empty() && (CheckFileAge.load(std::memory_order_relaxed) || ZIRUzudFileTime == 0)) {
    // Any difference counts, not just a newer time, so restoring an older copy of the file also
    // leads to a reload.
    if (GetFileWriteTime(ExpandPath(ZIRUzud, BaseDir)) != ZIRUzudFileTime) UnPrepare();
  }
  return Prepared;
}


// --- the run ---

Ref<IXMLCursor> TXMLService::CreateDocument(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  const Ref<IXMLRequest2> request = AttachedRequest();
  const bool debug = request->GetDebug();
  TDebugFrame frame(debug ? request.get() : nullptr, ClassName, "", Name);
  if (debug) request->DebugDump(nullptr, ClassName, InputDoc, OutputDoc, nullptr, nullptr);
  TCallStackEntry entry(Traced(request), Name + " - TXMLService.CreateDocument");
  const Ref<IXMLContext> context = request->GetContext();
  Ref<IXMLCursor> result;
  bool started = false;
  try {
    // The check comes before the service joins the stack, because it reads the last entry as the
    // caller. Afterwards that entry would be this service itself.
    CheckScope(request);
    // The entry's scope ends with the try block, so the name is already off the stack when
    // HandleException runs.
    TServiceStackEntry stacked(*request, Name);
    started = true;
    Run(InputDoc, OutputDoc, request, context, result);
  } catch (const std::exception& e) {
    // A call refused by CheckScope has not begun its run, so the context values are left as the
    // caller had them.
    if (started) ClearRunValues(context);
    bool handled = false;
    HandleException(e, handled);
    if (!handled) {
      request->LogError("TXMLService.CreateDocument - Name=" + Name);
      // Rethrows the original exception with its own type. Execute2 and Execute then add their
      // lines, so the error list reads from the inner call outwards.
      throw;
    }
    Warn(request, "CreateDocument Name[" + Name + "] ExceptionAction[" + context->GetValue("ExceptionAction") +
                      "] - Exception handled: " + e.what());
    // After a handled failure the caller gets whatever Run had stored: none if it failed before
    // the output document existed, otherwise that document as far as it was filled.
    return result;
  }
  ClearRunValues(context);
  return result;
}

void TXMLService::Run(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc,
                      const Ref<IXMLRequest2>& Request, const Ref<IXMLContext>& Context, Ref<IXMLCursor>& Result) {
  Result = nullptr;
  std::optional<TDebugFrame> debugged;
  // CreateDocument opens a debug frame only if the request was already in debug mode. When this
  // service switches it on, the frame is opened here instead, so there is one frame per run and
  // not two.
  if ((Debug || Profiler) && !Request->GetDebug()) {
    Request->SetDebug(true);
    Request->SetProfiler(Profiler);
    // The flag is read back because the frame is wanted only if the request really took the
    // switch.
    if (Request->GetDebug()) debugged.emplace(Request.get(), ClassName, "", Name);
  }

  bool skip = false;
  DoExecuteXMLService(skip, InputDoc, OutputDoc);
  // A skipped run ends with no result and without AfterXMLService, unlike a run that
  // BeforeXMLService marks as handled, which still fires it.
  if (skip) return;
  bool handled = false;
  DoBeforeXMLService(handled);
  if (handled) {
    DoAfterXMLService();
    return;
  }

  Ref<IXMLCursor> input = InputDoc;
  if (!input) input = CreateInputDoc(Context);
  if (!PreXSL.empty()) input = PreXSLProcessing(input, Context);
  // Prepare creates the gram before it sets Prepared, which is why Gram is used below without a
  // test for none.
  if (!IsPrepared()) Prepare(XMLCollection);

  const TOutputDoc output = CreateOutputDoc(OutputDoc, Context);
  // Stored before the gram runs, since the exception path of CreateDocument returns this same
  // reference.
  Result = output.Result;
  Gram->ProcessImpl(input, output.Container);
  if (!output.SkipStandardParams) {
    AppendVOXA_Params(output.Document, Context);
    AddAliases(output.Document, Context);
    AddLocales(output.Document, Context);
    AppendRequestSession(output.Document);
  }
  if (!Context->GetValue("VOXA_ReplaySessionFileName").empty()) SaveReplayStep(Result, Context);
  DoAfterXMLService();
}

void TXMLService::ClearRunValues(const Ref<IXMLContext>& Context) {
  // A service called later in the same request must not pivot or parse them again.
  Context->SetValue("VOXA_Pivot", "");
  Context->SetValue("InputDoc", "");
}

void TXMLService::CheckScope(const Ref<IXMLRequest2>& Request) {
  TWideStrings& stack = Request->GetServiceStack();
  // An empty stack means that no other service is calling, for example when the request runs this
  // service directly; there is then no caller to compare with.
  if (stack.GetCount() == 0 || Scope != scPrivate) return;
  const std::string caller = stack.Get(stack.GetCount() - 1);
  auto* callerComponent = dynamic_cast<TCustomXMLComponent*>(XMLCollection->ComponentByName(caller));
  TXMLModule* callerModule = callerComponent ? dynamic_cast<TXMLModule*>(callerComponent->GetOwner()) : nullptr;
  if (!callerModule) return;
  TComponent* own = XMLCollection->ComponentByName(Name);
  if (!own) {
    Warn(Request, "CreateDocument.CheckScope - XMLComponent not found for XMLService: " + Name);
    return;
  }
  // Modules are compared by identity of the owner object, not by name. The call is refused when
  // the caller's module was found and this service's component has a different owner.
  if (own->GetOwner() != callerModule)
    Request->RaiseError("ERR_PRIVATE_INVOCATION_NOT_PERMITTED",
                        "Invoking private XMLService '" + Name + "' from '" + caller + "' is not permitted");
}

// --- IXMLService ---

void TXMLService::ExecuteImpl() {
  const Ref<IXMLRequest2> request = AttachedRequest();
  TCallStackEntry entry(Traced(request), Name + " - TXMLService.Execute");
  try {
    const Ref<IXMLContext> context = request->GetContext();
    // NextAction and ExceptionAction of the service are defaults: a value already in the context
    // wins. They are set before CreateContent because HandleException reads "ExceptionAction"
    // during the run.
    if (context->GetValue("NextAction").empty()) context->SetValue("NextAction", NextAction);
    if (context->GetValue("ExceptionAction").empty()) context->SetValue("ExceptionAction", ExceptionAction);
    const std::string content = CreateContent(context);
    // Empty content leaves the request's content and download headers untouched; the PDF path, for
    // one, streams its output itself and returns nothing to write.
    if (content.empty()) return;
    SetDownloadHeaders(*request, context);
    request->SetContent(content);
  } catch (const Exception&) {
    request->LogError("TXMLService.Execute - Name=" + Name);
    throw;
  }
}

void TXMLService::SetDownloadHeaders(IXMLRequest2& Request, const Ref<IXMLContext>& Context) {
  const Ref<IXMLContext2> values = Supports<IXMLContext2>(Context);
  if (!values) return;
  // The name is upper-cased before anything is derived from it: "report.pdf" is offered as
  // "REPORT.PDF" and, with no content type given, sent as "application/PDF".
  const std::string fileName = UpperCase(values->GetServerValue("VOXA_OutputFileName"));
  if (fileName.empty()) return;
  std::string contentType = values->GetServerValue("VOXA_OutputContentType");
  // Both values end up in response headers, so they are checked before the first header is set.
  CheckHeaderParameter(fileName, "VOXA_OutputFileName");
  CheckHeaderParameter(contentType, "VOXA_OutputContentType");
  if (contentType.empty()) contentType = ContentTypeOfFileName(fileName);
  Request.SetDate(Now());
  Request.SetContentType(contentType);
  Request.SetCustomHeader("Content-Disposition", "inline; filename=\"" + QuotedParameterText(fileName) + "\"");
}

Ref<IXMLCursor> TXMLService::Execute2Impl(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) {
  const Ref<IXMLRequest2> request = AttachedRequest();
  TCallStackEntry entry(Traced(request), Name + " - TXMLService.Execute2");
  const std::int64_t start = ServiceStatsStart();
  try {
    Ref<IXMLCursor> result = CreateDocument(InputDoc, OutputDoc);
    Sample(ContentStats, start);
    return result;
  } catch (const Exception&) {
    // Failed runs are timed as well, so the statistics cover each call that ends normally or with
    // an Exception.
    Sample(ContentStats, start);
    request->LogError("TXMLService.Execute2 - Name=" + Name);
    throw;
  }
}

void TXMLService::ExecuteInstructionImpl(const std::string& InstructionName, const Ref<IXMLCursor>& InputDoc,
                                         const Ref<IXMLCursor>& OutputDoc) {
  const Ref<IXMLRequest2> request = AttachedRequest();
  TCallStackEntry entry(Traced(request), Name + " - TXMLService.ExecuteInstruction - " + InstructionName);
  try {
    if (!IsPrepared()) Prepare(XMLCollection);
    if (!Gram) return;
    const Ref<IXMLInstruction> instruction = Gram->FindInstructionImpl(InstructionName);
    if (!instruction)
      throw Exception("TXMLService.ExecuteXMLInstruction - Cannot find XMLInstruction " + InstructionName);
    // The instruction works straight on the caller's documents. The steps of Run, such as building
    // an output document and appending the standard blocks, do not take place.
    Gram->ProcessXMLInstructionImpl(instruction, InputDoc, OutputDoc);
  } catch (const Exception&) {
    request->LogError("TXMLService.ExecuteInstruction - Name=" + Name + " XMLInstruction=" + InstructionName);
    throw;
  }
}

void TXMLService::ExecuteAsyncImpl() {
  const Ref<IXMLRequest2> request = AttachedRequest();
  IXMLApplication2* application = XMLApplication();
  if (!application) throw Exception("TXMLService.ExecuteAsync - Name=" + Name + ": no application");
  // The application receives the request and the service's name, not this object.
  application->ExecuteAsync(request, Name);
}

}  // namespace voxa
