// TXMLService: the XML service that an action component owns. It keeps the values the component
// publishes (data source, actions, input parameters, scope, file names, debug and profiler
// switches, base folder), the module binding and collection binding, and the compiled handlers
// of its thirteen events. The service events' handler types live here beside it.
//
// Thread safety: a service belongs to one collection and serves that collection's request
// thread; it takes no lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLService.h"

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

  /// The owner's free: clears the handlers and the module binding (they point into the owner),
  /// then drops the service's reference to itself.
  void Free();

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
  /// The collection the service belongs to (held); none detaches it.
  const Ref<IXMLCollection2>& GetXMLCollection() const noexcept { return XMLCollection; }
  void SetXMLCollection(const Ref<IXMLCollection2>& Value) { XMLCollection = Value; }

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

  // IXMLService, called directly
  std::string CreateContent(const Ref<IXMLContext>& Context) override;
  Ref<IZIRUzud2> GetZIRUzud() override;
  std::string GetBaseDir() override { return BaseDir; }

 protected:
  ~TXMLService() override = default;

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
  // Raises "TXMLService.<Method> - Name=<name>: not available yet" for the members that run the service.
  [[noreturn]] void NotAvailable(const char* Method) const;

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
  std::string XMLModule;
  std::string BaseDir;
  std::string XSL;
  // Dropped by Free: until then no interface reference frees the service.
  Ref<TXMLService> self_;
};

}  // namespace voxa
