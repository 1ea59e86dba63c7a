// TXMLModule: creation from the class chain's descriptions, the request it serves, the
// re-initialisation test, initialisation and the handler lookup by name.
#include "server/XMLModule.h"

#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLCursor.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/Streams.h"
#include "server/ComponentClasses.h"

namespace voxa {

namespace {

// A component made from a description, with the entry that describes it.
struct DescribedComponent {
  // Borrowed pointer: the component is created with the module as its owner, so discarding the
  // list of these entries frees nothing.
  TComponent* Component;
  // Points at the entry inside the class's own description, not at a copy, so that entry must stay
  // in place until the properties and events have been set.
  const TComponentDescription* Description;
};

}  // namespace

TXMLModule::TXMLModule(TComponent* Owner) : TComponent(Owner), document_(NewXMLCursor()) {}

TXMLModule::~TXMLModule() = default;

// No Parent is set here, and that is what ends the walk up the class chain in CreateComponents.
const TModuleDescription& TXMLModule::Description() {
  static const TModuleDescription description{.ClassName = "TXMLModule"};
  return description;
}

const TPublishedTable& TXMLModule::Published() {
  static const TPublishedTable table =
      TPublished<TXMLModule>(ComponentPublished())
          .Property("Params", [](TXMLModule& M) -> const TWideStrings& { return M.Params(); }, &TXMLModule::SetParams)
          .Event("OnCreate", &TXMLModule::OnCreate)
          .Event("OnDestroy", &TXMLModule::OnDestroy)
          .Event("OnInitialize", &TXMLModule::OnInitialize)
          .Event("OnBeforeDispatch", &TXMLModule::OnBeforeDispatch)
          .Event("OnAfterDispatch", &TXMLModule::OnAfterDispatch)
          .Table();
  return table;
}

void TXMLModule::CreateComponents(bool Describe) {
  if (Describe) {
    // The class chain below TXMLModule, base first; TXMLModule's own description holds nothing to read.
    std::vector<const TModuleDescription*> chain;
    // The walk goes from the object's class upwards, and inserting at the front turns the order
    // round: for C derived from B derived from TXMLModule it meets C, then B, and leaves [B, C].
    // The root has no Parent, so it is never added; a class that inherits the root's description
    // therefore gives an empty chain.
    for (const TModuleDescription* d = &GetClassDescription(); d && d->Parent; d = d->Parent) chain.insert(chain.begin(), d);
    if (chain.empty()) {
      LogDebug(Logger, nullptr, ClassName(), std::string("TXMLModule.Create - DFM resource not found for ") + ClassName());
    } else {
      ReadDescriptions(chain);
    }
  }
  // Tested only after the descriptions are read, because reading them may be what sets OnCreate.
  if (OnCreate) {
    try {
      OnCreate(this);
    } catch (const Exception& e) {
      RaiseWithContext(e, "TXMLModule.Create - Name=" + GetName());
    }
  }
}

void TXMLModule::ReadDescriptions(const std::vector<const TModuleDescription*>& Chain) {
  // As a form reader does: every component is made and named first, so that references between
  // them resolve whatever their order; then the properties, the events, and Loaded last.
  const std::string where = std::string("TXMLModule.Create - Class=") + ClassName();
  std::vector<DescribedComponent> made;
  Loading();
  try {
    for (const TModuleDescription* d : Chain) {
      // Base classes come first, so a derived class's name replaces the inherited one, while an
      // empty name keeps it.
      if (!d->Name.empty()) SetName(d->Name);
      for (const TComponentDescription& c : d->Components) {
        // The module owns the components of every class in the chain, so this also catches a
        // derived class reusing a name from its base.
        if (FindComponent(c.Name)) throw EComponentError("A component named " + c.Name + " already exists");
        TComponent* component = GetComponentClass(c.ClassName).Create(this);
        component->SetName(c.Name);
        component->Loading();
        made.push_back({component, &c});
      }
    }
    const TPublishedTable& own = Published();
    // The module's own values are applied base first as well: when two classes set the same
    // property, the derived class's value is the one that stays.
    for (const TModuleDescription* d : Chain) {
      for (const TDescribedValue& p : d->Properties) own.SetProperty(*this, p.Name, p.Value);
      for (const TDescribedValue& e : d->Events) own.SetEvent(*this, e.Name, DescribedHandler(e.Value));
    }
    for (const DescribedComponent& m : made) {
      // The inner catch adds the component's name and the outer one the module's class, so an
      // error in a description can be traced to both.
      try {
        const TPublishedTable& table = GetPublishedTable(*m.Component);
        for (const TDescribedValue& p : m.Description->Properties) table.SetProperty(*m.Component, p.Name, p.Value);
        for (const TDescribedValue& e : m.Description->Events) table.SetEvent(*m.Component, e.Name, DescribedHandler(e.Value));
      } catch (const Exception& e) {
        RaiseWithContext(e, "Component=" + m.Component->GetName());
      }
    }
    // Loading ends only once every component has its properties and events, in creation order and
    // with the module last, so no component finishes loading while another is still half set.
    for (const DescribedComponent& m : made) m.Component->EndLoading();
    EndLoading();
  } catch (const Exception& e) {
    RaiseWithContext(e, where);
  }
}

// The lookup starts at the object's own class, whichever class of the chain named the handler. An
// unknown name raises here and stops the creation, whereas FindEventHandler only logs it and
// returns an empty method.
TMethod TXMLModule::DescribedHandler(const std::string& HandlerName) {
  const THandlerInfo* handler = FindHandler(GetClassDescription(), HandlerName);
  if (!handler) throw EFilerError("Handler " + HandlerName + " not found");
  return handler->Bind(*this);
}

void TXMLModule::BeforeDestruction() noexcept {
  if (!OnDestroy) return;
  // Nothing may leave a destruction: the failure is logged with the context it would have raised.
  try {
    OnDestroy(this);
  } catch (const Exception& e) {
    LogError(Logger, nullptr, ClassName(), "TXMLModule.Destroy - Name=" + GetName() + "\r\n" + e.Message());
  } catch (const std::exception& e) {
    LogError(Logger, nullptr, ClassName(), "TXMLModule.Destroy - Name=" + GetName() + "\r\n" + e.what());
  }
}

Ref<IXMLContext> TXMLModule::GetContext() {
  const Ref<IXMLRequest> request = GetXMLRequest();
  return request ? request->GetContext() : nullptr;
}

Ref<IXMLRequest> TXMLModule::GetXMLRequest() { return collection_ ? collection_->GetXMLRequest() : nullptr; }

bool TXMLModule::GetNeedToInitialize() {
  // A raised flag answers at once, without touching the disk.
  if (needToInitialize_.load()) return true;
  if (!CheckFileAge.load(std::memory_order_relaxed)) return false;
  // The test is for a different time, not a later one: with 100 stored, a file put back with time
  // 90 also asks for initialisation.
  if (GetFileWriteTime(XMLServicesFileName) == XMLServicesFileTime) return false;
  // Keeping the result in the flag makes the answer hold until Initialize clears it. Initialize
  // leaves XMLServicesFileTime alone, so unless the new time is stored when the file is read
  // again, the next check raises the flag once more.
  needToInitialize_.store(true);
  return true;
}

void TXMLModule::SetParams(const TWideStrings& Value) { params_.Assign(Value); }

void TXMLModule::Initialize() {
  if (OnInitialize) {
    try {
      OnInitialize(this);
    } catch (const Exception& e) {
      RaiseWithContext(e, "TXMLModule.Initialize - Name=" + GetName());
    }
  }
  needToInitialize_.store(false);
}

TMethod TXMLModule::FindEventHandler(const std::string& ModuleName, const std::string& MethodName) {
  const auto names = [&] {
    return "Self.Name[" + GetName() + "] ModuleName[" + ModuleName + "] MethodName[" + MethodName + "]";
  };
  TXMLModule* target = this;
  // A module name can only be resolved through the collection, so a detached module finds nothing
  // under any name, its own included.
  if (!ModuleName.empty()) target = collection_ ? collection_->ModuleByName(ModuleName) : nullptr;
  if (!target) {
    LogWarning(Logger, nullptr, ClassName(), "Module not found - " + names());
    return {};
  }
  const THandlerInfo* handler = FindHandler(target->GetClassDescription(), MethodName);
  if (!handler) {
    LogWarning(Logger, nullptr, ClassName(), "Event handler not found - " + names());
    return {};
  }
  // Bound to the module that was found, not to the one asked, so the handler runs on the object
  // whose class publishes it.
  return handler->Bind(*target);
}

void TXMLModule::SetXMLPath(const std::string& Path) { xmlPath_ = Path.empty() ? std::string() : PathCombine(Path, "", true); }

}  // namespace voxa
