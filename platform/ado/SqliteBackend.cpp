// The SQLite back end: opening the database file, statements and their rows, transactions.
#include "platform/ado/detail/SqliteBackend.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "platform/ado/FieldTypes.h"
#include "platform/ado/SqlFunctions.h"

namespace voxa::ado::detail {

// ---- SqliteStatement ----

void SqliteStatement::Finalize() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  InUse = pendingRow_ = onRow_ = done_ = false;
}

void SqliteStatement::Reset() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  InUse = pendingRow_ = onRow_ = done_ = false;
}

int SqliteStatement::ParameterCount() { return sqlite3_bind_parameter_count(stmt_); }

std::string SqliteStatement::ParameterName(int position) {
  const char* name = sqlite3_bind_parameter_name(stmt_, position);
  return name ? name : "";
}

void SqliteStatement::Bind(int position, const Variant& value, DataTypeEnum type) {
  BindParameterValue(stmt_, position, value, type);
}

void SqliteStatement::BindColumnOf(int position, Statement& source, int column, DataTypeEnum type) {
  if (auto* s = dynamic_cast<SqliteStatement*>(&source))
    sqlite3_bind_value(stmt_, position, sqlite3_column_value(s->stmt_, column));
  else
    Statement::BindColumnOf(position, source, column, type);
}

// A statement stopped because its command ran out of time says so.
void SqliteStatement::RaiseStepError() {
  const bool timedOut = std::exchange(limits_->TimedOut, false);
  const EADOError error = timedOut ? EADOError(kQueryTimeout, SQLITE_INTERRUPT)
                                   : EADOError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
  Reset();
  throw error;
}

bool SqliteStatement::Execute(long long* changed, int timeoutSeconds) {
  // The deadline bounds this run (its waits for locks included), not the later reading of rows.
  struct Deadline {
    SqliteLimits& limits;
    ~Deadline() { limits.Deadline.reset(); }
  } deadline{*limits_};
  limits_->TimedOut = false;
  if (timeoutSeconds > 0) limits_->Deadline = SqliteLimits::Clock::now() + std::chrono::seconds(timeoutSeconds);
  const int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseStepError();
  pendingRow_ = onRow_ = rc == SQLITE_ROW;
  done_ = rc == SQLITE_DONE;
  const bool hasColumns = sqlite3_column_count(stmt_) > 0;
  if (changed) *changed = hasColumns ? -1 : sqlite3_changes64(db_);
  return hasColumns;
}

bool SqliteStatement::Fetch() {
  if (pendingRow_) {
    pendingRow_ = false;
    return true;
  }
  // Stepping a finished statement would run it again.
  if (done_) return onRow_ = false;
  const int rc = sqlite3_step(stmt_);
  onRow_ = rc == SQLITE_ROW;
  done_ = rc == SQLITE_DONE;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseStepError();
  return onRow_;
}

std::vector<FieldMeta> SqliteStatement::Columns() {
  const int prepared = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (prepared != describedAt_) {
    const int count = sqlite3_column_count(stmt_);
    columns_.assign(static_cast<std::size_t>(count), FieldMeta{});
    typedByValue_.clear();
    for (int i = 0; i < count; ++i) {
      FieldMeta& meta = columns_[static_cast<std::size_t>(i)];
      meta.Name = sqlite3_column_name(stmt_, i);
      if (const char* declared = sqlite3_column_decltype(stmt_, i))
        meta.Info = FieldTypeFromDeclared(declared);
      else
        typedByValue_.push_back(i);
      if (const char* table = sqlite3_column_table_name(stmt_, i)) meta.BaseTable = table;
      if (const char* column = sqlite3_column_origin_name(stmt_, i)) meta.BaseColumn = column;
    }
    describedAt_ = prepared;
  }
  for (int i : typedByValue_)
    columns_[static_cast<std::size_t>(i)].Info =
        onRow_ ? FieldTypeFromValue(sqlite3_column_type(stmt_, i), sqlite3_column_int64(stmt_, i)) : FieldTypeInfo{};
  return columns_;
}

Variant SqliteStatement::Value(int column, DataTypeEnum type) { return ReadColumnValue(stmt_, column, type); }

// ---- SqliteBackend ----

