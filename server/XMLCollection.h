// TXMLCollection: one complete runtime copy of the application: an instance of every module with
// its components, the databases and named queries, the action components, the script hosts with
// their loaded code and shared objects, the collection event tables, three caches and the
// statistics. A pool holds several; a request borrows one for its whole dispatch.
//
// Sources by responsibility: XMLCollection.cpp (creation, destruction, flags, caches, profiling,
// the script-visible members), CollectionComponents.cpp (modules and components joining, lookups,
// cached queries), CollectionScripts.cpp (script code and shared adapters), CollectionHooks.cpp
// (hook services), CollectionDataServices.cpp (named queries against the request context,
// pivoting), CollectionInitialize.cpp (data sources, modules and module events from the
// configuration), ServicesFile.cpp and QueriesFile.cpp (a module's services and queries files).
//
// Ownership: modules and their components, cached queries, databases without an owner and the
// objects map are the collection's. Modules and shared adapters hold references back to it, so
// whoever ends a collection calls Free, which breaks those cycles; the last reference then
// destroys it.
//
// Thread safety: one thread at a time (the request's, or the dispatch thread); the collection
// takes no locks. The shared things it touches during AddComponent (the application's
// ActionPools and AppEvents) are locked by the application.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/ScriptEvent.h"
#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/IXMLApplication.h"
#include "interfaces/IXMLCollection.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

class IXMLScript;
class TCustomXMLCollectionThread;
class TDispatchAdapter;
class TXMLHashMap;

/// The statistics record of one profile name, as the profile map holds it.
class TProfileStats : public TInterfacedObject {
 public:
  TStats Stats;
};

class TXMLCollection : public TAutoIntfObject<IXMLCollection2> {
 public:
  /// Every map and list empty; Enabled and the three initialisation flags set; the creation time.
  TXMLCollection();
  /// Disconnects the databases and frees the modules, cached queries, maps and the objects;
  /// a dispatch thread is told to end.
  ~TXMLCollection() override;
  TXMLCollection(const TXMLCollection&) = delete;
  TXMLCollection& operator=(const TXMLCollection&) = delete;

  /// The collection's class name, the source of its log lines and the head of its messages.
  static constexpr const char* ClassName = "TXMLCollection";

  /// Ends the collection for its holder: Cleanup, then every shared adapter points at nothing and
  /// the script hosts go, so nothing it owns refers back to it.
  void Free();
  /// Detaches every module and every action component's service from the collection.
  void Cleanup();
  /// Registers one component of module ModuleName by kind (databases, queries, action
  /// components, application and collection event components); other kinds are ignored.
  void AddComponent(TComponent* Component, const std::string& ModuleName);
  /// The action component Name; raises "Component "Name" not found." when none.
  TComponent* FindComponent(const std::string& Name);
  /// Attaches the request being served (none detaches it).
  void SetXMLRequest(const Ref<IXMLRequest>& Request);
  /// The modules' queries re-bound to this collection's databases.
  void InitializeModuleQueries(TXMLModule* Module);

