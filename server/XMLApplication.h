// TXMLApplication: the one application object of the process, the hub of the application server.
// It holds the settings (InitParams), the application-wide values (GlobalParams), the shared
// documents, the pools, the hook table and the registry of module classes, and gives the engine
// its services (IXMLApplication2): placeholders, hooks, asynchronous execution, data-source
// filters. Only the host (or a test) creates it and makes it current with SetXMLApplication.
//
// Thread safety: requests read it from many threads. The plain fields are filled by the host
// before the first request and only read afterwards. Documents replaced when their file changes
// live in TSharedDocument holders; the security state is guarded by SecurityLock, the upload
// registry by UploadsLock, AppEvents, ActionPools, ModuleNames and the compiled application
// handlers by ComponentsLock; the hook table, the pool list, the re-initialisation flag, the
// module-class registry and the application's own module instances guard themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLApplication.h"
#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLRequest.h"
#include "platform/EventLog.h"
#include "server/AsyncThread.h"
#include "server/SharedDocument.h"
#include "server/XMLCollectionPool.h"
#include "server/XMLCollectionThread.h"
#include "ziruzud/VOXAGenerator.h"

namespace voxa {

class TComponent;
class TXMLModule;
class TXMLUploadProgress;

/// How the modules of a registered class are made.
enum class TModuleLanguage {
  /// A compiled class: the registry creates its modules.
  Compiled,
  /// A module of a foreign runtime: no module is created for it.
  Foreign,
};

/// One entry of the module-class registry.
struct TModuleClassItem {
  /// The class name as the class reports it.
  std::string ClassName;
  TModuleLanguage Language = TModuleLanguage::Compiled;
  /// The class's constructor (no owner); the caller owns the new module.
  std::function<TXMLModule*()> ModuleClass;
};

/// The hook table: event signature (letter case ignored) to its hooks.
struct THookSignatureLess {
  bool operator()(const std::string& A, const std::string& B) const { return WideCompareText(A, B) < 0; }
};
using THookTable = std::map<std::string, THookList, THookSignatureLess>;

/// The levels of the setting VOXA_SecurityLevel.
enum class TSecurityLevel { Lenient, Global, Guest };

/// The by-pass entries of the by-pass file: action names and client addresses (or host names) in
/// two maps, so that a host name can never stand for an action.
struct TByPassEntries {
  /// Upper-cased action name to the comma list of the addresses allowed (empty: any client).
  Ref<IXMLContext> Actions;
  /// The addresses and host names for which every action needs no authentication.
  Ref<IXMLContext> Addresses;

  /// Whether a client with Address and Host may run Action without authentication: either is
  /// listed for every action, or Action is listed for any client or for either of them (an entry
  /// matches exactly). False without entries.
  bool Allow(const std::string& Action, const std::string& Address, const std::string& Host) const;
};

/// The security document and its group map as one reader sees them.
struct TSecuritySnapshot {
  /// None while no security file was loaded.
  Ref<IXMLCursor> Document;
  /// Group ID to the name of the context value that marks membership; none while none loaded.
  Ref<IXMLContext> GroupsMap;
};

/// The default profile values with their document, loaded together.
struct TProfileDefaults {
  Ref<IXMLContext2> Values;
  Ref<IXMLCursor> Document;
};

class TXMLApplication : public TAutoIntfObject<IXMLApplication2> {
 public:
  /// An application rooted at ApplicationDir: settings with the safe defaults (NewInitParams),
  /// empty application-wide values, no documents, pools or hooks.
  explicit TXMLApplication(const std::string& ApplicationDir);
  ~TXMLApplication() override;

  /// The current application object (SetXMLApplication); null when none or of another kind.
  static TXMLApplication* Current() noexcept;

  // ---- module classes (a process-wide registry, filled before the host runs) ----

