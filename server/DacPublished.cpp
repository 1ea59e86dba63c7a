// The published tables of TDacDatabase and TDacQuery, in the order the components publish them.
#include "server/DacPublished.h"

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"

namespace voxa {

const TPublishedTable& DacDatabasePublished() {
  static const TPublishedTable table =
      TPublished<TDacDatabase>(ComponentPublished())
          .Property("Connected", &TDacDatabase::GetConnected, &TDacDatabase::SetConnected)
          .Property("ConnectionPool", &TDacDatabase::GetConnectionPool, &TDacDatabase::SetConnectionPool)
          .Property("KeepConnection", &TDacDatabase::GetKeepConnection, &TDacDatabase::SetKeepConnection)
          .Property("Middleware", &TDacDatabase::GetMiddleware, &TDacDatabase::SetMiddleware)
          .Property("Params", [](TDacDatabase& D) -> const TWideStrings& { return D.Params(); },
                    &TDacDatabase::SetParams)
          .Table();
  return table;
}

const TPublishedTable& DacQueryPublished() {
  static const TPublishedTable table =
      TPublished<TDacQuery>(ComponentPublished())
          .Property("Active", &TDacQuery::GetActive, &TDacQuery::SetActive)
          .Enum(
              "CommandType", [](TDacQuery& Q) { return Q.CommandType; },
              [](TDacQuery& Q, TDacCommandType V) { Q.CommandType = V; },
              {"cmdQuery", "cmdStoredProc", "cmdTable", "cmdText"})
          .Reference("Database", &TDacQuery::GetDatabase, &TDacQuery::SetDatabase)
          .Property("ParamTypes", [](TDacQuery& Q) -> const TWideStrings& { return Q.ParamTypes(); },
                    [](TDacQuery& Q, const TWideStrings& V) { Q.ParamTypes().Assign(V); })
          .Property("SQL", [](TDacQuery& Q) -> const TWideStrings& { return Q.SQL(); },
                    [](TDacQuery& Q, const TWideStrings& V) { Q.SQL().Assign(V); })
          .Event("OnFetch", &TDacQuery::OnFetch)
          .Table();
  return table;
}

}  // namespace voxa