  // ---- IXMLCollection2 ----
  void AddCode(const std::string& Language, const std::string& ModuleName, const std::string& MethodName,
               const std::string& FileName) override;
  void Add(TXMLModule* Module) override;
  void AddScriptCode(const std::string& Language, const std::string& ModuleName, const std::string& MethodName,
                     const std::string& Code, const std::string& FileName) override;
  void DBForEachProc(const std::string& QueryName, const TDBForEachProc& Proc) override;
  void ExecuteHooks(const std::string& EventSignature, const Ref<IXMLCursor>& InputDoc,
                    const Ref<IXMLCursor>& OutputDoc) override;
  void ExecuteMethod(const std::string& Language, const std::string& ModuleName, const std::string& MethodName,
                     const std::string& FileName, const DispatchArgs& Params) override;
  TStats& GetAfterDispatchStats() override { return AfterDispatchStats_; }
  TStats& GetOnAuthenticateStats() override { return OnAuthenticateStats_; }
  TStats& GetOnAuthorizeStats() override { return OnAuthorizeStats_; }
  TStats& GetBeforeDispatchStats() override { return BeforeDispatchStats_; }
  TStats& GetOnByPassStats() override { return OnByPassStats_; }
  TDacQuery* GetCachedQuery(const std::string& DataSource, const std::string& SQL,
                            const std::string& ParamTypes) override;
  TComponent* ComponentByName(const std::string& Name) override;
  int GetComponentCount() override { return static_cast<int>(Components_.size()); }
  TComponent* GetComponent(int Index) override;
  TDacDatabase* DatabaseByName(const std::string& Name) override;
  TDacDatabase* DatabaseByIndex(int Index) override;
  Ref<IDispatchAdapter> SetDispatchShared(const std::string& Name, const Ref<IDispatch>& Dispatch) override;
  Ref<IDispatchAdapter> GetDispatchAdapterShared(const std::string& Name, const Ref<IDispatch>& Dispatch) override;
  int GetEventMethodCount(TXMLCollectionEvent Event) override;
  TMethod GetEventMethod(TXMLCollectionEvent Event, int Index) override;
  std::string GetEventMethodName(TXMLCollectionEvent Event, int Index) override;
  TXMLModule* ModuleByName(const std::string& Name) override;
  int GetModuleCount() override { return Modules_.GetCount(); }
  TXMLModule* GetModuleNo(int Index) override;
  bool GetNeedToInitialize() override { return NeedToInitialize_; }
  bool GetReloadDataSources() override { return ReloadDataSources_; }
  bool GetReloadModules() override { return ReloadModules_; }
  Ref<IXMLContext> GetProfileStats() override;
  std::string GetPoolName() override { return PoolName; }
  TDacQuery* QueryByName(const std::string& Name) override;
  int GetScriptEventCount(TXMLCollectionEvent Event) override;
  TScriptEvent GetScriptEvent(TXMLCollectionEvent Event, int Index) override;
  std::string GetScriptEventName(TXMLCollectionEvent Event, int Index) override;
  Ref<IXMLContext> GetObjects() override;
  int GetDispatchSharedCount() override;
  TWideStrings& GetEventComponents() override { return EventComponents_; }
  void RegisterDispatchShared() override;
  void Initialize(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Config,
                  const Ref<IXMLCursor>& XMLModules) override;
  void InitializeModuleComponents(const Ref<IXMLRequest>& Request, TXMLModule* Module) override;
  void ClearCodeCache() override;
  void ReleaseDispatchShared(int Index) override;
  void SetNeedToInitialize(bool Value) override { NeedToInitialize_ = Value; }
  void SetReloadDataSources(bool Value) override;
  void SetReloadModules(bool Value) override;

  // ---- the per-event tables (filled by the configuration) ----

  /// The compiled handlers of one collection event, with the module that gave each.
  struct TEventMethods {
    std::vector<TMethod> Methods;
    TWideStrings ModuleNames;
  };
  /// The script handlers of one collection event, with the module that gave each.
  struct TScriptEvents {
    std::vector<TScriptEvent> Events;
    TWideStrings ModuleNames;
  };
  TEventMethods& EventMethods(TXMLCollectionEvent Event);
  TScriptEvents& ScriptEvents(TXMLCollectionEvent Event);

  // ---- data the pool sets and reads ----

  /// Statistics of the dispatch of each request.
  TStats DispatchStats;
  /// The pool's statistics of database time (not owned; may be null); every database that
  /// joins receives it.
  TStats* PoolDatabaseStats = nullptr;
  std::string PoolName;
  bool Enabled = true;
  bool Busy = false;
  bool ToBeRemoved = false;
  bool Suspended = false;
  /// Counter value at which the pool gave the collection to its current request.
  std::int64_t AcquisitionTicks = 0;
  /// Sum of the ticks requests waited before they got this collection.
  std::int64_t TotalWaitTicks = 0;
  const TDateTime CreationTime;
  /// The serving thread's affinity (set by the pool).
  bool ThreadAffinity = false;
  std::uint64_t ThreadAffinityMask = 0;
  /// The thread serving the current request.
  TThreadHandle ServingThread{};
  /// Reused by the pivoting operations.
  TWideStrings ScratchList;

