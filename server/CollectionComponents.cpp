// How modules and their components join a collection, and the lookups of components, modules,
// databases and queries, with the queries the collection makes for instructions.
#include <utility>

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"
#include "foundation/RaiseWithContext.h"
#include "server/ApplicationEvents.h"
#include "server/CollectionEvents.h"
#include "server/XMLApplication.h"
#include "server/XMLCollection.h"
#include "server/XMLComponent.h"
#include "server/XMLModule.h"

namespace voxa {

namespace {

// These three are plain functions so that AddComponent can hand them to CheckDuplicate as IsKind.
// A null component gives false, as dynamic_cast of null is null.
bool IsDatabase(TComponent* Component) { return dynamic_cast<TDacDatabase*>(Component) != nullptr; }
bool IsQuery(TComponent* Component) { return dynamic_cast<TDacQuery*>(Component) != nullptr; }
bool IsAction(TComponent* Component) { return dynamic_cast<TCustomXMLComponent*>(Component) != nullptr; }

// The object of the item of that name in a name/object list; null when none.
TObject* ObjectByName(const TWideStrings& List, const std::string& Name) {
  const int index = List.IndexOf(Name);
  return index < 0 ? nullptr : List.GetObject(index);
}

}  // namespace

// ---- modules ----

void TXMLCollection::Add(TXMLModule* Module) {
  // Ownership is taken before any component is entered, so a module that AddComponent later
  // refuses with an exception is still freed by the collection.
  if (!Module) throw Exception("TXMLCollection.Add - Module is nil");
  // The collection frees every module given to it without owner, entered in the list or not.
  if (!Module->GetOwner()) OwnedModules_.emplace_back(Module);
  Module->SetXMLCollection(this);
  const std::string name = Module->GetName();
  // The first module of a name keeps it. A later one of the same name is not listed, yet its
  // components are still entered below under that name.
  if (Modules_.IndexOf(name) < 0) Modules_.AddObject(name, Module);
  for (int i = 0; i < Module->GetComponentCount(); ++i) AddComponent(Module->GetComponents(i), name);
  // Comes after the loop because a query may stand before its database in the module; by now all
  // the module's databases are entered.
  InitializeModuleQueries(Module);
}

void TXMLCollection::InitializeModuleQueries(TXMLModule* Module) {
  if (!Module) throw Exception("TXMLCollection.InitializeModuleQueries - Module is nil");
  for (int i = 0; i < Module->GetComponentCount(); ++i) {
    auto* query = dynamic_cast<TDacQuery*>(Module->GetComponents(i));
    if (!query) continue;
    TDacDatabase* current = query->GetDatabase();
    // Queries are bound again by name, to the database the collection lists. If modules A and B
    // each bring a database Main, B's queries move to A's, the first listed. A query without a
    // database passes an empty name and gets the first database of the collection; a name that is
    // not listed sets null.
    query->SetDatabase(DatabaseByName(current ? current->GetName() : std::string()));
  }
}

void TXMLCollection::Cleanup() {
  // Only the back pointers are cut here, nothing is freed. The second loop is needed for owned
  // modules that were not listed because their name was taken; a module in both lists is just set
  // to null twice.
  for (int i = 0; i < Modules_.GetCount(); ++i) static_cast<TXMLModule*>(Modules_.GetObject(i))->SetXMLCollection(nullptr);
  for (const auto& module : OwnedModules_) module->SetXMLCollection(nullptr);
  for (const ComponentEntry& entry : Components_)
    if (auto* action = dynamic_cast<TCustomXMLComponent*>(entry.Component))
      action->GetXMLService().SetXMLCollection(nullptr);
}

TXMLModule* TXMLCollection::ModuleByName(const std::string& Name) {
  return static_cast<TXMLModule*>(ObjectByName(Modules_, Name));
}

TXMLModule* TXMLCollection::GetModuleNo(int Index) {
  auto* module = static_cast<TXMLModule*>(Modules_.GetObject(Index));
  // Unlike ModuleByName, which answers null for an unknown name, this raises, so callers can use
  // the result without a test.
  if (!module) throw Exception("TXMLCollection.GetModuleNo - Objects is nil for index " + std::to_string(Index));
  return module;
}

// ---- components ----

void TXMLCollection::AddComponent(TComponent* Component, const std::string& ModuleName) {
  if (IsDatabase(Component)) {
    auto* database = static_cast<TDacDatabase*>(Component);
    // The check comes before any change, so a refused component leaves the tables as they were.
    // The same order holds for queries and actions.
    CheckDuplicate(Component, ModuleName, IsDatabase, true);
    EnterComponent(Component, ModuleName);
    // The first database of a name stays in this list, while EnterComponent lets the latest take
    // the name. With Main in modules A and then B, DatabaseByName gives A's and ComponentByName
    // gives B's.
    if (Databases_.IndexOf(Component->GetName()) < 0) Databases_.AddObject(Component->GetName(), Component);
    database->SetDatabaseStats(PoolDatabaseStats);
  } else if (IsQuery(Component)) {
    CheckDuplicate(Component, ModuleName, IsQuery, true);
    EnterComponent(Component, ModuleName);
    // Here too the first query keeps the plain name; a later one of the same name can be reached
    // through QueryByName as module.query.
    if (Queries_.IndexOf(Component->GetName()) < 0) Queries_.AddObject(Component->GetName(), Component);
  } else if (IsAction(Component)) {
    // Two different actions may not share a name, even in different modules: false makes
    // CheckDuplicate raise. Entering the very same component again is accepted.
    CheckDuplicate(Component, ModuleName, IsAction, false);
    TXMLService& service = static_cast<TCustomXMLComponent*>(Component)->GetXMLService();
    service.SetXMLCollection(this);
    service.SetXMLModule(ModuleName);
    EnterComponent(Component, ModuleName);
    if (TXMLApplication* application = TXMLApplication::Current()) {
      // The application's tables are shared by its collections, hence the lock. The first pool
      // recorded for an action name stays; without an application no pool is recorded.
      std::lock_guard guard(application->ComponentsLock);
      if (application->ActionPools->IndexOf(Component->GetName()) < 0)
        application->ActionPools->SetValue(Component->GetName(), PoolName);
    }
  } else if (dynamic_cast<TCustomXMLApplicationEvents*>(Component)) {
    AddApplicationEvents(Component, ModuleName);
  } else if (dynamic_cast<TCustomXMLCollectionEvents*>(Component)) {
    // The module name in the key lets two modules have event components of the same name. These
    // are not passed to EnterComponent, so ComponentByName does not find them.
    const std::string key = ModuleName + "." + Component->GetName();
    if (EventComponents_.IndexOf(key) < 0) EventComponents_.AddObject(key, Component);
  }
}

// The application keeps the component of the same name of its own instance of the module's
// class, never one of a collection's modules: those serve their collection's request.
void TXMLCollection::AddApplicationEvents(TComponent* Component, const std::string& ModuleName) {
  TXMLApplication* application = TXMLApplication::Current();
  if (!application) return;
  const std::string key = ModuleName + "." + Component->GetName();
  {
    // The lock covers only this test and is released before ApplicationModule is called. Another
    // thread may enter the key in between, which is why it is tested again before AddObject.
    std::lock_guard guard(application->ComponentsLock);
    if (application->AppEvents.IndexOf(key) >= 0) return;
  }
  TComponent* owner = Component->GetOwner();
  const std::string className = owner ? owner->ClassName() : std::string();
  TXMLModule* instance = owner ? application->ApplicationModule(className) : nullptr;
  // No owner, no module of the class, no component of that name and a component of another type
  // all end as null here, and so in the one exception below.
  auto* events = dynamic_cast<TCustomXMLApplicationEvents*>(instance ? instance->FindComponent(Component->GetName())
                                                                     : nullptr);
  if (!events)
    throw Exception(std::string(ClassName) + ".AddComponent Component[" + Component->GetName() + "] of Module[" +
                    ModuleName + "]: the application has no module of class " + className + " with that component");
  std::lock_guard guard(application->ComponentsLock);
  if (application->AppEvents.IndexOf(key) < 0) application->AppEvents.AddObject(key, events);
}

void TXMLCollection::CheckDuplicate(TComponent* Component, const std::string& ModuleName,
                                    bool (*IsKind)(TComponent*), bool SameKindAccepted) {
  // Names are compared in upper case: Main and MAIN are the same component.
  const auto found = ComponentIndex_.find(WideUpperCase(Component->GetName()));
  if (found == ComponentIndex_.end()) return;
  const ComponentEntry& registered = Components_[found->second];
  if (registered.Component == Component) return;  // the same component registered again
  const std::string head = std::string(ClassName) + ".AddComponent Component[" + Component->GetName() +
                           "] defined in Module[" + registered.ModuleName + "]";
  // A name used for two kinds is refused whatever SameKindAccepted says; that flag only decides
  // about a second component of the same kind.
  if (!IsKind(registered.Component))
    throw Exception(head + " as " + registered.Component->ClassName() + " and in Module[" + ModuleName + "] as " +
                    Component->ClassName());
  if (!SameKindAccepted) throw Exception(head + " and in Module[" + ModuleName + "].");
}

void TXMLCollection::EnterComponent(TComponent* Component, const std::string& ModuleName) {
  // The size before the push is the position the new entry will get: 0 for the first, 2 for the
  // third. For a known name try_emplace changes nothing and returns the old position, whose entry
  // is then overwritten, so the indexes used by GetComponent do not shift.
  const auto [found, added] = ComponentIndex_.try_emplace(WideUpperCase(Component->GetName()), Components_.size());
  if (added)
    Components_.push_back({Component, ModuleName});
  else
    Components_[found->second] = {Component, ModuleName};
}

TComponent* TXMLCollection::ComponentByName(const std::string& Name) {
  const auto found = ComponentIndex_.find(WideUpperCase(Name));
  return found == ComponentIndex_.end() ? nullptr : Components_[found->second].Component;
}

TComponent* TXMLCollection::GetComponent(int Index) {
  // Checked while Index is still signed: after the conversion to size_t, -1 would be a huge
  // position.
  if (Index < 0 || Index >= GetComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return Components_[static_cast<std::size_t>(Index)].Component;
}

TComponent* TXMLCollection::FindComponent(const std::string& Name) {
  try {
    TComponent* component = ComponentByName(Name);
    // Raised inside the try on purpose, so that the not-found error also passes through
    // RaiseWithContext and names the action. That call has to raise, as no value is returned after
    // it.
    if (!component) throw Exception("Component \"" + Name + "\" not found.");
    return component;
  } catch (const Exception& e) {
    RaiseWithContext(e, "TXMLCollection.FindComponent - ActionName=" + Name);
  }
}

// ---- databases and queries ----

TDacDatabase* TXMLCollection::DatabaseByName(const std::string& Name) {
  // An empty name means the default database, the first one entered, or null when there is none.
  // An unknown name gives null and does not fall back to the default.
  if (Name.empty()) return Databases_.GetCount() > 0 ? static_cast<TDacDatabase*>(Databases_.GetObject(0)) : nullptr;
  return static_cast<TDacDatabase*>(ObjectByName(Databases_, Name));
}

TDacDatabase* TXMLCollection::DatabaseByIndex(int Index) {
  return static_cast<TDacDatabase*>(Databases_.GetObject(Index));
}

Ref<IDacDatabase> TXMLCollection::GetDatabaseImpl(const std::string& Name) {
  TDacDatabase* database = DatabaseByName(Name);
  return database ? database->GetDatabase() : nullptr;
}

// Index must be that of an entered database, as the pointer is used without a test;
// GetDatabaseImpl answers null for an unknown name instead.
Ref<IDacDatabase> TXMLCollection::GetDatabaseByIndexImpl(int Index) { return DatabaseByIndex(Index)->GetDatabase(); }

TDacQuery* TXMLCollection::QueryByName(const std::string& Name) {
  // Split at the first dot: Orders.List is query List of module Orders, and A.B.C looks for B.C in
  // module A. An unknown module gives null, but a known module without such a query raises.
  const std::size_t dot = Name.find('.');
  if (dot == std::string::npos) return static_cast<TDacQuery*>(ObjectByName(Queries_, Name));
  TXMLModule* module = ModuleByName(Name.substr(0, dot));
  if (!module) return nullptr;
  const std::string queryName = Name.substr(dot + 1);
  auto* query = dynamic_cast<TDacQuery*>(module->FindComponent(queryName));
  if (!query) throw Exception("Component " + queryName + " is not a TDacQuery");
  return query;
}

Ref<IDacQuery> TXMLCollection::GetQueryImpl(const std::string& Name) {
  TDacQuery* query = QueryByName(Name);
  if (!query) return nullptr;
  // Callers receive the query prepared; one that is already prepared is not prepared again.
  if (!query->GetPrepared()) query->Prepare();
  return query->GetQuery();
}

// A cached query serves one statement on one data source with one set of parameter types: the
// same text on another data source is another query, on that source's database. The texts are
// compared as the caller gave them (the query's own text gains a line break after each line).
TDacQuery* TXMLCollection::GetCachedQuery(const std::string& DataSource, const std::string& SQL,
                                          const std::string& ParamTypes) {
  // The name is resolved first and the databases are compared by pointer, so an empty name and the
  // name of the first database share one cached query.
  TDacDatabase* database = DatabaseByName(DataSource);
  for (const CachedQuery& cached : CachedQueries_)
    if (cached.Query->GetDatabase() == database && cached.SQL == SQL && cached.ParamTypes == ParamTypes)
      return cached.Query.get();
  auto query = std::make_unique<TDacQuery>(nullptr);
  query->SetDatabase(database);
  query->ParamTypes().SetTextStr(ParamTypes);
  query->SQL().SetTextStr(SQL);
  // Entered only once it is fully set up, so an exception in the steps above leaves no half-made
  // query to be found later. The collection stays the owner: callers get a plain pointer and must
  // not delete it.
  CachedQueries_.push_back({SQL, ParamTypes, std::move(query)});
  return CachedQueries_.back().Query.get();
}

}  // namespace voxa
