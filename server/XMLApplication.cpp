// The application object: its creation, settings accessors, hooks, pools, re-initialisation
// flag, security level and the services the engine calls.
#include "server/XMLApplication.h"

#include <utility>

#include "foundation/PathUtils.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLHashMap.h"
#include "request/AppSettings.h"
#include "server/XMLCollectionPool.h"

namespace voxa {

namespace {
// Builds the application object and answers the engine's calls for hooks, pools, filters and the
// security level while requests run on other threads. The hook table and the pool list are copied
// out under short locks, so callers walk them unlocked. Raising the re-initialisation flag reaches
// down through the pools to each collection; clearing it touches only the flag and the
// asynchronous worker.
constexpr const char* kSecurityLevelSetting = "VOXA_SecurityLevel";
}  // namespace

TXMLApplication::TXMLApplication(const std::string& ApplicationDir)
    : DLLFileName(GetModuleFileNameCached()),
      RootDir(ApplicationDir),
      GlobalParams(MakeRef<TXMLHashMap>()),
      InitParams(NewInitParams(ApplicationDir)),
      ProfileItemsCache(MakeRef<TXMLHashMap>()),
      ProfileDocsCache(MakeRef<TXMLHashMap>()),
      ActionPools(MakeRef<TXMLHashMap>()),
      hooks_(std::make_shared<const THookTable>()) {
  // Dispatch threads run the same dispatch as the requesting threads.
  CollectionDispatch = [this](TXMLCollection& Collection, const Ref<IXMLRequest>& Request, bool& Handled) {
    XMLCollectionDispatchRequest(Collection, Request, Handled);
  };
}

// The worker is stopped in the destructor body because the members its requests may use are
// destroyed only afterwards.
TXMLApplication::~TXMLApplication() { StopAsyncThread(); }

TXMLApplication* TXMLApplication::Current() noexcept { return dynamic_cast<TXMLApplication*>(XMLApplication()); }

// ---- hooks ----

THookList TXMLApplication::FindHooks(const std::string& Signature) {
  std::shared_ptr<const THookTable> table;
  {
    // The lock covers just the pointer copy; the local reference keeps this table alive during the
    // lookup even if SetHooks swaps in another.
    std::lock_guard guard(hooksLock_);
    table = hooks_;
  }
  const auto found = table->find(Signature);
  return found == table->end() ? nullptr : found->second;
}

int TXMLApplication::GetHookCount(const std::string& Signature) {
  const THookList hooks = FindHooks(Signature);
  return hooks ? static_cast<int>(hooks->size()) : 0;
}

void TXMLApplication::SetHooks(THookTable Hooks) {
  auto table = std::make_shared<const THookTable>(std::move(Hooks));
  std::lock_guard guard(hooksLock_);
  // After the swap the local pointer holds the old table. The guard, declared later, is released
  // first, so a table nobody else holds is destroyed outside the lock.
  hooks_.swap(table);
}

// ---- pools and re-initialisation ----

void TXMLApplication::AddPool(std::shared_ptr<TXMLCollectionPool> Pool) {
  std::lock_guard guard(poolsLock_);
  pools_.push_back(std::move(Pool));
}

std::vector<std::shared_ptr<TXMLCollectionPool>> TXMLApplication::GetPools() const {
  std::lock_guard guard(poolsLock_);
  return pools_;
}

void TXMLApplication::FreePools() {
  std::vector<std::shared_ptr<TXMLCollectionPool>> pools;
  {
    std::lock_guard guard(poolsLock_);
    pools.swap(pools_);
  }
  // The pools free their collections as they go, outside the lock.
}

void TXMLApplication::SetNeedToInitializeImpl(bool Value) {
  try {
    // False only clears the flag: it never flags the collections.
    if (!Value) {
      // The flag is cleared before the worker is resumed, so that it does not wake while the flag
      // is still set.
      needToInitialize_.store(false);
      // Requests queued meanwhile waited for this.
      std::lock_guard guard(asyncLock_);
      if (asyncThread_) asyncThread_->Resume();
      return;
    }
    needToInitialize_.store(true);
    // GetPools returns a copy, so poolsLock_ is not held while the collections are flagged, and
    // the copied pointers keep the pools alive during the loop.
    for (const std::shared_ptr<TXMLCollectionPool>& pool : GetPools())
      for (const Ref<TXMLCollection>& collection : pool->Collections()) collection->SetNeedToInitialize(true);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.SetNeedToInitialize");
  }
}

// ---- the other engine services ----

std::string TXMLApplication::GetDataSourceFilter(const std::string& ComponentName) {
  return DataSourceFilters.GetValue(ComponentName);
}

TSecurityLevel TXMLApplication::SecurityLevel() {
  const std::string value = InitParams->GetServerValue(kSecurityLevelSetting);
  const std::string level = WideUpperCase(value);
  if (level == "GLOBAL") return TSecurityLevel::Global;
  if (level == "GUEST") return TSecurityLevel::Guest;
  if (!value.empty() && LogWarningEnabled.load(std::memory_order_relaxed)) {
    std::lock_guard guard(securityLevelLock_);
    // Only the last warned value is remembered, in its original letter case: the readings HIGH,
    // HIGH, LOW, HIGH log three warnings. While warnings are switched off nothing is recorded, so
    // the first reading after they are switched on can still log.
    if (value != warnedSecurityLevel_) {
      warnedSecurityLevel_ = value;
      LogWarning(Logger, nullptr, "TXMLApplication",
                 std::string(kSecurityLevelSetting) + "=" + value +
                     " is neither GLOBAL nor GUEST: requests are checked with the lenient level");
    }
  }
  return TSecurityLevel::Lenient;
}

}  // namespace voxa
