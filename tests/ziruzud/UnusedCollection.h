// A collection for tests of the engine: every member raises "not used by this test" unless the
// test's subclass overrides it.
#pragma once

#include "foundation/ScriptEvent.h"
#include "interfaces/IXMLCollection.h"

namespace voxa::testing {

// Makes a collection that fails loudly: the members that a test's subclass leaves alone end in the
// one static Unused(), which throws. A test of the engine therefore overrides just the members it
// expects to be reached, and a call to another one surfaces as an exception instead of a quiet
// default. The public members and the protected Impl members follow the same pattern. The class
// holds no data of its own, so it asks for no order of calls.
class TUnusedCollection : public TAutoIntfObject<IXMLCollection2> {
 public:
  void AddCode(const std::string&, const std::string&, const std::string&, const std::string&) override { Unused(); }
  void Add(TXMLModule*) override { Unused(); }
  void AddScriptCode(const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
    Unused();
  }
  void DBForEachProc(const std::string&, const TDBForEachProc&) override { Unused(); }
  void ExecuteHooks(const std::string&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override { Unused(); }
  void ExecuteMethod(const std::string&, const std::string&, const std::string&, const std::string&,
                     const DispatchArgs&) override {
    Unused();
  }
  // Returns a reference without a TStats object to refer to. That compiles and is well defined
  // because Unused() leaves by exception, so control does not reach the end of the body.
  TStats& GetAfterDispatchStats() override { Unused(); }
  TStats& GetOnAuthenticateStats() override { Unused(); }
  TStats& GetOnAuthorizeStats() override { Unused(); }
  TStats& GetBeforeDispatchStats() override { Unused(); }
  TStats& GetOnByPassStats() override { Unused(); }
  // A lookup raises instead of returning a null pointer. A test of the "not found" path must
  // override it and return nullptr itself, as TGramCollection does for an unknown database name.
  TDacQuery* GetCachedQuery(const std::string&, const std::string&, const std::string&) override { Unused(); }
  TComponent* ComponentByName(const std::string&) override { Unused(); }
  // Counts raise too, rather than answer 0: a loop over the components fails when it asks for its
  // bound, not by silently running zero times.
  int GetComponentCount() override { Unused(); }
  TComponent* GetComponent(int) override { Unused(); }
  TDacDatabase* DatabaseByName(const std::string&) override { Unused(); }
  TDacDatabase* DatabaseByIndex(int) override { Unused(); }
  Ref<IDispatchAdapter> SetDispatchShared(const std::string&, const Ref<IDispatch>&) override { Unused(); }
  Ref<IDispatchAdapter> GetDispatchAdapterShared(const std::string&, const Ref<IDispatch>&) override { Unused(); }
  int GetEventMethodCount(TXMLCollectionEvent) override { Unused(); }
  TMethod GetEventMethod(TXMLCollectionEvent, int) override { Unused(); }
  std::string GetEventMethodName(TXMLCollectionEvent, int) override { Unused(); }
  TXMLModule* ModuleByName(const std::string&) override { Unused(); }
  int GetModuleCount() override { Unused(); }
  TXMLModule* GetModuleNo(int) override { Unused(); }
  bool GetNeedToInitialize() override { Unused(); }
  bool GetReloadDataSources() override { Unused(); }
  bool GetReloadModules() override { Unused(); }
  Ref<IXMLContext> GetProfileStats() override { Unused(); }
  std::string GetPoolName() override { Unused(); }
  TDacQuery* QueryByName(const std::string&) override { Unused(); }
  int GetScriptEventCount(TXMLCollectionEvent) override { Unused(); }
  TScriptEvent GetScriptEvent(TXMLCollectionEvent, int) override { Unused(); }
  std::string GetScriptEventName(TXMLCollectionEvent, int) override { Unused(); }
  Ref<IXMLContext> GetObjects() override { Unused(); }
  // TScriptCollection overrides this count together with SetDispatchShared and
  // ReleaseDispatchShared, since all three work on one position. A subclass that supports shared
  // adapters should keep them consistent in the same way.
  int GetDispatchSharedCount() override { Unused(); }
  TWideStrings& GetEventComponents() override { Unused(); }
  void RegisterDispatchShared() override { Unused(); }
  void Initialize(const Ref<IXMLRequest>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override { Unused(); }
  void InitializeModuleComponents(const Ref<IXMLRequest>&, TXMLModule*) override { Unused(); }
  void ClearCodeCache() override { Unused(); }
  // An exception that escapes a destructor ends the program by default, so override this member
  // when the code under test may call it during clean-up.
  void ReleaseDispatchShared(int) override { Unused(); }
  void SetNeedToInitialize(bool) override { Unused(); }
  void SetReloadDataSources(bool) override { Unused(); }
  void SetReloadModules(bool) override { Unused(); }

 protected:
  // The attribute is what lets the members with a result omit a return statement. Keep every path
  // of this function throwing: returning from a noreturn function is undefined behaviour.
  [[noreturn]] static void Unused() { throw Exception("not used by this test"); }

  // From here on the overrides are protected. A subclass can still replace them, as
  // TGramCollection replaces GetXMLRequestImpl, but a test cannot call them directly through this
  // class.
  void DBBatchImpl(const std::string&) override { Unused(); }
  void DBExtractImpl(const std::string&) override { Unused(); }
  void FetchQueryImpl(const Ref<IDacQuery>&) override { Unused(); }
  void ExecuteImpl(const std::string&) override { Unused(); }
  Ref<IXMLCursor> Execute2Impl(const std::string&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    Unused();
  }
  void ExecuteSoapOperationImpl(const std::string&) override { Unused(); }
  void ExecuteXMLInstructionImpl(const std::string&, const std::string&, const Ref<IXMLCursor>&,
                                 const Ref<IXMLCursor>&) override {
    Unused();
  }
  Ref<IXMLService> FindXMLServiceImpl(const std::string&) override { Unused(); }
  Ref<IDacDatabase> GetDatabaseImpl(const std::string&) override { Unused(); }
  int GetDatabaseCountImpl() override { Unused(); }
  Ref<IDacDatabase> GetDatabaseByIndexImpl(int) override { Unused(); }
  Ref<IDacQuery> GetQueryImpl(const std::string&) override { Unused(); }
  Ref<ISoapOperation> GetSoapOperationImpl(const std::string&) override { Unused(); }
  Ref<IXMLService> GetXMLServiceImpl(const std::string&) override { Unused(); }
  void PivotImpl(const std::string&) override { Unused(); }
  void UnpivotImpl(const std::string&, const std::string&) override { Unused(); }
  Ref<IXMLContext> GetXMLCacheImpl() override { Unused(); }
  // Raises instead of returning an empty Ref, so code that merely checks whether there is a
  // request also needs an override here.
  Ref<IXMLRequest> GetXMLRequestImpl() override { Unused(); }
  Ref<IXMLContext> GetXSLCacheImpl() override { Unused(); }
  Ref<IXMLCursor> CreateXMLCursorImpl() override { Unused(); }
  Ref<IXSLProc> CreateXSLProcImpl() override { Unused(); }
  void AddSubRequestImpl(const std::string&) override { Unused(); }
  void PivotFieldsImpl(const std::string&, const std::string&) override { Unused(); }
  void DBForEachImpl(const std::string&, const std::string&) override { Unused(); }
  void RemoveXMLCacheItemImpl(const std::string&) override { Unused(); }
  void ProfileBeginImpl(const std::string&) override { Unused(); }
  // A subclass that lets ProfileBeginImpl pass must override this one as well if the code under
  // test also ends the profile.
  void ProfileEndImpl() override { Unused(); }
  std::string ExpandMacrosImpl(const std::string&) override { Unused(); }
};

}  // namespace voxa::testing
