// TXMLService: the XML service that an action component owns. It keeps the values the component
// publishes (data source, actions, input parameters, scope, file names, debug and profiler
// switches, base folder), the module binding and collection binding, the handlers of its events,
// its gram, and runs it: scope check, input document, gram, output document and its standard
// blocks, rendering, events and exception handling. The service events' handler types live here
// beside it.
//
// Sources by responsibility: XMLService.cpp (values, preparation, the run, scope, Execute,
// Execute2, ExecuteInstruction), ServiceEvents.cpp (binding and firing the events, exceptions),
// ServiceRendering.cpp and ServiceLocales.cpp (content, stylesheets, templates, locales),
// PdfConversion.cpp (HTML to PDF), ServiceInput.cpp (input document and pivoting),
// ServiceOutput.cpp (output document and standard blocks, replay steps).
//
// Thread safety: a service belongs to one collection and serves that collection's request
// thread; it takes no lock.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ScriptEvent.h"
#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLRequest.h"
#include "interfaces/IXMLService.h"
#include "interfaces/IXSLProc.h"
#include "ziruzud/ZIRUzud.h"

namespace voxa {

class TXMLModule;

/// Who may call a service: scPrivate only services of the same module.
enum TXMLServiceScope { scPrivate, scProtected, scPublic, scPublished };

/// BeforeXMLService: the handler may set Handled (the run ends after AfterXMLService).
using TBeforeXMLServiceEvent =
    std::function<void(TObject* Sender, const Ref<IXMLService>& XMLService, bool& Handled)>;
/// BeforeXSL: the output document about to be transformed.
using TBeforeXSLEvent =
    std::function<void(TObject* Sender, const Ref<IXMLService>& XMLService, const Ref<IXMLCursor>& OutputDoc)>;
/// AfterXSL: the rendered text.
using TAfterXSLEvent =
    std::function<void(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& HTML)>;
/// AfterXMLService.
using TAfterXMLServiceEvent = std::function<void(TObject* Sender, const Ref<IXMLService>& XMLService)>;
/// OnException: the handler may set Handled (the exception ends there).
using TXMLExceptionEvent =
    std::function<void(TObject* Sender, const Ref<IXMLService>& XMLService, const std::string& ExceptionClass,
                       const std::string& ExceptionMessage, bool& Handled)>;

/// The thirteen events of a service, in the order of its handler definitions.
enum TXMLServiceEvent : int {
  seAfterInstruction,
  seAfterInternalInstruction,
  seAfterXMLService,
  seAfterXSL,
  seAfterZIRUzud,
  seBeforeInstruction,
  seBeforeInternalInstruction,
  seBeforeZIRUzud,
  seBeforeXMLService,
  seBeforeXSL,
  seOnAbort,
  seOnCompensate,
  seOnException,
};
inline constexpr int kXMLServiceEventCount = 13;
/// The event's name as configuration and hook signatures write it ("BeforeXMLService", ...).
const char* XMLServiceEventName(TXMLServiceEvent Event) noexcept;

/// What a run writes into: the output document, the container the gram fills, the result the run
/// returns, and whether the standard blocks are left out.
struct TOutputDoc {
  Ref<IXMLCursor> Document;
  Ref<IXMLCursor> Container;
  Ref<IXMLCursor> Result;
  bool SkipStandardParams = false;
};

/// The names of the scopes in their order ("scPrivate", ...): their text in forms and configuration.
const std::vector<std::string>& XMLServiceScopeNames();

/// A file name as the service keeps it: a name without a drive part (a UNC name has one) that
/// begins with a backslash or slash loses that first character, so it stays relative to BaseDir.
std::string NormalizeServiceFileName(const std::string& FileName);

class TXMLService : public TAutoIntfObject<IXMLService> {
 public:
  /// An empty service of scope scPublic. It holds a reference to itself until Free: the owning
  /// component creates and frees it, interface references never do.
  TXMLService();

  /// The owner's free: unprepares and frees the gram, clears the handlers and the module binding
  /// (they point into the owner), then drops the service's reference to itself. A failure is
  /// raised again with the context "TXMLService.Destroy - Name=".
  void Free();

  /// The class name, the source of the service's trace lines.
  static constexpr const char* ClassName = "TXMLService";

  // ---- values written by the owning component ----