  /// Registers a module class; a class name already registered (letter case ignored) keeps its
  /// first registration. The registry keeps registration order.
  static void AddModuleClass(TModuleClassItem ModuleClass);
  /// The registered classes, in registration order.
  static std::vector<TModuleClassItem> ModuleClasses();
  /// A new module of a registered compiled class (owned by the caller); null for a foreign
  /// class or no item. A failing constructor is raised again with the class name.
  static TXMLModule* CreateModule(const std::string& ClassName, const TModuleClassItem* Item);

  // ---- the application's own module instances ----

  /// The application's own instance of the module class ClassName (letter case ignored): made
  /// on first use from the module-class registry, under a lock, owned by the application and
  /// attached to no collection, so that application event components and compiled application
  /// handlers never run on a collection's modules. Null for a class not registered or not compiled.
  TXMLModule* ApplicationModule(const std::string& ClassName);
  /// The compiled application-event handler MethodName of the module ModuleName (empty: Module
  /// itself, else the module of that name in Module's collection), bound to the application's
  /// own instance of that module's class. Empty, with the lookup's log line, when there is none.
  TMethod FindApplicationHandler(TXMLModule& Module, const std::string& ModuleName, const std::string& MethodName);

  // ---- services ----

  /// Text with its "{$" name "}" placeholders expanded (the same as ExpandMacrosIntf).
  std::string ExpandMacros(const std::string& Text, const Ref<IXMLContext>& Context);
  /// A placeholder's value on its way into the text; FromClient when a value the client sent gave it.
  using TMacroFilter = std::function<std::string(std::string Value, bool FromClient)>;
  /// ExpandMacros with every value passed through Filter.
  std::string ExpandMacros(const std::string& Text, const Ref<IXMLContext>& Context, const TMacroFilter& Filter);
  std::string ExpandMacrosIntf(const std::string& Text, const Ref<IXMLContext>& Context) override;
  THookList FindHooks(const std::string& Signature) override;
  int GetHookCount(const std::string& Signature) override;
  /// Replaces the hook table (callers running a list of the old one finish it).
  void SetHooks(THookTable Hooks);
  void ExecuteAsync(const Ref<IXMLRequest>& Request, const std::string& Action) override;
  std::string GetDataSourceFilter(const std::string& ComponentName) override;
  TVOXAGenerator* GetGenerator() override { return Generator.get(); }
  /// Writes the request log line (when VOXA_LogRequest is "1") with Source as its source.
  void LogRequest(const Ref<IXMLRequest2>& Request, const std::string& Source);
  /// The setting VOXA_SecurityLevel (a server value, compared upper-cased). Any other value than
  /// GLOBAL or GUEST is lenient and logs a warning (again only when the value changes); an absent
  /// one is lenient without a warning.
  TSecurityLevel SecurityLevel();
  bool GetNeedToInitialize() const noexcept { return needToInitialize_.load(); }
  /// Whether the value of Name is never shown (error dumps and files, the request log line): a
  /// name of HiddenNames, a secret's name (foundation/SecretNames.h) or one of the built-in set
  /// of credentials (passwords, tokens, session identifiers, cookies, authorization headers).
  bool IsHiddenName(std::string_view Name) const;

  // ---- pools (ApplicationPools.cpp) ----

