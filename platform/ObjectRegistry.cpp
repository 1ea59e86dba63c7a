// Registry of objects created by name.
#include "platform/ObjectRegistry.h"

namespace voxa {

// Keeps one mutex-guarded map from names to factories, built on first use, which registration
// writes and lookups read.
ObjectRegistry& ObjectRegistry::Instance() {
  static ObjectRegistry registry;
  return registry;
}

void ObjectRegistry::Register(std::string progId, Factory factory) {
  std::lock_guard guard(lock_);
  factories_[std::move(progId)] = std::move(factory);
}

bool ObjectRegistry::IsRegistered(std::string_view progId) const {
  std::lock_guard guard(lock_);
  return factories_.find(progId) != factories_.end();
}

Ref<IDispatch> ObjectRegistry::Create(std::string_view progId) const {
  Factory factory;
  {
    std::lock_guard guard(lock_);
    auto it = factories_.find(progId);
    if (it == factories_.end()) throw EOleException("Invalid class string");
    // Copying the factory lets it run outside the lock, so it may call the registry itself without
    // deadlocking on the non-recursive mutex.
    factory = it->second;
  }
  return factory();
}

}  // namespace voxa
