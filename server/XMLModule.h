// TXMLModule: the base class of every module, a container of action components, databases,
// queries and event components bound to one XML collection, through which its handlers reach the
// request being served. It carries the module's initialise, dispatch, create and destroy events,
// its timing statistics, its folder and services file, and finds event handlers by name.
//
// Modules are made with TXMLModule::Create<T> (never with new): it constructs the object and then
// builds its components from the class's description (ModuleDescription.h), which the
// constructor cannot do since it does not reach the derived class. A module class writes:
//
//   class TOrdersWM : public TXMLModule {
//    public:
//     explicit TOrdersWM(TComponent* Owner) : TXMLModule(Owner) {}
//     const char* ClassName() const noexcept override { return "TOrdersWM"; }
//     static const TModuleDescription& Description();
//     const TModuleDescription& GetClassDescription() const noexcept override { return Description(); }
//     void OrderListFetch(TDacQuery& Query, bool& Skip);   // a published handler
//   };
//   TXMLApplication::AddModuleClass(ModuleClassItem<TOrdersWM>("TOrdersWM"));
//
// Free a module with TComponent::Free (or hold it in a TComponentPtr), or let its owner free it:
// OnDestroy runs then, while the derived object is whole.
//
// Thread safety: a module serves the request of its collection, on that request's thread;
// SetNeedToInitialize may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "interfaces/EventHandlers.h"
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLContext.h"
#include "interfaces/IXMLCursor.h"
#include "interfaces/IXMLRequest.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Persistent.h"
#include "server/ModuleDescription.h"
#include "server/PublishedTable.h"
#include "server/XMLApplication.h"

namespace voxa {

/// The dispatch events of a module (OnBeforeDispatch, OnAfterDispatch).
using TXMLBeforeDispatchEvent = std::function<void(TObject* Sender, bool& Handled)>;

class TXMLModule : public TComponent {
 public:
  /// A new module of class T owned by Owner (null: the caller owns it): constructed, then its
  /// components read from the descriptions of T's class chain from TXMLModule down (a class
  /// with none of its own below TXMLModule logs "TXMLModule.Create - DFM resource not found for
  /// <class>" at level 4 and stays empty), then OnCreate fired. A failure frees the module.
  template <class T>
  static T* Create(TComponent* Owner) {
    static_assert(std::is_base_of_v<TXMLModule, T>, "T must be a module class");
    TComponentPtr<T> module(new T(Owner));
    module->CreateComponents(typeid(*module) != typeid(TXMLModule));
    return module.release();
  }
  /// Frees Stats, Params and the document.
  ~TXMLModule() override;

  /// The description of TXMLModule, the root of every class chain: its published handlers (none).
  static const TModuleDescription& Description();
  /// The description of the object's class; a class without one of its own inherits its base's.
  virtual const TModuleDescription& GetClassDescription() const noexcept { return Description(); }
  /// The published properties and events of modules: Name, Params, OnCreate, OnDestroy,
  /// OnInitialize, OnBeforeDispatch, OnAfterDispatch.
  static const TPublishedTable& Published();
  const char* ClassName() const noexcept override { return "TXMLModule"; }

  /// The context of the request attached to the module's collection; none without a collection or request.
  Ref<IXMLContext> GetContext();
  /// The request attached to the module's collection; none without a collection.
  Ref<IXMLRequest> GetXMLRequest();
  /// True when flagged; otherwise, with CheckFileAge on, True (and flagged) when the services
  /// file's last-write time differs from XMLServicesFileTime (always for a module without one).
  bool GetNeedToInitialize();
  void SetNeedToInitialize(bool Value) noexcept { needToInitialize_.store(Value); }
  /// Name=value parameters of the module.
  TWideStrings& Params() noexcept { return params_; }
  /// Copies Value into Params.
  void SetParams(const TWideStrings& Value);
  /// Fires OnInitialize (with the module as Sender), then clears NeedToInitialize. A failure is
  /// raised again with the context "TXMLModule.Initialize - Name=<name>" and leaves it set.
  void Initialize();
  /// The handler MethodName of this module (ModuleName empty) or of the collection's module
  /// ModuleName, bound to it; an empty method (and a warning in the log) when the module or
  /// the handler is not there.
  virtual TMethod FindEventHandler(const std::string& ModuleName, const std::string& MethodName);
  /// The collection the module belongs to; none while detached.
  const Ref<IXMLCollection2>& GetXMLCollection() const noexcept { return collection_; }
  /// Binds the module to Collection (holding a reference); none detaches it. The collection
  /// detaches its modules before it goes, which ends the reference cycle.
  void SetXMLCollection(const Ref<IXMLCollection2>& Collection) { collection_ = Collection; }
  /// The module's folder, ending with "/"; empty when none.
  const std::string& GetXMLPath() const noexcept { return xmlPath_; }
  /// Stores Path with one trailing "/"; an empty path stays empty.
  void SetXMLPath(const std::string& Path);
  /// An empty document created with the module.
  const Ref<IXMLCursor>& GetDocument() const noexcept { return document_; }

  /// Time spent in the module's actions, one update per action run.
  TStats Stats;
  /// Fired after the last action of a dispatch.
  TXMLBeforeDispatchEvent OnAfterDispatch;
  /// Fired before the first action of the module in a dispatch.
  TXMLBeforeDispatchEvent OnBeforeDispatch;
  /// Fired by Initialize.
  TNotifyEvent OnInitialize;
  /// Fired once the module's components are created.
  TNotifyEvent OnCreate;
  /// Fired when the module is freed (BeforeDestruction).
  TNotifyEvent OnDestroy;
  /// The XMLService elements of the module's services file.
  Ref<IXMLCursor> XMLServices;
  /// The services file's last-write time when it was read.
  std::int64_t XMLServicesFileTime = 0;
  /// The module's services file; empty when it has none.
  std::string XMLServicesFileName;
  /// The module's queries file (empty when it has none) and its last-write time when it was read.
  std::string QueriesFileName;
  std::int64_t QueriesFileTime = 0;

 protected:
  /// Only Create<T> makes modules.
  explicit TXMLModule(TComponent* Owner);
  /// Fires OnDestroy; a failure is logged with the context "TXMLModule.Destroy - Name=<name>".
  void BeforeDestruction() noexcept override;

 private:
  // Reads the class chain's descriptions (when Describe), then fires OnCreate.
  void CreateComponents(bool Describe);
  // Makes the components of Chain (base class first) and sets their properties and events.
  void ReadDescriptions(const std::vector<const TModuleDescription*>& Chain);
  // The handler HandlerName of this module's class chain; EFilerError when it publishes none.
  TMethod DescribedHandler(const std::string& HandlerName);

  std::atomic<bool> needToInitialize_{true};
  TWideStrings params_;
  Ref<IXMLCursor> document_;
  Ref<IXMLCollection2> collection_;
  std::string xmlPath_;
};

/// The module-class registry's entry for module class T, registered as ClassName: its modules
/// are made with TXMLModule::Create<T>, without owner.
template <class T>
TModuleClassItem ModuleClassItem(std::string ClassName) {
  return {std::move(ClassName), TModuleLanguage::Compiled, [] { return static_cast<TXMLModule*>(TXMLModule::Create<T>(nullptr)); }};
}

}  // namespace voxa