  /// The dispatch thread, or null; the thread sets it when it is made and clears it when it goes.
  TCustomXMLCollectionThread* GetDispatchThread() const noexcept { return DispatchThread_.load(); }
  void SetDispatchThread(TCustomXMLCollectionThread* Thread) noexcept { DispatchThread_.store(Thread); }

 protected:
  // ---- IXMLCollection ----
  void DBBatchImpl(const std::string& QueryName) override;
  void DBExtractImpl(const std::string& QueryName) override;
  void FetchQueryImpl(const Ref<IDacQuery>& Query) override;
  void ExecuteImpl(const std::string& ServiceName) override;
  Ref<IXMLCursor> Execute2Impl(const std::string& ServiceName, const Ref<IXMLCursor>& InputDoc,
                               const Ref<IXMLCursor>& OutputDoc) override;
  void ExecuteSoapOperationImpl(const std::string& Name) override;
  void ExecuteXMLInstructionImpl(const std::string& ServiceName, const std::string& InstructionName,
                                 const Ref<IXMLCursor>& InputDoc, const Ref<IXMLCursor>& OutputDoc) override;
  Ref<IXMLService> FindXMLServiceImpl(const std::string& Name) override;
  Ref<IDacDatabase> GetDatabaseImpl(const std::string& Name) override;
  int GetDatabaseCountImpl() override { return Databases_.GetCount(); }
  Ref<IDacDatabase> GetDatabaseByIndexImpl(int Index) override;
  Ref<IDacQuery> GetQueryImpl(const std::string& Name) override;
  Ref<ISoapOperation> GetSoapOperationImpl(const std::string& Name) override;
  Ref<IXMLService> GetXMLServiceImpl(const std::string& Name) override;
  void PivotImpl(const std::string& Name) override;
  void UnpivotImpl(const std::string& Fields, const std::string& Name) override;
  Ref<IXMLContext> GetXMLCacheImpl() override;
  Ref<IXMLRequest> GetXMLRequestImpl() override { return Request_; }
  Ref<IXMLContext> GetXSLCacheImpl() override;
  Ref<IXMLCursor> CreateXMLCursorImpl() override;
  Ref<IXSLProc> CreateXSLProcImpl() override;
  void AddSubRequestImpl(const std::string& Action) override;
  void PivotFieldsImpl(const std::string& Name, const std::string& Fields) override;
  void DBForEachImpl(const std::string& QueryName, const std::string& ServiceName) override;
  void RemoveXMLCacheItemImpl(const std::string& Key) override;
  void ProfileBeginImpl(const std::string& Name) override;
  void ProfileEndImpl() override;
  std::string ExpandMacrosImpl(const std::string& Text) override;

 private:
  // The action component Name (FindComponent) or "Component <Name> is not an XMLService".
  TComponent* FindActionComponent(const std::string& Name);
  // The attached request's context; raises "TXMLCollection.<Operation> - No request" without one.
  Ref<IXMLContext> RequestContext(const char* Operation) const;
  // The named query of a data service, with its call-stack entry and debugger item open while
  // Run runs; Dump: a debugger dump named Operation afterwards.
  void RunOnQuery(const char* Operation, const std::string& QueryName, bool Dump,
                  const std::function<void(TDacQuery&, const Ref<IXMLContext>&)>& Run);

