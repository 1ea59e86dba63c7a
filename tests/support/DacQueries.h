// Test helper that makes a query component on a database, named and with its statement set.
#pragma once

#include <memory>
#include <string>

#include "dac/DacDatabase.h"
#include "dac/DacQuery.h"

namespace voxa::testing {

/// A query named Name on Db with the statement SQL (one line per line of the text).
inline std::unique_ptr<TDacQuery> NewQuery(TDacDatabase& Db, const std::string& SQL, const std::string& Name = "Q") {
  auto q = std::make_unique<TDacQuery>();
  q->SetName(Name);
  q->SetDatabase(&Db);
  q->SQL().SetTextStr(SQL);
  return q;
}

}  // namespace voxa::testing
