// The registry of database drivers by middleware name: the database and query components
// create a driver's objects through it. The drivers register explicitly at start-up
// (RegisterDacDrivers); a middleware without a registered driver is looked for as an outside
// object by its programmatic identifier.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "interfaces/IDacDatabase.h"
#include "interfaces/IDacQuery.h"

namespace voxa {

/// The factories of one driver.
struct TDacDriver {
  std::function<Ref<IDacDatabase>()> CreateDatabase;
  std::function<Ref<IDacQuery>()> CreateQuery;
};

/// Registers (or replaces) the driver of a middleware name (letter case ignored).
void RegisterDacDriver(std::string_view Middleware, TDacDriver Driver);
/// The driver registered for a middleware name, if any.
std::optional<TDacDriver> FindDacDriver(std::string_view Middleware);
/// Registers the built-in drivers "ADO", "MYSQL" and "POSTGRESQL".
void RegisterDacDrivers();

}  // namespace voxa