SqliteBackend::SqliteBackend(const std::string& path, bool readOnly, int busyTimeoutMs) {
  // SQLite would create a missing file; the dealership's database must exist, so check first
  // and open without SQLITE_OPEN_CREATE.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EADOError("Could not find file '" + path + "'.", SQLITE_CANTOPEN);
  // Debian's SQLite reads names beginning with "file:" as URIs, whose options could ask for
  // creation; a relative path is made explicit so that a file name stays a file name.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  sqlite3* db = nullptr;
  // No connection mutex: a connection and its statements serve one thread at a time (our
  // objects over it are not shared between threads at once), so SQLite's own lock around every
  // call, a tenth of a scan's time, guards nothing.
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw EADOError(rc == SQLITE_CANTOPEN ? "Could not find file '" + path + "'." : message, rc);
  }
  limits_->BusyTimeoutMs = busyTimeoutMs;
  sqlite3_busy_handler(db, &SqliteBackend::OnBusy, limits_.get());
  sqlite3_progress_handler(db, 4096, &SqliteBackend::OnProgress, limits_.get());
  // A file that is not a database opens without complaint; reading the schema tells.
  const int check = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  if (check != SQLITE_OK) {
    const int code = sqlite3_extended_errcode(db);
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    if ((code & 0xff) == SQLITE_NOTADB) throw EADOError("Unrecognized database format '" + path + "'.", code);
    throw EADOError(message, code);
  }
  RegisterJetFunctions(db);
  db_ = db;
}

SqliteBackend::~SqliteBackend() {
  sqlite3_busy_handler(db_, nullptr, nullptr);
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

// Another program's lock is waited for up to the busy time-out, and never beyond the running
// command's deadline.
int SqliteBackend::OnBusy(void* limits, int count) noexcept {
  auto& l = *static_cast<SqliteLimits*>(limits);
  const SqliteLimits::Clock::time_point now = SqliteLimits::Clock::now();
  if (count == 0) l.BusyStart = now;
  SqliteLimits::Clock::time_point end = l.BusyStart + std::chrono::milliseconds(l.BusyTimeoutMs);
  if (l.Deadline && *l.Deadline < end) end = *l.Deadline;
  if (now >= end) {
    l.TimedOut = l.Deadline && now >= *l.Deadline;
    return 0;
  }
  const auto step = std::chrono::milliseconds(count < 5 ? 1 << count : 25);
  std::this_thread::sleep_for(std::min<SqliteLimits::Clock::duration>(step, end - now));
  return 1;
}

// Interrupts the running statement once its command's deadline has passed.
int SqliteBackend::OnProgress(void* limits) noexcept {
  auto& l = *static_cast<SqliteLimits*>(limits);
  if (!l.Deadline || SqliteLimits::Clock::now() < *l.Deadline) return 0;
  l.TimedOut = true;
  return 1;
}

std::shared_ptr<SqliteStatement> SqliteBackend::PrepareSqlite(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) RaiseError(rc);
  auto statement = std::make_shared<SqliteStatement>(db_, stmt, limits_);
  if (stmt == nullptr)
    throw EADOError("Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
  // Jet runs one statement per command; anything but blanks and comments after it is refused.
  const char* end = sql.data() + sql.size();
  if (tail != nullptr && tail < end) {
    sqlite3_stmt* next = nullptr;
    const int rest = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, nullptr);
    if (rest != SQLITE_OK || next != nullptr) {
      sqlite3_finalize(next);
      throw EADOError("Characters found after end of SQL statement.");
    }
  }
  return statement;
}

void SqliteBackend::Exec(const std::string& sql) {
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) RaiseError(rc);
}

// SQLite transactions are serializable; the levels below read committed read uncommitted data
// where SQLite can (connections sharing a cache).
void SqliteBackend::BeginTransaction(IsolationLevelEnum isolation) {
  const bool uncommitted = isolation != adXactUnspecified && isolation < adXactReadCommitted;
  Exec(uncommitted ? "PRAGMA read_uncommitted = 1" : "PRAGMA read_uncommitted = 0");
  Exec("BEGIN");
}

void SqliteBackend::EndTransaction(bool commit) { Exec(commit ? "COMMIT" : "ROLLBACK"); }

bool SqliteBackend::InTransaction() const noexcept { return sqlite3_get_autocommit(db_) == 0; }

std::vector<std::string> SqliteBackend::PrimaryKeyColumns(const std::string& table) {
  std::vector<std::string> columns;
  auto info = PrepareSqlite("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
  sqlite3_bind_text(info->Get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(info->Get()) == SQLITE_ROW)
    columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info->Get(), 0)));
  return columns;
}

std::string SqliteBackend::QuoteIdentifier(std::string_view name) const {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void SqliteBackend::RaiseError(int rc) const {
  if (db_ == nullptr) throw EADOError(sqlite3_errstr(rc), rc);
  throw EADOError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

}  // namespace voxa::ado::detail
