// TStubCollection: an XML collection that does nothing, for tests of code that drives a
// collection through IXMLCollection2. Every member succeeds with an empty result; the flags are
// kept. A test overrides the members it needs.
#pragma once

#include <string>

#include "foundation/ScriptEvent.h"
#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/IDispatchAdapter.h"
#include "interfaces/IXMLCollection.h"

namespace voxa::testing {

// Lookups give null and counts give zero, so a loop over modules, components or events ends at
// once, while code that uses a looked-up pointer needs an override. FindXMLServiceImpl is the
// exception and throws. The flags, the statistics and the event component list are the only state.
class TStubCollection : public TAutoIntfObject<IXMLCollection2> {
 public:
  // The flags are public so that a test can set or read them directly. A direct write skips the
  // setters: ReloadModules = true alone leaves NeedToInitialize false.
  bool NeedToInitialize = false;
  bool ReloadDataSources = false;
  bool ReloadModules = false;

  void AddCode(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  // The module is not kept: the count stays 0 and ModuleByName still gives null, so the test has
  // to look after its lifetime.
  void Add(TXMLModule*) override {}
  void AddScriptCode(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&) override {}
  // The callback is never called, as if the query had no rows.
  void DBForEachProc(const std::string&, const TDBForEachProc&) override {}
  void ExecuteHooks(const std::string&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {}
  void ExecuteMethod(const std::string&, const std::string&, const std::string&, const std::string&,
                     const DispatchArgs&) override {}
  // This getter and the four below share one object, so what is recorded for one event shows up
  // under the others. Override them in a test that must tell the events apart.
  TStats& GetAfterDispatchStats() override { return stats_; }
  TStats& GetOnAuthenticateStats() override { return stats_; }
  TStats& GetOnAuthorizeStats() override { return stats_; }
  TStats& GetBeforeDispatchStats() override { return stats_; }
  TStats& GetOnByPassStats() override { return stats_; }
  TDacQuery* GetCachedQuery(const std::string&, const std::string&, const std::string&) override { return nullptr; }
  TComponent* ComponentByName(const std::string&) override { return nullptr; }
  int GetComponentCount() override { return 0; }
  TComponent* GetComponent(int) override { return nullptr; }
  TDacDatabase* DatabaseByName(const std::string&) override { return nullptr; }
  TDacDatabase* DatabaseByIndex(int) override { return nullptr; }
  Ref<IDispatchAdapter> SetDispatchShared(const std::string&, const Ref<IDispatch>&) override { return nullptr; }
  Ref<IDispatchAdapter> GetDispatchAdapterShared(const std::string&, const Ref<IDispatch>&) override {
    return nullptr;
  }
  // The zero count keeps callers away from GetEventMethod, which would hand them an empty method
  // for any index.
  int GetEventMethodCount(TXMLCollectionEvent) override { return 0; }
  TMethod GetEventMethod(TXMLCollectionEvent, int) override { return {}; }
  std::string GetEventMethodName(TXMLCollectionEvent, int) override { return {}; }
  TXMLModule* ModuleByName(const std::string&) override { return nullptr; }
  int GetModuleCount() override { return 0; }
  TXMLModule* GetModuleNo(int) override { return nullptr; }
  bool GetNeedToInitialize() override { return NeedToInitialize; }
  bool GetReloadDataSources() override { return ReloadDataSources; }
  bool GetReloadModules() override { return ReloadModules; }
  Ref<IXMLContext> GetProfileStats() override { return nullptr; }
  std::string GetPoolName() override { return {}; }
  TDacQuery* QueryByName(const std::string&) override { return nullptr; }
  int GetScriptEventCount(TXMLCollectionEvent) override { return 0; }
  TScriptEvent GetScriptEvent(TXMLCollectionEvent, int) override { return {}; }
  std::string GetScriptEventName(TXMLCollectionEvent, int) override { return {}; }
  Ref<IXMLContext> GetObjects() override { return nullptr; }
  int GetDispatchSharedCount() override { return 0; }
  // Returns a reference to a member, so names added by the code under test stay there for the life
  // of the stub.
  TWideStrings& GetEventComponents() override { return eventComponents_; }
  void RegisterDispatchShared() override {}
  // Does not clear NeedToInitialize; a test that expects the flag to drop afterwards must reset it
  // or override this.
  void Initialize(const Ref<IXMLRequest>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {}
  void InitializeModuleComponents(const Ref<IXMLRequest>&, TXMLModule*) override {}
  void ClearCodeCache() override {}
  void ReleaseDispatchShared(int) override {}
  void SetNeedToInitialize(bool Value) override { NeedToInitialize = Value; }
  // Asking for a reload also asks for initialization, but withdrawing it does not take that back:
  // after true and then false, ReloadDataSources is false and NeedToInitialize is still true until
  // SetNeedToInitialize(false).
  void SetReloadDataSources(bool Value) override {
    ReloadDataSources = Value;
    if (Value) NeedToInitialize = true;
  }
  // Follows the same one-way rule, and leaves ReloadDataSources as it was.
  void SetReloadModules(bool Value) override {
    ReloadModules = Value;
    if (Value) NeedToInitialize = true;
  }

 protected:
  void DBBatchImpl(const std::string&) override {}
  void DBExtractImpl(const std::string&) override {}
  void FetchQueryImpl(const Ref<IDacQuery>&) override {}
  void ExecuteImpl(const std::string&) override {}
  // Hands back the output document it was given, untouched, so a null output gives a null result.
  Ref<IXMLCursor> Execute2Impl(const std::string&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>& OutputDoc) override {
    return OutputDoc;
  }
  void ExecuteSoapOperationImpl(const std::string&) override {}
  void ExecuteXMLInstructionImpl(const std::string&, const std::string&, const Ref<IXMLCursor>&,
                                 const Ref<IXMLCursor>&) override {}
  // Throws for every name, so code under test meets the missing-service path; for "Orders" the
  // text is: XMLService "Orders" does not exist. GetXMLServiceImpl answers the same question with
  // null instead.
  Ref<IXMLService> FindXMLServiceImpl(const std::string& Name) override {
    throw Exception("XMLService \"" + Name + "\" does not exist.");
  }
  Ref<IDacDatabase> GetDatabaseImpl(const std::string&) override { return nullptr; }
  int GetDatabaseCountImpl() override { return 0; }
  Ref<IDacDatabase> GetDatabaseByIndexImpl(int) override { return nullptr; }
  Ref<IDacQuery> GetQueryImpl(const std::string&) override { return nullptr; }
  Ref<ISoapOperation> GetSoapOperationImpl(const std::string&) override { return nullptr; }
  Ref<IXMLService> GetXMLServiceImpl(const std::string&) override { return nullptr; }
  void PivotImpl(const std::string&) override {}
  void UnpivotImpl(const std::string&, const std::string&) override {}
  Ref<IXMLContext> GetXMLCacheImpl() override { return nullptr; }
  // Code that reaches the context or the error log through the collection's request needs an
  // override that returns a real one.
  Ref<IXMLRequest> GetXMLRequestImpl() override { return nullptr; }
  Ref<IXMLContext> GetXSLCacheImpl() override { return nullptr; }
  Ref<IXMLCursor> CreateXMLCursorImpl() override { return nullptr; }
  Ref<IXSLProc> CreateXSLProcImpl() override { return nullptr; }
  void AddSubRequestImpl(const std::string&) override {}
  void PivotFieldsImpl(const std::string&, const std::string&) override {}
  void DBForEachImpl(const std::string&, const std::string&) override {}
  void RemoveXMLCacheItemImpl(const std::string&) override {}
  void ProfileBeginImpl(const std::string&) override {}
  void ProfileEndImpl() override {}
  // Macros stay in the text as written, so a test sees exactly the string that was passed in.
  std::string ExpandMacrosImpl(const std::string& Text) override { return Text; }

 private:
  // The single object behind all five statistics getters.
  TStats stats_;
  TWideStrings eventComponents_;
};

}  // namespace voxa::testing