  /// Also what GetName answers; the owning component's name.
  void SetName(const std::string& Value) { Name = Value; }
  const std::string& GetDataSource() const noexcept { return DataSource; }
  void SetDataSource(const std::string& Value) { DataSource = Value; }
  const std::string& GetExceptionAction() const noexcept { return ExceptionAction; }
  void SetExceptionAction(const std::string& Value) { ExceptionAction = Value; }
  /// The names of the request values that make up the input and navigation parameters.
  TWideStrings& GetInputParams() noexcept { return InputParams; }
  /// Copies Value into the service's own list.
  void SetInputParams(const TWideStrings& Value) { InputParams.Assign(Value); }
  const std::string& GetNextAction() const noexcept { return NextAction; }
  void SetNextAction(const std::string& Value) { NextAction = Value; }
  TXMLServiceScope GetScope() const noexcept { return Scope; }
  void SetScope(TXMLServiceScope Value) noexcept { Scope = Value; }
  /// The ZIRUzud file name, relative to BaseDir (normalised when set).
  const std::string& GetZIRUzudName() const noexcept { return ZIRUzud; }
  void SetZIRUzudName(const std::string& Value) { ZIRUzud = NormalizeServiceFileName(Value); }
  /// The stylesheet or HTML template of the output (normalised when set).
  const std::string& GetXSL() const noexcept { return XSL; }
  void SetXSL(const std::string& Value) { XSL = NormalizeServiceFileName(Value); }
  /// The stylesheet applied to the input document (normalised when set).
  const std::string& GetPreXSL() const noexcept { return PreXSL; }
  void SetPreXSL(const std::string& Value) { PreXSL = NormalizeServiceFileName(Value); }
  bool GetDebug() const noexcept { return Debug; }
  void SetDebug(bool Value) noexcept { Debug = Value; }
  bool GetProfiler() const noexcept { return Profiler; }
  void SetProfiler(bool Value) noexcept { Profiler = Value; }
  void SetBaseDir(const std::string& Value) { BaseDir = Value; }

  /// The module that owns the component and its handler finder; both empty when the owner is
  /// not a module.
  void SetModuleBinding(TXMLModule* Module, TFindEventHandler FindEventHandler);
  TXMLModule* GetModule() const noexcept { return Module; }
  const TFindEventHandler& GetOnFindEventHandler() const noexcept { return OnFindEventHandler; }

  // ---- values written by the collection ----

  /// The name of the module that owns the service, set when the module joins a collection.
  const std::string& GetXMLModule() const noexcept { return XMLModule; }
  void SetXMLModule(const std::string& Value) { XMLModule = Value; }
  /// The collection the service belongs to (held); none detaches it. Passed on to an existing gram.
  const Ref<IXMLCollection2>& GetXMLCollection() const noexcept { return XMLCollection; }
  void SetXMLCollection(const Ref<IXMLCollection2>& Value);
  /// Upper-cased group and user names allowed to run the service (the services file's).
  TWideStrings& GetSecurity() noexcept { return Security; }
  /// The request now attached to the collection; raises "TXMLService.GetXMLRequest - XMLCollection
  /// is nil" without a collection.
  Ref<IXMLRequest2> GetXMLRequest();

  // ---- life cycle of the gram ----

  /// Loads the ZIRUzud file (when one is named) and builds the gram's instruction tree.
  void Prepare(const Ref<IXMLCollection2>& Collection);
  /// Drops the instruction tree and the loaded file; the gram object stays for reuse.
  void UnPrepare();
  /// True when the gram is built and current (a changed file unprepares it when checked).
  bool IsPrepared();

  // ---- the run ----

  /// One run on the given documents (either may be none); the result document, or none when an
  /// event ended the run before the gram.
  Ref<IXMLCursor> CreateDocument(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc);

  // ---- events ----

  /// Reads the event definitions of the service's configuration element and takes the hook flags.
  void BindEvents(const Ref<IXMLCursor>& Config);
  /// The collection's ExecuteXMLService event: event components, then the hooks with the run's documents.
  void DoExecuteXMLService(bool& Skip, const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc);
  void DoBeforeXMLService(bool& Handled);
  void DoBeforeXSL(const Ref<IXMLCursor>& Document);
  void DoAfterXSL(const std::string& Text);
  void DoAfterXMLService();
  /// OnException: the context's "ExceptionAction" takes over first, then the handlers.
  void HandleException(const std::exception& E, bool& Handled);

  // ---- rendering ----

