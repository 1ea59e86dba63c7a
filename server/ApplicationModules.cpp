// The application's own module instances: one per module class, made on first use from the
// module-class registry and attached to no collection. Application event components and compiled
// application handlers are bound to them, so they never run on a module that some collection is
// using for its own request at the same time.
#include <mutex>

#include "foundation/TraceLog.h"
#include "foundation/WideStrings.h"
#include "server/XMLApplication.h"
#include "server/XMLModule.h"

namespace voxa {

void TXMLApplication::ModuleDeleter::operator()(TXMLModule* Module) const { TComponent::Free(Module); }

TXMLModule* TXMLApplication::ApplicationModule(const std::string& ClassName) {
  std::lock_guard guard(applicationModulesLock_);
  for (const auto& module : applicationModules_)
    if (WideCompareText(module->ClassName(), ClassName) == 0) return module.get();
  for (const TModuleClassItem& item : ModuleClasses()) {
    if (WideCompareText(item.ClassName, ClassName) != 0) continue;
    TXMLModule* module = CreateModule(item.ClassName, &item);
    if (!module) return nullptr;
    applicationModules_.emplace_back(module);
    return module;
  }
  return nullptr;
}

TMethod TXMLApplication::FindApplicationHandler(TXMLModule& Module, const std::string& ModuleName,
                                                const std::string& MethodName) {
  TXMLModule* target = &Module;
  if (!ModuleName.empty()) {
    const Ref<IXMLCollection2>& collection = Module.GetXMLCollection();
    target = collection ? collection->ModuleByName(ModuleName) : nullptr;
    // The module's own lookup logs the missing module.
    if (!target) return Module.FindEventHandler(ModuleName, MethodName);
  }
  TXMLModule* instance = ApplicationModule(target->ClassName());
  if (!instance) {
    LogWarning(Logger, nullptr, "TXMLApplication",
               "Module class not registered - ClassName[" + std::string(target->ClassName()) + "] MethodName[" +
                   MethodName + "]");
    return TMethod();
  }
  return instance->FindEventHandler("", MethodName);
}

}  // namespace voxa