  /// Adds a pool; the first is the default pool.
  void AddPool(std::shared_ptr<TXMLCollectionPool> Pool);
  /// The pools in creation order.
  std::vector<std::shared_ptr<TXMLCollectionPool>> GetPools() const;
  /// Lets go of every pool, which frees its collections (the host's shut-down, once no request runs).
  void FreePools();
  /// The pool named Name (letter case ignored; empty: the first); none when there is none.
  std::shared_ptr<TXMLCollectionPool> GetPool(const std::string& Name) const;
  /// The pool at Index; EListError outside the list.
  std::shared_ptr<TXMLCollectionPool> GetPoolByIndex(int Index) const;
  /// Makes a new, empty collection for pool PoolName; when not set, a TXMLCollection with the
  /// pool's name and database statistics.
  std::function<Ref<TXMLCollection>(const Ref<IXMLRequest>& Request, const std::string& PoolName,
                                    TXMLCollectionPool& Pool)>
      CollectionFactory;
  /// The dispatch of a request on a borrowed collection, which the dispatch threads run.
  TCollectionDispatch CollectionDispatch;
  /// A new collection for Pool from CollectionFactory, with its dispatch thread when the pool or
  /// the settings ask for one and an instance of every registered module class placed in the
  /// pool, its threads affinity set, initialised. A failure frees the collection, is logged on
  /// Request and raised again.
  Ref<TXMLCollection> CreateNewXMLCollection(const Ref<IXMLRequest>& Request, const std::string& PoolName,
                                             TXMLCollectionPool& Pool);
  /// Adds to the XMLModules document an entry (Name, XMLPath) for Module when it has none; the
  /// document is not saved. Raises "XMLModules is nil" without a document.
  void CheckIfNotRegistered(const Ref<IXMLCursor>& Modules, TXMLModule& Module);
  /// Builds a collection for the pool PoolName (empty: the first pool) and adds it; nothing when
  /// no pool has that name.
  void AddNewXMLCollection(const Ref<IXMLRequest>& Request, const std::string& PoolName);
  /// The administration's operations on the collection at Index of pool PoolName; nothing when
  /// no pool has that name.
  void KillModule(const std::string& PoolName, int Index);
  void KillRequest(const std::string& PoolName, const std::string& IndexText);
  void SetModuleStatus(const std::string& PoolName, int Index, bool Enabled);
  void SuspendModule(const std::string& PoolName, int Index);
  void ResumeModule(const std::string& PoolName, int Index);

  // ---- request dispatch (ApplicationDispatch.cpp) ----

  /// The whole road of Request on Pool: borrow a collection, dispatch on it (on its dispatch
  /// thread when it has one), commit and close its data sources, queue the sub-requests, return
  /// the collection. A failure nobody handles is raised again.
  void GetAvailableXMLCollectionAndDispatchRequest(TXMLCollectionPool& Pool, const Ref<IXMLRequest>& Request,
                                                   bool& Handled);
  /// The dispatch of Request on a borrowed Collection: authentication, the loop over the action
  /// and its next actions, the events. Also what the collection's dispatch thread runs.
  void XMLCollectionDispatchRequest(TXMLCollection& Collection, const Ref<IXMLRequest>& Request, bool& Handled);
  /// Runs the action component Component of Module (none: a component of the collection itself).
  void ExecuteActionComponent(TXMLCollection& Collection, const Ref<IXMLRequest>& Request, TXMLModule* Module,
                              bool& Handled, TComponent* Component);
  /// Makes the request's Action one that ActionPools knows (ActionNotFound handlers may map it).
  void ResolveAction(const Ref<IXMLRequest>& Request);
  /// Runs Action (empty: the request's own) inside the process on the pool mapped to it; a
  /// failure becomes the error response unless VOXA_RaiseException is "1", and never leaves.
  void ExecuteLocalRequest(const Ref<IXMLRequest>& Request, const std::string& Action);
  /// Turns a failure of Request into its error response (ErrorResponses.cpp): the application's
  /// OnException, else the error page, the exception document, the SOAP fault, the XML error body
  /// or the simple HTML body, with the request error file and the event-log entry. Never raises.
  void HandleException(const Ref<IXMLRequest>& Request, const std::exception& E);
  /// Writes Content as the request error file FileName below VOXA_LogDir (relative to RootDir);
  /// a failure is logged, never raised.
  void LogRequestError(const Ref<IXMLRequest>& Request, const std::string& Content, const std::string& FileName);

  // ---- authentication and authorization (ApplicationSecurity.cpp) ----

