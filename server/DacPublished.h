// The published properties and events of the database access layer's components, TDacDatabase
// and TDacQuery (they live here since the tables are the server's).
#pragma once

#include "server/PublishedTable.h"

namespace voxa {

/// Name, Connected, ConnectionPool, KeepConnection, Middleware, Params.
const TPublishedTable& DacDatabasePublished();
/// Name, Active, CommandType, Database, ParamTypes, SQL; the event OnFetch.
const TPublishedTable& DacQueryPublished();

}  // namespace voxa
