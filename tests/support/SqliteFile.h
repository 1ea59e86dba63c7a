// Test helpers that build a SQLite database file from SQL scripts (a schema, seed rows) and read
// one value of it past every layer of ours.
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

/// One value of a SQLite file, read through SQLite's C API.
inline std::string SqliteValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  std::string value;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

}  // namespace voxa::testing