  // ---- initialisation from the configuration documents ----
  void InitializeExtDataSources(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Config);
  void InitializeDataSource(const Ref<IXMLCursor>& Section);
  void InitializeExtModules(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& XMLModules);
  void InitializeModule(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Section);
  // The application, collection and module events that Section binds for Module (Request: the
  // trace lines' request).
  void InitializeModuleEvents(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Section, TXMLModule& Module);
  // The module's services file: its action components, when the file is new or changed.
  void LoadServicesFile(TXMLModule& Module);
  // The module's queries file: its named queries, when the file is new or changed.
  void LoadQueriesFile(TXMLModule& Module);
  // The action component of an XMLService section, made when missing, with its properties.
  void InitializeXMLComponent(TXMLModule& Module, const Ref<IXMLCursor>& Section, const std::string& BaseDir);
  // The named query of a Query section, made when missing, on its database.
  void InitializeQuery(TXMLModule& Module, const Ref<IXMLCursor>& Section);
  // Whether a DataSource or XMLModule section applies to this collection's pool; DefaultPools
  // are the pools of a section without Pools when the server configuration names no pool.
  bool AppliesToPool(const Ref<IXMLCursor>& Section, std::initializer_list<const char*> DefaultPools) const;
  // Raises the duplicate-name error when Component's name is registered for another kind, or for
  // the same kind unless SameKindAccepted.
  void CheckDuplicate(TComponent* Component, const std::string& ModuleName, bool (*IsKind)(TComponent*),
                      bool SameKindAccepted);
  // Enters Component in the component map (a registered name now names it).
  void EnterComponent(TComponent* Component, const std::string& ModuleName);
  // Enters the application's own counterpart of an application events component in AppEvents.
  void AddApplicationEvents(TComponent* Component, const std::string& ModuleName);
  // One hook of a signature.
  void RunHook(const std::string& SignatureEntry, const THookItem& Hook, const Ref<IXMLCursor>& InputDoc,
               const Ref<IXMLCursor>& OutputDoc);
  // Points the five standard adapters at the application, the collection and, WithRequest, the
  // attached request and its context (else at nothing).
  void ShareStandardObjects(bool WithRequest);
  // The adapter Name (made when missing) pointed at Dispatch.
  Ref<TDispatchAdapter> PointSharedAdapter(const std::string& Name, const Ref<IDispatch>& Dispatch);
  // The host of Language, or null.
  IXMLScript* ScriptHost(const std::string& Language);
  // The attached request's direct interface, or null.
  IXMLRequest2* Request2() const noexcept { return dynamic_cast<IXMLRequest2*>(Request_.get()); }

  TStats AfterDispatchStats_;
  TStats OnAuthenticateStats_;
  TStats OnAuthorizeStats_;
  TStats BeforeDispatchStats_;
  TStats OnByPassStats_;

  // The component map: entries in insertion order, found by upper-cased name.
  struct ComponentEntry {
    TComponent* Component;
    std::string ModuleName;  // the module that registered it
  };
  std::vector<ComponentEntry> Components_;
  std::unordered_map<std::string, std::size_t> ComponentIndex_;
  TWideStrings Databases_;
  TWideStrings Queries_;
  // The queries GetCachedQuery made, with the texts they were asked for.
  struct CachedQuery {
    std::string SQL;
    std::string ParamTypes;
    std::unique_ptr<TDacQuery> Query;
  };
  std::vector<CachedQuery> CachedQueries_;
  TWideStrings Modules_;
  std::vector<TComponentPtr<TXMLModule>> OwnedModules_;  // every module added without owner, entered or not
  TWideStrings EventComponents_;
  TEventMethods EventMethods_[kXMLCollectionEventCount];
  TScriptEvents ScriptEvents_[kXMLCollectionEventCount];

  // language -> host
  std::vector<std::pair<std::string, Ref<IXMLScript>>> Scripts_;
  TWideStrings CodeFiles_;  // file name, data: last-write time
  std::vector<Ref<TDispatchAdapter>> SharedAdapters_;  // in creation order; names are their own
  int NextShared_ = 0;

  Ref<IXMLContext2> Objects_;
  Ref<IXMLContext2> SoapOperations_;
  Ref<IXMLContext2> XMLCache_;
  Ref<IXMLContext2> XSLCache_;
  Ref<IXMLContext2> ProfileStats_;
  std::vector<std::string> ProfileStack_;

  // The application flags collections from other threads.
  std::atomic<bool> NeedToInitialize_{true};
  std::atomic<bool> ReloadDataSources_{true};
  std::atomic<bool> ReloadModules_{true};

  std::atomic<TCustomXMLCollectionThread*> DispatchThread_{nullptr};
  Ref<IXMLRequest> Request_;
  // Whether the server configuration holds a Pool element, noted by each Initialize.
  bool ConfigHasPools_ = false;
};

}  // namespace voxa