  /// Who the user is: called once per dispatch, after BeforeDispatch. Resets the identity values
  /// first (server values), then by-pass, OnAuthenticate and the user check by security level.
  void CheckAuthentication(TXMLCollection& Collection, const Ref<IXMLRequest>& Request);
  /// Whether the user may run Component for Action: called before every action component runs.
  /// The by-pass is decided for Action itself, never inherited from the request's first action.
  void CheckAuthorization(TXMLCollection& Collection, TComponent& Component, const std::string& Action,
                          const Ref<IXMLRequest>& Request);
  /// The by-pass decision for the request's action (OnByPass, then the by-pass file); written
  /// into VOXA_ByPass whatever the outcome.
  bool IsByPass(TXMLCollection& Collection, const Ref<IXMLRequest>& Request);

  // ---- the security and by-pass files (SecurityFiles.cpp) ----

  /// Sets SecurityFileName and ByPassFileName from the settings VOXA_SecurityFile and
  /// VOXA_ByPassFile (server values), relative to RootDir; an absent setting leaves no file. Called by the host.
  void ReadSecuritySettings();
  /// Loads the security file on first use and again when its time changed (with CheckFileAge
  /// on); the new document replaces the old one whole. Nothing without a file name.
  void CheckSecurityFile();
  /// The current security document and group map (the reader's own references).
  TSecuritySnapshot SecuritySnapshot();
  /// Changes the security document copy-on-write: Change gets a copy of the current document
  /// (loaded first when needed; none raises), which replaces it once Change returns; readers
  /// keep the one they took. Under SecurityLock.
  void ChangeSecurityDoc(const std::function<void(const Ref<IXMLCursor>& Document)>& Change);
  /// Saves SecurityDoc to SecurityFileName and records the file's new time, so that the save
  /// causes no reload; nothing without a file name or document.
  void SaveSecurityFile();
  /// Loads the by-pass file on first use and again when its time changed (with CheckFileAge on)
  /// into new maps that replace the old ones; the current entries (empty without a file name).
  TByPassEntries CheckByPassFile();
  /// Adds Name (trimmed; ignored when empty) to List: with Reset its entry starts empty; a
  /// non-empty Value joins its comma list unless the list already holds it as an entry.
  static void AddToParamList(IXMLContext& List, const std::string& Name, const std::string& Value, bool Reset);

  // ---- messages and profiles (Messages.cpp, Profiles.cpp) ----

  /// Takes from the settings what the error responses, messages and profiles read: HiddenNames
  /// (VOXA_HiddenNames, comma text) and the messages and master profiles files
  /// (VOXA_MessagesFile, VOXA_ProfilesFile, VOXA_ProfilesDefaultsFile, relative to RootDir).
  /// The host calls it once the settings are in.
  void ReadMessagesAndProfilesSettings();
  /// The text of the message Code in the request's language (VOXA_Language, else ENGLISH; a
  /// message missing there is taken in ENGLISH), placeholders expanded against Context; Code
  /// itself when it is no message code or no message has it. A failure is logged on Request
  /// and raised again.
  std::string GetMessage(const std::string& Code, const Ref<IXMLRequest>& Request, const Ref<IXMLContext>& Context);
  /// Gives Request the profile of its user (VOXA_UserID, else USER_PSN): the user's file in the
  /// folder VOXA_ProfileDir, else the default profile. A failure is logged on Request and raised.
  void LoadProfile(const Ref<IXMLRequest>& Request);
  /// Loads the master profiles files into ProfileDefaults when they changed.
  void CheckProfilesFile();

  // ---- asynchronous execution (ApplicationAsync.cpp) ----

