// The driver registry, guarded by one lock (components on several threads may look drivers up).
#include "dac/DacDrivers.h"

#include <map>
#include <mutex>
#include <string>

#include "dac/AdoDatabase.h"
#include "dac/AdoQuery.h"
#include "dac/MySqlDatabase.h"
#include "dac/MySqlQuery.h"
#include "dac/PgDatabase.h"
#include "dac/PgQuery.h"
#include "foundation/WideStrings.h"

namespace voxa {

namespace {

// Keeps driver factories in one process-wide map keyed by the upper-cased middleware name, so
// "mysql" and "MySQL" reach the same entry. Registration and lookup take the same lock, and the
// start-up routine fills the map through the ordinary registration call.
struct Registry {
  std::mutex lock;
  std::map<std::string, TDacDriver> drivers;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: lookups may run during exit
  return *registry;
}

}  // namespace

void RegisterDacDriver(std::string_view Middleware, TDacDriver Driver) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.drivers[WideUpperCase(Middleware)] = std::move(Driver);
}

std::optional<TDacDriver> FindDacDriver(std::string_view Middleware) {
  Registry& r = TheRegistry();
  const std::string key = WideUpperCase(Middleware);
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.drivers.find(key);
  if (it == r.drivers.end()) return std::nullopt;
  // Returns a copy, so the caller runs the factories after the lock is released and a later
  // replacement of the entry cannot disturb them.
  return it->second;
}

void RegisterDacDrivers() {
  // Must run before the first lookup: until then these names are not found and
  // TDacQuery::CreateQuery turns to an outside object.
  RegisterDacDriver("ADO", {[] { return Ref<IDacDatabase>(MakeRef<TDacAdoDatabase>()); },
                            [] { return Ref<IDacQuery>(MakeRef<TDacAdoQuery>()); }});
  RegisterDacDriver("MYSQL", {[] { return Ref<IDacDatabase>(MakeRef<TDacMySQLDatabase>()); },
                              [] { return Ref<IDacQuery>(MakeRef<TDacMySQLQuery>()); }});
  RegisterDacDriver("POSTGRESQL", {[] { return Ref<IDacDatabase>(MakeRef<TDacPostgreSQLDatabase>()); },
                                   [] { return Ref<IDacQuery>(MakeRef<TDacPostgreSQLQuery>()); }});
}

}  // namespace voxa