  /// The HTML or text of Document through the request's stylesheet or HTML template.
  std::string CreateHTMLFromXMLDocument(const Ref<IXMLCursor>& Document, const Ref<IXMLContext>& Context);
  /// The stylesheet name for this request (VOXA_XSLFile, VOXA_Formatter variants).
  std::string GetUserXSLFileName(const Ref<IXMLContext>& Context);
  /// A loaded processor of FileName (relative to BaseDir), from the collection's cache when on.
  Ref<IXSLProc> GetXSLProc(const std::string& FileName, const Ref<IXMLContext>& Context);
  Ref<IXSLProc> GetUserXSLProc(const Ref<IXMLContext>& Context);
  /// The HTML template for this request (formatter, language, ENGLISH and plain forms); empty when none exists.
  std::string GetUserHTMLFileName(const Ref<IXMLContext>& Context);
  /// The request's HTML template with its placeholders expanded; empty when there is none.
  std::string CreateHTMLFromTemplate(const Ref<IXMLContext>& Context);
  /// Appends the Locales block of the request's language under the output document's root.
  void AddLocales(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context);
  /// The locales list of a stylesheet name (created on first use).
  Ref<IXMLContext2> GetListLocales(const std::string& XSLName);
  /// True when the locales of the stylesheet name are built and current.
  bool LocalesLoaded(const std::string& XSLName);
  /// Builds the locales of a stylesheet name from the files of FileList (none: the processor's).
  void LoadLocales(const std::string& XSLName, const TWideStrings* FileList, const Ref<IXMLContext>& Context);
  /// Converts HTML to PDF with the converter program and streams the PDF; the content left to write (empty).
  std::string ConvertHTMLtoPDF(const std::string& HTML, const Ref<IXMLContext>& Context);
  /// Runs the converter on HTMLFile to PDFFile with Options, with a bounded wait.
  void RunHTML2PDF(const std::string& Program, const std::string& HTMLFile, const std::string& PDFFile,
                   const std::string& Options);

  // ---- input document ----

  /// The input document built from the request context (pivots or an XML text), or none.
  Ref<IXMLCursor> CreateInputDoc(const Ref<IXMLContext>& Context);
  /// InputDoc (or, when none, the context document) through the PreXSL stylesheet.
  Ref<IXMLCursor> PreXSLProcessing(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLContext>& Context);
  /// A Context document of the rows of the comma-separated RowNames.
  Ref<IXMLCursor> PivotContext(const Ref<IXMLContext>& Context, const std::string& RowNames);
  /// A Context document of the nested rows that the XML template describes.
  Ref<IXMLCursor> PivotXMLContext(const Ref<IXMLContext>& Context, const std::string& Template);
  /// One level of PivotXMLContext: rows RowName under Destination, from value Start on.
  void PivotXMLLevel(const Ref<IXMLContext>& Context, const std::string& RowName, const std::string& Prefix,
                     int Start, const Ref<IXMLCursor>& TemplateNode, const Ref<IXMLCursor>& Destination);
  /// A Context document of all the context's own values.
  Ref<IXMLCursor> CreateContextXMLDOMDocument(const Ref<IXMLContext>& Context);

  // ---- output document ----

  /// The run's output document in the caller's OutputDoc (none: a new document or SOAP envelope).
  TOutputDoc CreateOutputDoc(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context);
  /// The first part of VOXA_Params under Container, before the gram.
  void InsertVOXA_Params(const Ref<IXMLCursor>& Container, const Ref<IXMLContext>& Context);
  /// Profile, messages, session, comment, parameter names and fakes, after the gram.
  void AppendVOXA_Params(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context);
  /// A copy of the application's aliases under the root.
  void AddAliases(const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLContext>& Context);
  /// A copy of the request's session document under the root.
  void AppendRequestSession(const Ref<IXMLCursor>& OutputDoc);
  /// Writes the context and Result into the replay session's folder.
  void SaveReplayStep(const Ref<IXMLCursor>& Result, const Ref<IXMLContext>& Context);

  // ---- compiled handlers, in the service's order; set by the component's ConnectEvents ----

  TBeforeXMLServiceEvent OnBeforeXMLService;
  TBeforeZIRUzudEvent OnBeforeZIRUzud;
  TBeforeInstructionEvent OnBeforeInstruction;
  TBeforeInternalInstructionEvent OnBeforeInternalInstruction;
  TAfterInternalInstructionEvent OnAfterInternalInstruction;
  TAfterInstructionEvent OnAfterInstruction;
  TAfterZIRUzudEvent OnAfterZIRUzud;
  TXMLAbortEvent OnAbort;
  TXMLCompensateEvent OnCompensate;
  TBeforeXSLEvent OnBeforeXSL;
  TAfterXSLEvent OnAfterXSL;
  TAfterXMLServiceEvent OnAfterXMLService;
  TXMLExceptionEvent OnException;

  // ---- statistics ----

