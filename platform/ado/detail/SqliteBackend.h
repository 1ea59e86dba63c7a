// Internal: the SQLite back end, in place of ADO with the Jet 4.0 provider: a database file
// opened read-write (never created), Jet's Instr and case-folding LIKE registered on it, one
// statement per command, values converted as FieldTypes.h describes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/detail/Backend.h"

struct sqlite3;
struct sqlite3_stmt;

namespace voxa::ado::detail {

/// How long a statement of one connection may wait and run: the busy time-out for another
/// program's lock, and the deadline of the command that runs now (waits included).
struct SqliteLimits {
  using Clock = std::chrono::steady_clock;
  int BusyTimeoutMs = 0;
  Clock::time_point BusyStart{};
  std::optional<Clock::time_point> Deadline;
  bool TimedOut = false;
};

/// A prepared SQLite statement.
class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<SqliteLimits> limits)
      : db_(db), stmt_(stmt), limits_(std::move(limits)) {}
  ~SqliteStatement() override { Finalize(); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  /// The SQLite statement, or null when finalised.
  sqlite3_stmt* Get() const noexcept { return stmt_; }

  bool IsLive() const noexcept override { return stmt_ != nullptr; }
  void Finalize() noexcept override;
  void Reset() noexcept override;
  int ParameterCount() override;
  std::string ParameterName(int position) override;
  void Bind(int position, const Variant& value, DataTypeEnum type) override;
  void BindColumnOf(int position, Statement& source, int column, DataTypeEnum type) override;
  bool Execute(long long* changed, int timeoutSeconds) override;
  bool Fetch() override;
  std::vector<FieldMeta> Columns() override;
  Variant Value(int column, DataTypeEnum type) override;

 private:
  // Raises the database's error after putting the statement back in a reusable state.
  [[noreturn]] void RaiseStepError();

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::shared_ptr<SqliteLimits> limits_;
  // The columns as last described and SQLite's count of automatic re-preparations then: a
  // prepared statement's columns change only when SQLite prepares it again (a schema change).
  // Columns without a declared type take theirs from the first row of each run.
  std::vector<FieldMeta> columns_;
  std::vector<int> typedByValue_;
  int describedAt_ = -1;
  bool pendingRow_ = false;  // Execute stepped onto a row that Fetch has not given yet
  bool onRow_ = false;       // the statement stands on a row
  bool done_ = false;        // the run has ended
};

/// An open SQLite database file.
class SqliteBackend final : public Backend {
 public:
  /// Opens an existing database file; `readOnly` opens it without write access. A missing file
  /// raises "Could not find file '<path>'.", a file that is no database "Unrecognized database format '<path>'.".
  SqliteBackend(const std::string& path, bool readOnly, int busyTimeoutMs);
  ~SqliteBackend() override;
  SqliteBackend(const SqliteBackend&) = delete;
  SqliteBackend& operator=(const SqliteBackend&) = delete;

  /// Prepares one statement; raises for SQL errors, for an empty text and for text after the statement.
  std::shared_ptr<SqliteStatement> PrepareSqlite(std::string_view sql);
  /// Raises the database's current error for result code `rc`.
  [[noreturn]] void RaiseError(int rc) const;

  std::shared_ptr<Statement> Prepare(std::string_view sql) override { return PrepareSqlite(sql); }
  void Exec(const std::string& sql) override;
  void BeginTransaction(IsolationLevelEnum isolation) override;
  void EndTransaction(bool commit) override;
  bool InTransaction() const noexcept override;
  Recordset OpenSchema(SchemaEnum schema, const std::vector<Variant>& restrictions) override;
  std::vector<std::string> PrimaryKeyColumns(const std::string& table) override;
  std::string QuoteIdentifier(std::string_view name) const override;

 private:
  static int OnBusy(void* limits, int count) noexcept;
  static int OnProgress(void* limits) noexcept;

  sqlite3* db_ = nullptr;
  std::shared_ptr<SqliteLimits> limits_ = std::make_shared<SqliteLimits>();
};

}  // namespace voxa::ado::detail