  /// Starts the asynchronous worker over Queue, running each request with Dispatch; ExecuteAsync
  /// queues there from now on. A worker already running is stopped first.
  void StartAsyncThread(std::shared_ptr<TXMLRequestQueue> Queue, TAsyncDispatch Dispatch);
  /// Lets the worker run what is queued, then stops it; ExecuteAsync raises again afterwards.
  void StopAsyncThread();
  /// The asynchronous worker's queue; none while no worker runs.
  std::shared_ptr<TXMLRequestQueue> GetAsyncQueue() const;
  /// Attaches Progress to the upload RequestID when it is registered (True); registers an
  /// unknown RequestID when Progress is none. The registry does not own Progress.
  bool UploadRegister(const std::string& RequestID, TXMLUploadProgress* Progress);
  /// Removes the registration of upload RequestID (the receiving side, once the upload ended).
  void UploadUnregister(const std::string& RequestID);

  // ---- data (filled by the host before the first request) ----

  /// The aliases document; third source of placeholder values.
  Ref<IXMLCursor> Aliases;
  /// The server program's file name.
  std::string DLLFileName;
  /// The folder against which relative file names are resolved.
  std::string RootDir;
  /// The by-pass entries of ByPassFileName, rebuilt whole on each load.
  TSharedDocument<TByPassEntries> ByPassMap;
  std::string ByPassFileName;
  /// Services keep their compiled stylesheets in the collection's XSL cache.
  bool CacheXSL = false;
  /// Names whose values are never shown in dumps and the request log line (beside the secret names).
  TWideStrings HiddenNames;
  /// The system log's socket, where the event source of the error responses reports.
  std::string EventLogSocket = kSystemLogSocket;
  /// The dynamic databases document; its file (empty: "Databases.xml" beside the program).
  TSharedDocument<Ref<IXMLCursor>> DatabasesDoc;
  std::string DatabasesFileName;
  /// The data-source configuration (root "DataSources").
  Ref<IXMLCursor> Config;
  /// The default profile values and document, and their files.
  TSharedDocument<TProfileDefaults> ProfileDefaults;
  std::string ProfilesFileName;
  std::string ProfilesDefaultsFileName;
  /// Display names of the compiled ActionNotFound and OnException handlers (for the debugger):
  /// the modules that gave them. Under ComponentsLock.
  TWideStrings ActionNotFoundNames;
  TWideStrings OnExceptionNames;
  /// A database component's name to a module name, "." and the method of its row filter.
  TWideStrings DataSourceFilters;
  /// Application-wide values; last parent of every request context.
  Ref<IXMLContext2> GlobalParams;
  /// The settings (keys "VOXA_...").
  Ref<IXMLContext2> InitParams;
  /// The messages document and its file.
  TSharedDocument<Ref<IXMLCursor>> MessagesDoc;
  std::string MessagesFileName;
  /// The server configuration; its Pool children configure the pools.
  Ref<IXMLCursor> ServerConfig;
  /// The security file's state, read and replaced under SecurityLock. A published document is
  /// never changed in place (ChangeSecurityDoc); SecurityFileTime 0: never loaded.
  std::mutex SecurityLock;
  Ref<IXMLCursor> SecurityDoc;
  Ref<IXMLContext> GroupsMap;
  std::int64_t SecurityFileTime = 0;
  std::string SecurityFileName;
  /// The upload registry, guarded by UploadsLock.
  TWideStrings Uploads;
  std::mutex UploadsLock;
  /// Per-user profile caches (user key to the profile context, with the file time as the
  /// value, and to the profile document), both under ProfilesLock; a cached context or
  /// document is replaced, never changed.
  Ref<IXMLContext2> ProfileItemsCache;
  Ref<IXMLContext2> ProfileDocsCache;
  std::mutex ProfilesLock;
  /// The catalogue statements per database server, or none.
  Ref<IXMLCursor> SystemTablesConfig;
  /// The application event components: key "<module name>.<component name>", object the
  /// component of the application's own module instance (ApplicationModule). Under ComponentsLock.
  TWideStrings AppEvents;
  /// Further names every service adds to its standard parameter block.
  TWideStrings ParamNames;
  /// The modules whose services files were loaded. Under ComponentsLock.
  TWideStrings ModuleNames;
  /// The XMLModules document: one XMLModule element per module. The pools add entries to it
  /// while collections read it: both under XMLModulesLock.
  Ref<IXMLCursor> XMLModules;
  std::mutex XMLModulesLock;
  /// Action name to pool name. Under ComponentsLock.
  Ref<IXMLContext2> ActionPools;
  /// Guards AppEvents, ActionPools, ModuleNames and the compiled application handlers with their
  /// name lists: collections fill them while they initialise, on their own threads, and
  /// dispatches read them.
  std::mutex ComponentsLock;
  /// Compiled handlers of the application events, each with the list of the modules that gave
  /// them (ActionNotFoundNames, OnExceptionNames, OnEnqueueAsyncRequestNames). Collections add
  /// to them while they initialise, on their own threads: under ComponentsLock, readers included.
  std::vector<TMethod> OnActionNotFound;
  std::vector<TMethod> OnEnqueueAsyncRequest;
  std::vector<TMethod> OnException;
  TWideStrings OnEnqueueAsyncRequestNames;
  /// Collections run each configured module's Initialize while they initialise (off unless the
  /// host turns it on).
  bool InitializeModulesWithCollection = false;
  /// Requests, reading request bodies, streaming responses, initialisation.
  TStats Stats;
  TStats ReadClientStats;
  TStats StreamStats;
  TStats InitializeStats;
  /// The plug-in libraries the host loaded.
  TWideStrings Plugins;
  /// The identifier generator (CreateGenerator); none: every identifier is empty.
  Ref<TVOXAGenerator> Generator;