  TStats AfterXMLServiceStats;
  TStats AfterXSLStats;
  TStats BeforeXMLServiceStats;
  TStats BeforeXSLStats;
  TStats OnExceptionStats;
  /// The standard blocks (parameters and locales).
  TStats StandardParamsStats;
  /// CreateContent and Execute2.
  TStats ContentStats;
  /// The XSL transformation.
  TStats XSLStats;

  // ---- handler definitions, read by BindEvents ----

  /// Compiled-handler definitions (Script="0") of the thirteen events.
  std::array<TScriptEvent, kXMLServiceEventCount> EventDefinitions;
  /// Script handlers (Script="1"); the four instruction events have none.
  std::array<TScriptEvent, kXMLServiceEventCount> ScriptEvents;
  /// Whether the application had hooks for Name + ".BeforeXMLService" ... when the events were bound.
  bool HasBeforeXMLServiceHooks = false;
  bool HasAfterXMLServiceHooks = false;
  bool HasBeforeXSLHooks = false;
  bool HasAfterXSLHooks = false;
  bool HasOnExceptionHooks = false;

  // IXMLService, called directly
  /// Runs the service and renders its output (XML, SOAP, HTML, TEXT, PDF) for the request.
  std::string CreateContent(const Ref<IXMLContext>& Context) override;
  std::string GetZIRUzud() override { return ZIRUzud; }
  /// The gram; none before the first preparation. It survives unpreparation.
  const Ref<TZIRUzud>& GetGram() const noexcept { return Gram; }
  std::string GetBaseDir() override { return BaseDir; }

 protected:
  ~TXMLService() override;

  // IXMLService
  void ExecuteImpl() override;
  Ref<IXMLCursor> Execute2Impl(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) override;
  void ExecuteInstructionImpl(const std::string& InstructionName, const Ref<IXMLCursor>& InputDoc,
                              const Ref<IXMLCursor>& OutputDoc) override;
  bool GetHandledImpl() override { return Handled; }
  void SetHandledImpl(bool Value) override { Handled = Value; }
  void ExecuteAsyncImpl() override;
  std::string GetNameImpl() override { return Name; }

 private:
  // Scope check of a run, before the service joins the request's service stack.
  void CheckScope(const Ref<IXMLRequest2>& Request);
  // The steps of a run from the events on; Result is set once the output document exists, so a
  // handled failure still returns it.
  void Run(const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc, const Ref<IXMLRequest2>& Request,
           const Ref<IXMLContext>& Context, Ref<IXMLCursor>& Result);
  // Empties VOXA_Pivot and InputDoc after a run.
  static void ClearRunValues(const Ref<IXMLContext>& Context);
  // Date, content type and Content-Disposition of a download named by VOXA_OutputFileName.
  static void SetDownloadHeaders(IXMLRequest2& Request, const Ref<IXMLContext>& Context);
  // GetXMLRequest, raising when no request is attached.
  Ref<IXMLRequest2> AttachedRequest();
  // Adds Line to the attached request's error list, when there is one.
  void LogToRequest(const std::string& Line);
  // Fires one service event: Handlers(request, debug) inside the event's debugger step,
  // call-stack entry and statistics; a failure adds the event's error line and travels on.
  template <class Body>
  void FireEvent(TXMLServiceEvent Event, TStats& Stats, const Ref<IXMLCursor>& Document, Body&& Handlers);
  // Runs the hooks of Signature; with Answer (".Handled", ".Skip") that context value is cleared
  // before and true returned when a hook set it to "1".
  bool RunHooks(const std::string& Signature, const char* Answer, const Ref<IXMLCursor>& InputDoc,
                const Ref<IXMLCursor>& OutputDoc);

  std::string DataSource;
  bool Debug = false;
  std::string ExceptionAction;
  bool Handled = false;
  TXMLModule* Module = nullptr;
  TFindEventHandler OnFindEventHandler;
  TWideStrings InputParams;
  std::string Name;
  std::string NextAction;
  TXMLServiceScope Scope = scPublic;
  std::string PreXSL;
  bool Profiler = false;
  Ref<IXMLCollection2> XMLCollection;
  std::string ZIRUzud;
  // Last-write time of the ZIRUzud file at preparation; 0 before.
  std::int64_t ZIRUzudFileTime = 0;
  Ref<IXMLCursor> ZIRUzudDocument;
  bool Prepared = false;
  // Created by the first preparation, reused afterwards; freed by Free.
  Ref<TZIRUzud> Gram;
  TWideStrings Security;
  // Locales of each stylesheet name; created on first use.
  Ref<IXMLContext2> Locales;
  std::string XMLModule;
  std::string BaseDir;
  std::string XSL;
  // Dropped by Free: until then no interface reference frees the service.
  Ref<TXMLService> self_;
};

}  // namespace voxa
