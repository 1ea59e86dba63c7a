// IXMLCollection: the XML collection as the engine, services and scripts reach it (script-visible:
// an exception leaves each member as EOleException carrying the message), and IXMLCollection2,
// its directly-called extension (modules, components, databases, queries, event tables, script
// code, shared script objects, hooks, initialisation flags; raises unchanged). The server
// implements both. Thread safety: a collection serves one request at a time, on that request's
// thread; only the initialisation flags may be set from another thread. Objects given out
// (components, modules, databases, queries, statistics, lists) are the collection's own, valid
// while it lives and holds them.
#pragma once

#include <functional>
#include <string>

#include "interfaces/EventHandlers.h"
#include "interfaces/IDacDatabase.h"
#include "interfaces/IDacQuery.h"
#include "interfaces/ISoapOperation.h"
#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLRequest.h"
#include "interfaces/IXMLService.h"
#include "interfaces/IXSLProc.h"
#include "platform/Dispatch.h"
#include "platform/rtl/Component.h"

namespace voxa {

class IDispatchAdapter;
class TDacDatabase;
class TDacQuery;
class TStats;
class TWideStrings;
class TXMLModule;
struct TScriptEvent;

/// GUIDs kept as named constants only.
inline constexpr const char* IID_IXMLCollection = "{18537E08-2B5A-11D5-88C0-0060087D03E0}";
inline constexpr const char* IID_IXMLCollection2 = "{5B326E51-4EB3-11D5-88CE-0060087D03E0}";

/// The collection events, numbered as the per-event tables of a collection are.
enum TXMLCollectionEvent : int {
  ceAfterDispatch,
  ceBeforeDispatch,
  ceOnAuthenticate,
  ceOnAuthorize,
  ceOnByPass,
  ceOnException,
  ceOnExecuteXMLService,
  ceOnInitialize,
};
inline constexpr int kXMLCollectionEventCount = 8;

/// The row step of DBForEachProc: called once per row, after the row's values were copied into
/// the context. What Delphi passed as the procedure's data is held by the function.
using TDBForEachProc = std::function<void(TDacQuery& Query, const Ref<IXMLContext>& Context)>;

/// An application's XML collection: databases, queries, modules and their action components.
class IXMLCollection : public virtual IDispatch {
 public:
  VOXA_SCRIPT_MEMBER(void, DBBatch, (const std::string&, QueryName));
  VOXA_SCRIPT_MEMBER(void, DBExtract, (const std::string&, QueryName));
  VOXA_SCRIPT_MEMBER(void, FetchQuery, (const Ref<IDacQuery>&, Query));
  /// Runs the named action component's service as an action.
  VOXA_SCRIPT_MEMBER(void, Execute, (const std::string&, ServiceName));
  /// Runs the named service on the given documents; the result document.
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, Execute2, (const std::string&, ServiceName), (const Ref<IXMLCursor>&, InputDoc),
                     (const Ref<IXMLCursor>&, OutputDoc));
  VOXA_SCRIPT_MEMBER(void, ExecuteSoapOperation, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(void, ExecuteXMLInstruction, (const std::string&, ServiceName), (const std::string&, InstructionName),
                     (const Ref<IXMLCursor>&, InputDoc), (const Ref<IXMLCursor>&, OutputDoc));
  /// As GetXMLService, but a missing service raises.
  VOXA_SCRIPT_MEMBER(Ref<IXMLService>, FindXMLService, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(Ref<IDacDatabase>, GetDatabase, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(int, GetDatabaseCount);
  VOXA_SCRIPT_MEMBER(Ref<IDacDatabase>, GetDatabaseByIndex, (int, Index));
  VOXA_SCRIPT_MEMBER(Ref<IDacQuery>, GetQuery, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(Ref<ISoapOperation>, GetSoapOperation, (const std::string&, Name));
  /// The service of the action component Name; none when there is none.
  VOXA_SCRIPT_MEMBER(Ref<IXMLService>, GetXMLService, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(void, Pivot, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(void, Unpivot, (const std::string&, Fields), (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(Ref<IXMLContext>, GetXMLCache);
  /// The attached request; none between requests.
  VOXA_SCRIPT_MEMBER(Ref<IXMLRequest>, GetXMLRequest);
  VOXA_SCRIPT_MEMBER(Ref<IXMLContext>, GetXSLCache);
  VOXA_SCRIPT_MEMBER(Ref<IXMLCursor>, CreateXMLCursor);
  VOXA_SCRIPT_MEMBER(Ref<IXSLProc>, CreateXSLProc);
  VOXA_SCRIPT_MEMBER(void, AddSubRequest, (const std::string&, Action));
  VOXA_SCRIPT_MEMBER(void, PivotFields, (const std::string&, Name), (const std::string&, Fields));
  VOXA_SCRIPT_MEMBER(void, DBForEach, (const std::string&, QueryName), (const std::string&, ServiceName));
  VOXA_SCRIPT_MEMBER(void, RemoveXMLCacheItem, (const std::string&, Key));
  VOXA_SCRIPT_MEMBER(void, ProfileBegin, (const std::string&, Name));
  VOXA_SCRIPT_MEMBER(void, ProfileEnd);
  /// Text with its placeholders expanded from the attached request's context.
  VOXA_SCRIPT_MEMBER(std::string, ExpandMacros, (const std::string&, Text));

  /// The members scripts reach by name (IXMLCollection2 adds none).
  static const DispatchTable& ScriptMembers();
};

/// The directly-called extension of IXMLCollection.
class IXMLCollection2 : public IXMLCollection {
 public:
  /// Loads a script file into the host of Language (again when its date changed).
  virtual void AddCode(const std::string& Language, const std::string& ModuleName, const std::string& MethodName,
                       const std::string& FileName) = 0;
  /// Adds a module and its components.
  virtual void Add(TXMLModule* Module) = 0;
  virtual void AddScriptCode(const std::string& Language, const std::string& ModuleName,
                             const std::string& MethodName, const std::string& Code, const std::string& FileName) = 0;
  virtual void DBForEachProc(const std::string& QueryName, const TDBForEachProc& Proc) = 0;
  /// Runs the hook services registered for EventSignature.
  virtual void ExecuteHooks(const std::string& EventSignature, const Ref<IXMLCursor>& InputDoc,
                            const Ref<IXMLCursor>& OutputDoc) = 0;
  /// Runs a script procedure with Params; its result is discarded.
  virtual void ExecuteMethod(const std::string& Language, const std::string& ModuleName,
                             const std::string& MethodName, const std::string& FileName,
                             const DispatchArgs& Params) = 0;
  virtual TStats& GetAfterDispatchStats() = 0;
  virtual TStats& GetOnAuthenticateStats() = 0;
  virtual TStats& GetOnAuthorizeStats() = 0;
  virtual TStats& GetBeforeDispatchStats() = 0;
  virtual TStats& GetOnByPassStats() = 0;
  /// A query for SQL on DataSource, made once and kept by the collection.
  virtual TDacQuery* GetCachedQuery(const std::string& DataSource, const std::string& SQL,
                                    const std::string& ParamTypes) = 0;
  /// The component of that name; null when none.
  virtual TComponent* ComponentByName(const std::string& Name) = 0;
  virtual int GetComponentCount() = 0;
  virtual TComponent* GetComponent(int Index) = 0;
  /// The database of that name (a blank name: the first); null when none.
  virtual TDacDatabase* DatabaseByName(const std::string& Name) = 0;
  virtual TDacDatabase* DatabaseByIndex(int Index) = 0;
  /// Wraps Dispatch in the next free shared adapter.
  virtual Ref<IDispatchAdapter> SetDispatchShared(const std::string& Name, const Ref<IDispatch>& Dispatch) = 0;
  /// The adapter of that name (created when missing), pointed at Dispatch.
  virtual Ref<IDispatchAdapter> GetDispatchAdapterShared(const std::string& Name, const Ref<IDispatch>& Dispatch) = 0;
  virtual int GetEventMethodCount(TXMLCollectionEvent Event) = 0;
  virtual TMethod GetEventMethod(TXMLCollectionEvent Event, int Index) = 0;
  /// The module that contributed the compiled handler.
  virtual std::string GetEventMethodName(TXMLCollectionEvent Event, int Index) = 0;
  virtual TXMLModule* ModuleByName(const std::string& Name) = 0;
  virtual int GetModuleCount() = 0;
  virtual TXMLModule* GetModuleNo(int Index) = 0;
  virtual bool GetNeedToInitialize() = 0;
  virtual bool GetReloadDataSources() = 0;
  virtual bool GetReloadModules() = 0;
  virtual Ref<IXMLContext> GetProfileStats() = 0;
  virtual std::string GetPoolName() = 0;
  virtual TDacQuery* QueryByName(const std::string& Name) = 0;
  virtual int GetScriptEventCount(TXMLCollectionEvent Event) = 0;
  virtual TScriptEvent GetScriptEvent(TXMLCollectionEvent Event, int Index) = 0;
  virtual std::string GetScriptEventName(TXMLCollectionEvent Event, int Index) = 0;
  /// The objects map, created on the first call.
  virtual Ref<IXMLContext> GetObjects() = 0;
  /// The index of the next free shared adapter.
  virtual int GetDispatchSharedCount() = 0;
  virtual TWideStrings& GetEventComponents() = 0;
  /// Creates the five standard shared adapters, once.
  virtual void RegisterDispatchShared() = 0;
  virtual void Initialize(const Ref<IXMLRequest>& Request, const Ref<IXMLCursor>& Config,
                          const Ref<IXMLCursor>& XMLModules) = 0;
  virtual void InitializeModuleComponents(const Ref<IXMLRequest>& Request, TXMLModule* Module) = 0;
  virtual void ClearCodeCache() = 0;
  /// Points every adapter from Index on at nothing; Index becomes the next free one.
  virtual void ReleaseDispatchShared(int Index) = 0;
  virtual void SetNeedToInitialize(bool Value) = 0;
  /// True also sets NeedToInitialize.
  virtual void SetReloadDataSources(bool Value) = 0;
  /// True also sets NeedToInitialize.
  virtual void SetReloadModules(bool Value) = 0;
};

inline const DispatchTable& IXMLCollection::ScriptMembers() {
  using C = IXMLCollection;
  static const DispatchTable table = DispatchTable()
      .Method("DBBatch", &C::DBBatch)
      .Method("DBExtract", &C::DBExtract)
      .Method("FetchQuery", &C::FetchQuery)
      .Method("Execute", &C::Execute)
      .Method("Execute2", &C::Execute2)
      .Method("ExecuteSoapOperation", &C::ExecuteSoapOperation)
      .Method("ExecuteXMLInstruction", &C::ExecuteXMLInstruction)
      .Method("FindXMLService", &C::FindXMLService)
      .Method("GetDatabase", &C::GetDatabase)
      .Method("GetDatabaseCount", &C::GetDatabaseCount)
      .Method("GetDatabaseByIndex", &C::GetDatabaseByIndex)
      .Method("GetQuery", &C::GetQuery)
      .Method("GetSoapOperation", &C::GetSoapOperation)
      .Method("GetXMLService", &C::GetXMLService)
      .Method("Pivot", &C::Pivot)
      .Method("Unpivot", &C::Unpivot)
      .Method("GetXMLCache", &C::GetXMLCache)
      .Method("GetXMLRequest", &C::GetXMLRequest)
      .Method("GetXSLCache", &C::GetXSLCache)
      .Method("CreateXMLCursor", &C::CreateXMLCursor)
      .Method("CreateXSLProc", &C::CreateXSLProc)
      .Method("AddSubRequest", &C::AddSubRequest)
      .Method("PivotFields", &C::PivotFields)
      .Method("DBForEach", &C::DBForEach)
      .Method("RemoveXMLCacheItem", &C::RemoveXMLCacheItem)
      .Method("ProfileBegin", &C::ProfileBegin)
      .Method("ProfileEnd", &C::ProfileEnd)
      .Method("ExpandMacros", &C::ExpandMacros);
  return table;
}

}  // namespace voxa