 protected:
  Ref<IXMLCursor> GetAliasesImpl() override { return Aliases; }
  std::string GetDLLFileNameImpl() override { return DLLFileName; }
  std::string GetRootDirImpl() override { return RootDir; }
  Ref<IXMLContext> GetInitParamsImpl() override { return InitParams; }
  Ref<IXMLContext> GetInitParams2Impl() override { return InitParams; }
  Ref<IXMLCursor> GetConfigImpl() override { return Config; }
  Ref<IXMLContext> GetGlobalParamsImpl() override { return GlobalParams; }
  void SetNeedToInitializeImpl(bool Value) override;

 private:
  std::string MacroValue(const std::string& Name, const Ref<IXMLContext>& Context, bool& FromClient);
  // The modules of the registered classes placed in pool PoolName join Collection.
  void AddModules(const Ref<IXMLRequest>& Request, const std::string& PoolName, TXMLCollection& Collection,
                  bool ConfigHasPools);

  std::atomic<bool> needToInitialize_{false};
  mutable std::mutex hooksLock_;  // guards hooks_ (the pointer; the table is never changed)
  std::shared_ptr<const THookTable> hooks_;
  mutable std::mutex poolsLock_;  // guards pools_
  std::vector<std::shared_ptr<TXMLCollectionPool>> pools_;
  struct ModuleDeleter {
    void operator()(TXMLModule* Module) const;
  };
  std::mutex applicationModulesLock_;  // guards applicationModules_
  std::vector<std::unique_ptr<TXMLModule, ModuleDeleter>> applicationModules_;
  std::mutex asyncStopLock_;  // one StopAsyncThread at a time (it waits for the worker unlocked)
  mutable std::mutex asyncLock_;  // guards asyncQueue_ and asyncThread_; held while queuing
  std::shared_ptr<TXMLRequestQueue> asyncQueue_;
  TXMLThreadPtr<TXMLAsyncThread> asyncThread_;
  std::mutex securityLevelLock_;  // guards warnedSecurityLevel_, the last value warned about
  std::string warnedSecurityLevel_;
  // TXMLApplication.HandleException.ReportEventLog: an error entry with Message under the source
  // VOXA_InstanceName, registered on first use.
  void ReportEventLog(const Ref<IXMLRequest>& Request, const std::string& Message);
  std::mutex eventSourceLock_;  // guards eventSource_, registered on first use
  std::shared_ptr<const TEventSource> eventSource_;
};

}  // namespace voxa
