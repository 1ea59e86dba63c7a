// Test helper that builds a SQLite database file from SQL scripts (a schema, seed rows).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace voxa::testing {

/// Creates the database file `path` and runs each of `scripts` on it; a failure is fatal, so
/// call it through ASSERT_NO_FATAL_FAILURE.
inline void CreateSqliteFile(const std::string& path, const std::vector<std::string>& scripts) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open(path.c_str(), &db);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  ASSERT_EQ(opened, SQLITE_OK) << path;
  for (const std::string& sql : scripts)
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

}  // namespace voxa::testing
