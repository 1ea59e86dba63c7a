// How a collection builds itself from the configuration documents: the data sources of the
// data-source configuration, the modules of the XMLModules document with their folders, event
// bindings, services and queries files, and which of these sections apply to its pool.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dac/DacDatabase.h"
#include "dac/SystemTables.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLCursor.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"
#include "ziruzud/ScriptEvents.h"

namespace voxa {

namespace {

// The folder relative names of the configuration resolve against (the program's folder).
std::string ProgramDir() {
  const TXMLApplication* application = TXMLApplication::Current();
  return application ? application->RootDir : GetModulePath();
}

// The HRef of the section's first Import of NodePath; empty when none (compared in code, not in an XPath).
std::string ImportHRef(const Ref<IXMLCursor>& Section, const std::string& NodePath) {
  for (Ref<IXMLCursor> import = Section->Select("Import"); !import->GetEOF(); import->Next())
    if (import->GetValue("NodePath") == NodePath) return import->GetValue("HRef");
  return "";
}

// A copy of the XMLModules document, taken under the application's lock: the pools add entries
// to it while collections initialise on other threads.
Ref<IXMLCursor> ModulesSnapshot(const Ref<IXMLCursor>& XMLModules) {
  TXMLApplication* application = TXMLApplication::Current();
  if (!application) return XMLModules;
  const Ref<IXMLCursor> copy = NewXMLCursor();
  std::lock_guard guard(application->XMLModulesLock);
  copy->LoadXML(XMLModules->GetXML());
  return copy;
}

// The request's trace interface, or null.
ITraceRequest* TraceRequest(const Ref<IXMLRequest>& Request) { return dynamic_cast<ITraceRequest*>(Request.get()); }

// The application events with a handler list, by signature. The others (AfterDispatch,
// BeforeDispatch, OnCreate, OnDestroy, OnInitialize) are raised by nothing, so a compiled
// definition of them binds nothing.
struct ApplicationEvent {
  const char* Signature;
  std::vector<TMethod> TXMLApplication::*Handlers;
  TWideStrings TXMLApplication::*Names;
};
constexpr ApplicationEvent kApplicationEvents[] = {
    {"XMLApplication.OnActionNotFound", &TXMLApplication::OnActionNotFound, &TXMLApplication::ActionNotFoundNames},
    {"XMLApplication.OnEnqueueAsyncRequest", &TXMLApplication::OnEnqueueAsyncRequest,
     &TXMLApplication::OnEnqueueAsyncRequestNames},
    {"XMLApplication.OnException", &TXMLApplication::OnException, &TXMLApplication::OnExceptionNames},
};

// The collection events by signature, in the order of TXMLCollectionEvent.
constexpr const char* kCollectionEvents[kXMLCollectionEventCount] = {
    "XMLCollection.AfterDispatch", "XMLCollection.BeforeDispatch", "XMLCollection.OnAuthenticate",
    "XMLCollection.OnAuthorize",   "XMLCollection.OnByPass",       "XMLCollection.OnException",
    "XMLCollection.OnExecuteXMLService", "XMLCollection.OnInitialize"};

// A module event property set to the handler Definition names, or cleared when there is none.
template <class Event>
void BindModuleEvent(Event& Property, TXMLModule& Module, const TScriptEvent& Definition) {
  Property = Module.FindEventHandler(Definition.Module, Definition.MethodName).As<Event>();
}

}  // namespace

// ---- the whole pass ----

void TXMLCollection::Initialize(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Config,
                                const Ref<IXMLCursor>& XMLModules) {
  if (!NeedToInitialize_) return;
  const TXMLApplication* application = TXMLApplication::Current();
  const Ref<IXMLCursor> serverConfig = application ? application->ServerConfig : nullptr;
  ConfigHasPools_ = serverConfig && serverConfig->Select("Pool")->GetCount() > 0;
  // A failure leaves the flags set, so the next dispatch tries again.
  if (ReloadDataSources_) InitializeExtDataSources(Request, Config);
  if (ReloadModules_) InitializeExtModules(Request, XMLModules);
  NeedToInitialize_ = false;
  ReloadDataSources_ = false;
  ReloadModules_ = false;
}

// A section with Pools applies to the pools it lists (names compared exactly); one without, to
// "User" when the server configuration names pools, else to DefaultPools.
bool TXMLCollection::AppliesToPool(const Ref<IXMLCursor>& Section,
                                   std::initializer_list<const char*> DefaultPools) const {
  const Ref<IXMLCursor> pools = Section->Select("Pools");
  if (pools->GetCount() == 0) {
    if (ConfigHasPools_) return PoolName == "User";
    for (const char* name : DefaultPools)
      if (PoolName == name) return true;
    return false;
  }
  for (Ref<IXMLCursor> pool = pools->Select("Pool"); !pool->GetEOF(); pool->Next())
    if (pool->GetValue("Name") == PoolName) return true;
  return false;
}

// ---- data sources ----

void TXMLCollection::InitializeExtDataSources(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Config) {
  if (!Config) return;
  try {
    for (Ref<IXMLCursor> section = Config->Select("DataSource"); !section->GetEOF(); section->Next())
      if (AppliesToPool(section, {"User", "Async"})) InitializeDataSource(section->Select("."));
  } catch (const Exception&) {
    if (Request) Request->LogError("TXMLCollection.InitializeDataSources");
    throw;
  }
}

void TXMLCollection::InitializeDataSource(const Ref<IXMLCursor>& Section) {
  const std::string name = Section->GetValue("Name");
  if (name.empty())
    throw Exception(
        "TXMLCollection.InitializeExtDataSources.InitializeDataSource - Missing \"Name\" in a \"DataSource\" section");
  const std::string middleware = Section->GetValue("Middleware");
  TWideStrings params;
  for (Ref<IXMLCursor> param = Section->Select("Params/Param"); !param->GetEOF(); param->Next())
    params.Add(param->GetValue("Name") + "=" + param->GetValue("Value"));

  TDacDatabase* database = DatabaseByName(name);
  if (!database) {
    // Freed with the collection; here until the collection holds it.
    auto made = std::make_unique<TDacDatabase>(nullptr);
    made->SetName(name);
    AddComponent(made.get(), "");
    database = made.release();
  }
  // The configuration turns pooling on, never off.
  if (WideUpperCase(Section->GetValue("ConnectionPool")) == "1") database->SetConnectionPool(true);
  // An unchanged driver and parameter text keep the connection as it is. Opening adds
  // SQLFormat=TEXT to the database's parameters; the comparison allows for it.
  TWideStrings expected;
  expected.Assign(params);
  if (database->Params().IndexOfName("SQLFormat") >= 0) expected.SetValue("SQLFormat", "TEXT");
  if (database->GetMiddleware() != middleware || database->Params().GetTextStr() != expected.GetTextStr()) {
    database->Close();
    database->SetMiddleware(middleware);
    database->SetParams(params);
  }
  if (WideUpperCase(Section->GetValue("Connected")) != "FALSE" && !database->GetConnected()) database->Open();

  const std::string systemTables = params.GetValue("UseSystemTables");
  const TXMLApplication* application = TXMLApplication::Current();
  if (!systemTables.empty() && application && application->SystemTablesConfig)
    LoadSystemTables(application->SystemTablesConfig, systemTables, *database);
}

// ---- modules ----

void TXMLCollection::InitializeExtModules(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& XMLModules) {
  if (!XMLModules) return;
  try {
    for (Ref<IXMLCursor> section = ModulesSnapshot(XMLModules)->Select("//XMLModule"); !section->GetEOF();
         section->Next())
      if (AppliesToPool(section, {"User", "Async", "VOXAAdm"})) InitializeModule(Request, section->Select("."));
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLCollection.InitializeModules");
  }
}

void TXMLCollection::InitializeModule(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Section) {
  const std::string name = Section->GetValue("Name");
  if (name.empty()) throw Exception("Missing \"Name\" in XMLModule config for XMLModule : " + Section->GetName());
  try {
    const std::string programDir = ProgramDir();
    // The module's folder, where its gram, stylesheet and script files are found.
    const std::string baseDir = PathCombine(ExpandPath(Section->GetValue("XMLPath"), programDir), "", true);
    TXMLModule* module = ModuleByName(name);
    if (module) {
      if (module->GetXMLPath() != baseDir) module->SetXMLPath(baseDir);
      InitializeModuleQueries(module);
    } else {
      TComponentPtr<TXMLModule> made(TXMLModule::Create<TXMLModule>(nullptr));
      made->SetName(name);
      made->SetXMLPath(baseDir);
      module = made.release();
      Add(module);  // the collection frees it from now on
    }
    InitializeModuleEvents(Request, Section, *module);
    const TXMLApplication* application = TXMLApplication::Current();
    if (application && application->InitializeModulesWithCollection) module->Initialize();
    for (int i = 0; i < module->GetComponentCount(); ++i)
      if (auto* action = dynamic_cast<TCustomXMLComponent*>(module->GetComponents(i))) action->SetBaseDir(baseDir);

    // Relative names resolve against the program's folder; an absolute one is the operator's choice.
    if (const std::string href = ImportHRef(Section, "/XMLServices"); !href.empty())
      module->XMLServicesFileName = ExpandPath(href, programDir);
    LoadServicesFile(*module);
    if (const std::string href = ImportHRef(Section, "/Queries"); !href.empty())
      module->QueriesFileName = ExpandPath(href, programDir);
    LoadQueriesFile(*module);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLCollection.InitializeModule - Name: " + name);
  }
}

void TXMLCollection::InitializeModuleComponents(const Ref<IXMLRequest>&, TXMLModule* Module) {
  if (!Module) throw Exception("TXMLCollection.InitializeModuleComponents - Module is nil");
  LoadServicesFile(*Module);
  LoadQueriesFile(*Module);
}

// ---- module events ----

void TXMLCollection::InitializeModuleEvents(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Section,
                                            TXMLModule& Module) {
  const std::string moduleName = Module.GetName();
  const std::string& basePath = Module.GetXMLPath();
  const bool traced = LogDebugEnabled.load(std::memory_order_relaxed);
  const auto trace = [&](const char* What, const char* Signature) {
    if (traced)
      LogDebug(Logger, TraceRequest(Request), ClassName,
               std::string("InitializeModuleEvents.") + What + "[" + Signature + "] XMLModule[" + moduleName + "]");
  };
  TScriptEvent definition;

  if (TXMLApplication* application = TXMLApplication::Current()) {
    for (const ApplicationEvent& event : kApplicationEvents) {
      InitEvent(Section, basePath, event.Signature, definition, false);
      if (!definition.IsSet()) continue;
      // Resolved on the application's own instance of the module's class, outside the lock.
      const TMethod handler = application->FindApplicationHandler(Module, definition.Module, definition.MethodName);
      if (!handler) continue;
      std::lock_guard guard(application->ComponentsLock);
      TWideStrings& names = application->*event.Names;
      if (names.IndexOf(moduleName) >= 0) continue;
      names.Add(moduleName);
      (application->*event.Handlers).push_back(handler);
      trace("InitXMLApplicationEvent Add EventName", event.Signature);
    }
  }

  for (int i = 0; i < kXMLCollectionEventCount; ++i) {
    const auto event = static_cast<TXMLCollectionEvent>(i);
    InitEvent(Section, basePath, kCollectionEvents[i], definition, false);
    if (definition.IsSet()) {
      TEventMethods& methods = EventMethods(event);
      if (methods.ModuleNames.IndexOf(moduleName) < 0) {
        if (const TMethod handler = Module.FindEventHandler(definition.Module, definition.MethodName)) {
          methods.Methods.push_back(handler);
          methods.ModuleNames.Add(moduleName);
          trace("InitXMLCollectionEvent Add EventName", kCollectionEvents[i]);
        }
      }
    }
    InitEvent(Section, basePath, kCollectionEvents[i], definition, true);
    if (definition.IsSet()) {
      TScriptEvents& scripts = ScriptEvents(event);
      if (scripts.ModuleNames.IndexOf(moduleName) < 0) {
        scripts.Events.push_back(definition);
        scripts.ModuleNames.Add(moduleName);
        trace("InitXMLCollectionEvent Add ScriptEventName", kCollectionEvents[i]);
      }
    }
  }

  const auto moduleEvent = [&](const char* Signature) {
    InitEvent(Section, basePath, Signature, definition, false);
    return definition.IsSet();
  };
  if (moduleEvent("XMLModule.OnCreate")) BindModuleEvent(Module.OnCreate, Module, definition);
  if (moduleEvent("XMLModule.OnInitialize")) BindModuleEvent(Module.OnInitialize, Module, definition);
  if (moduleEvent("XMLModule.BeforeDispatch")) BindModuleEvent(Module.OnBeforeDispatch, Module, definition);
  if (moduleEvent("XMLModule.AfterDispatch")) BindModuleEvent(Module.OnAfterDispatch, Module, definition);
  if (moduleEvent("XMLModule.OnDestroy")) BindModuleEvent(Module.OnDestroy, Module, definition);
}

}  // namespace voxa
