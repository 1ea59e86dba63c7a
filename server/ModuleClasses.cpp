// The module-class registry: classes in registration order, the first registration of a name
// kept; modules made from it.
#include <mutex>
#include <vector>

#include "foundation/RaiseWithContext.h"
#include "foundation/WideStrings.h"
#include "server/XMLApplication.h"

namespace voxa {

namespace {

// Never destroyed: module units register during start-up and collections read it until exit.
struct ModuleClassRegistry {
  std::mutex Lock;
  std::vector<TModuleClassItem> Items;
};

ModuleClassRegistry& Registry() {
  static ModuleClassRegistry* registry = new ModuleClassRegistry();
  return *registry;
}

}  // namespace

void TXMLApplication::AddModuleClass(TModuleClassItem ModuleClass) {
  try {
    ModuleClassRegistry& registry = Registry();
    std::lock_guard guard(registry.Lock);
    for (const TModuleClassItem& item : registry.Items)
      if (WideCompareText(item.ClassName, ModuleClass.ClassName) == 0) return;
    registry.Items.push_back(std::move(ModuleClass));
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.AddModuleClass");
  }
}

std::vector<TModuleClassItem> TXMLApplication::ModuleClasses() {
  ModuleClassRegistry& registry = Registry();
  std::lock_guard guard(registry.Lock);
  return registry.Items;
}

TXMLModule* TXMLApplication::CreateModule(const std::string& ClassName, const TModuleClassItem* Item) {
  if (!Item || Item->Language != TModuleLanguage::Compiled || !Item->ModuleClass) return nullptr;
  try {
    return Item->ModuleClass();
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.CreateNewXMLCollection - Create " + ClassName);
  }
}

}  // namespace voxa
