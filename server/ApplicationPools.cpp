// The application's pools: finding them, making and adding collections, and the
// administration's operations on a pool's collections by pool name and index.
#include <utility>

#include "foundation/RaiseWithContext.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "platform/rtl/SysUtils.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "server/XMLModule.h"

namespace voxa {

namespace {

// The Pool element of the server configuration whose Name is PoolName; none when none. The
// names are compared here, not in an XPath.
Ref<IXMLCursor> PoolNode(const Ref<IXMLCursor>& ServerConfig, const std::string& PoolName) {
  // Without a server configuration there is no Pool element to find, so callers get null and use
  // their defaults.
  if (!ServerConfig) return nullptr;
  for (Ref<IXMLCursor> pool = ServerConfig->Select("Pool"); !pool->GetEOF(); pool->Next())
    if (pool->GetValue("Name") == PoolName) return pool->Select(".");
  return nullptr;
}

// False both when there is no configuration and when it has no Pool element. PlacedInPool and the
// affinity code treat the two cases alike.
bool HasPools(const Ref<IXMLCursor>& ServerConfig) {
  return ServerConfig && ServerConfig->Select("Pool")->GetCount() > 0;
}

// The module of a registered class: the class name without what precedes its first "." and,
// for a compiled class, without a leading "T".
std::string ModuleName(const TModuleClassItem& Item) {
  // For a compiled class, "Lib.TOrders" becomes "TOrders" and then "Orders"; any other language
  // keeps "TOrders". Only the first dot counts, so "A.B.TOrders" gives "B.TOrders", which has no
  // leading T to drop.
  std::string name = Item.ClassName;
  if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(0, dot + 1);
  if (Item.Language == TModuleLanguage::Compiled && !name.empty() && name.front() == 'T') name.erase(0, 1);
  return name;
}

// The XMLModule entry of module Name in the XMLModules document; none when none.
Ref<IXMLCursor> ModuleEntry(const Ref<IXMLCursor>& XMLModules, const std::string& Name) {
  for (Ref<IXMLCursor> entry = XMLModules->Select("//XMLModule"); !entry->GetEOF(); entry->Next())
    if (entry->GetValue("Name") == Name) return entry->Select(".");
  return nullptr;
}

// Whether the module of Entry (none: not listed) has instances in pool PoolName.
bool PlacedInPool(const Ref<IXMLCursor>& Entry, const std::string& PoolName, bool ConfigHasPools) {
  // A module that is not listed goes into every pool.
  if (!Entry) return true;
  const Ref<IXMLCursor> pools = Entry->Select("Pools");
  // With no Pools element the module goes to the User pool, and also to Async when the
  // configuration defines no pools. A Pools element that is present but empty gets past this line
  // and places the module nowhere.
  if (pools->GetCount() == 0) return PoolName == "User" || (!ConfigHasPools && PoolName == "Async");
  for (Ref<IXMLCursor> pool = pools->Select("Pool"); !pool->GetEOF(); pool->Next())
    if (pool->GetValue("Name") == PoolName) return true;
  return false;
}

}  // namespace

std::shared_ptr<TXMLCollectionPool> TXMLApplication::GetPool(const std::string& Name) const {
  // The lock covers only the search. The returned shared_ptr keeps the pool alive for the caller
  // after the lock is released.
  std::lock_guard guard(poolsLock_);
  if (pools_.empty()) return nullptr;
  // An empty name means the first pool; the check above guarantees there is one. Other names are
  // matched without regard to letter case.
  if (Name.empty()) return pools_.front();
  for (const std::shared_ptr<TXMLCollectionPool>& pool : pools_)
    if (WideCompareText(pool->GetName(), Name) == 0) return pool;
  return nullptr;
}

std::shared_ptr<TXMLCollectionPool> TXMLApplication::GetPoolByIndex(int Index) const {
  std::lock_guard guard(poolsLock_);
  // Unlike GetPool, which answers an unknown name with null, a bad index raises.
  if (Index < 0 || Index >= static_cast<int>(pools_.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return pools_[static_cast<std::size_t>(Index)];
}

Ref<TXMLCollection> TXMLApplication::CreateNewXMLCollection(const Ref<IXMLRequest>& Request,
                                                            const std::string& PoolName, TXMLCollectionPool& Pool) {
  // Declared outside the try so that the handler can still reach a half-built collection and give
  // it back to the pool.
  Ref<TXMLCollection> collection;
  try {
    if (CollectionFactory) {
      // A factory receives the pool and its name and does its own setup of them; the two
      // assignments in the other branch are not repeated for its collection. Affinity, modules and
      // initialization below apply to both kinds.
      collection = CollectionFactory(Request, PoolName, Pool);
      if (!collection) throw Exception("The collection factory made no collection");
    } else {
      collection = MakeRef<TXMLCollection>();
      collection->PoolDatabaseStats = &Pool.DatabaseStats;
      collection->PoolName = PoolName;
    }

    const bool configHasPools = HasPools(ServerConfig);
    const Ref<IXMLCursor> node = configHasPools ? PoolNode(ServerConfig, PoolName) : nullptr;
    collection->ThreadAffinity = node && node->GetValue("ThreadsAffinity") == "1";
    // The server-wide parameter can only turn affinity on: a pool whose ThreadsAffinity is "0"
    // still gets it when VOXA_ThreadsAffinity is "1".
    if (!collection->ThreadAffinity) collection->ThreadAffinity = InitParams->GetServerValue("VOXA_ThreadsAffinity") == "1";
    if (collection->ThreadAffinity) {
      const std::string maskText = node ? node->GetValue("ThreadsAffinityMask") : std::string();
      if (!maskText.empty()) {
        std::int64_t mask = 0;
        // A mask that does not read as an integer becomes 0 and does not fall back to the computed
        // mask.
        collection->ThreadAffinityMask = TryStrToInt64(maskText, mask) ? static_cast<std::uint64_t>(mask) : 0;
      } else {
        // Read once, so that the value checked is the value divided by; a zero divisor would make
        // the remainder below undefined.
        const int divisor = AffinityDivisor.load();
        if (divisor < 1) throw Exception("AffinityDivisor is not set");
        // Spreads collections over processors by the pool's current count. With 9 collections and
        // a divisor of 4, 9 % 4 is 1 and the mask is 2. The final % 32 keeps the bit within the
        // low 32.
        collection->ThreadAffinityMask = std::uint64_t{1} << ((Pool.GetCount() % divisor) % 32);
      }
      if (LogDebugEnabled.load(std::memory_order_relaxed))
        LogDebug(Logger, dynamic_cast<ITraceRequest*>(Request.get()), "TXMLApplication",
                 "CreateNewXMLCollection - PoolName[" + PoolName + "] ThreadsAffinityMask[" + maskText +
                     "] XMLCollection.ThreadsAffinityMask[" + std::to_string(collection->ThreadAffinityMask) + "]");
    }
    const bool dispatchThread = node ? node->GetValue("DispatchThread") == "1" : false;
    if (dispatchThread || InitParams->GetServerValue("VOXA_UseActiveScript") == "1") {
      // The thread makes itself the collection's dispatch thread; it ends when the collection goes.
      TXMLThread::Create<TXMLCollectionThread>(collection.get(), PoolName, CollectionDispatch);
    }
    // Modules are added before Initialize, so that it runs on a collection that already holds
    // them.
    AddModules(Request, PoolName, *collection, configHasPools);
    if (collection->GetNeedToInitialize()) collection->Initialize(Request, Config, XMLModules);
    return collection;
  } catch (const Exception& e) {
    // The collection was never added to the pool here, so a failure at any step above must release
    // it explicitly.
    if (collection) Pool.Free(collection);
    if (Request) Request->LogError("TXMLApplication.CreateNewXMLCollection");
    RaiseWithContext(e, "TXMLApplication.CreateNewXMLCollection");
  }
}

void TXMLApplication::AddModules(const Ref<IXMLRequest>& Request, const std::string& PoolName,
                                 TXMLCollection& Collection, bool ConfigHasPools) {
  for (const TModuleClassItem& item : ModuleClasses()) {
    const std::string name = ModuleName(item);
    {
      // Held for the placement lookup only. The block ends before CheckIfNotRegistered, which
      // takes the same lock itself.
      std::lock_guard guard(XMLModulesLock);
      if (!PlacedInPool(XMLModules ? ModuleEntry(XMLModules, name) : nullptr, PoolName, ConfigHasPools)) continue;
    }
    if (LogDebugEnabled.load(std::memory_order_relaxed))
      LogDebug(Logger, dynamic_cast<ITraceRequest*>(Request.get()), "TXMLApplication",
               "TXMLApplication.CreateNewXMLCollection - Pool[" + PoolName + "] Before CreateModule ClassName[" +
                   item.ClassName + "]");
    // Owns the module until Add takes it over, so an exception while naming or registering it
    // frees it.
    TComponentPtr<TXMLModule> module(CreateModule(item.ClassName, &item));
    if (!module) continue;
    // The name must be set first, because CheckIfNotRegistered looks the module up by it.
    module->SetName(name);
    CheckIfNotRegistered(XMLModules, *module);
    Collection.Add(module.release());
  }
}

void TXMLApplication::CheckIfNotRegistered(const Ref<IXMLCursor>& Modules, TXMLModule& Module) {
  try {
    if (!Modules) throw Exception("XMLModules is nil");
    std::lock_guard guard(XMLModulesLock);
    // Lookup and append share one lock, so two collections being created at once cannot both add
    // an entry for the same module.
    if (ModuleEntry(Modules, Module.GetName())) return;
    const Ref<IXMLCursor> entry = Modules->GetRoot()->AppendChild("XMLModule", "");
    entry->AppendChildElement("Name", Module.GetName());
    entry->AppendChildElement("XMLPath", Module.GetXMLPath());
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.CheckIfNotRegistered " + Module.GetName());
  }
}

void TXMLApplication::AddNewXMLCollection(const Ref<IXMLRequest>& Request, const std::string& PoolName) {
  const std::shared_ptr<TXMLCollectionPool> pool = GetPool(PoolName);
  // An unknown pool name is ignored without an error; the administration operations below do the
  // same.
  if (!pool) return;
  // An empty name picks the first pool, but the collection is then built under the name "User",
  // which decides its configuration element and modules.
  Ref<TXMLCollection> collection = CreateNewXMLCollection(Request, PoolName.empty() ? "User" : PoolName, *pool);
  try {
    pool->Add(std::move(collection));
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.AddXMLCollection");
  }
}

void TXMLApplication::KillModule(const std::string& PoolName, int Index) {
  try {
    if (const std::shared_ptr<TXMLCollectionPool> pool = GetPool(PoolName)) pool->KillModule(Index);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.KillModule - PoolName[" + PoolName + "] ModuleIndex[" +
                            std::to_string(Index) + "]");
  }
}

void TXMLApplication::KillRequest(const std::string& PoolName, const std::string& IndexText) {
  try {
    // The index text is converted inside the try, and only once the pool is found, so a malformed
    // number is raised with this method's context.
    if (const std::shared_ptr<TXMLCollectionPool> pool = GetPool(PoolName)) pool->KillRequest(StrToInt(IndexText));
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.KillRequest");
  }
}

void TXMLApplication::SetModuleStatus(const std::string& PoolName, int Index, bool Enabled) {
  try {
    if (const std::shared_ptr<TXMLCollectionPool> pool = GetPool(PoolName)) pool->SetModuleStatus(Index, Enabled);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.SetModuleStatus");
  }
}

void TXMLApplication::SuspendModule(const std::string& PoolName, int Index) {
  try {
    if (const std::shared_ptr<TXMLCollectionPool> pool = GetPool(PoolName)) pool->SetSuspended(Index, true);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.SuspendModule");
  }
}

void TXMLApplication::ResumeModule(const std::string& PoolName, int Index) {
  try {
    if (const std::shared_ptr<TXMLCollectionPool> pool = GetPool(PoolName)) pool->SetSuspended(Index, false);
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLApplication.ResumeModule");
  }
}

}  // namespace voxa
