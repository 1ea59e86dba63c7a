// The shared SQLite handle of a connection.
#include "platform/ado/Session.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/ado/AdoTypes.h"
#include "platform/ado/SqlFunctions.h"

namespace voxa::ado::detail {

void Statement::Finalize() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  InUse = false;
}

void Statement::Reset() noexcept {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  InUse = false;
}

void Session::Open(const std::string& path, bool readOnly, int busyTimeoutMs) {
  Close();
  // SQLite would create a missing file; the dealership's database must exist, so check first
  // and open without SQLITE_OPEN_CREATE.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EADOError("Could not find file '" + path + "'.", SQLITE_CANTOPEN);
  // Debian's SQLite reads names beginning with "file:" as URIs, whose options could ask for
  // creation; a relative path is made explicit so that a file name stays a file name.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  sqlite3* db = nullptr;
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw EADOError(rc == SQLITE_CANTOPEN ? "Could not find file '" + path + "'." : message, rc);
  }
  sqlite3_busy_timeout(db, busyTimeoutMs);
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
  TransactionLevel = 0;
}

void Session::Close() noexcept {
  if (db_ == nullptr) return;
  for (auto& weak : statements_)
    if (auto s = weak.lock()) s->Finalize();
  statements_.clear();
  sqlite3_close(db_);
  db_ = nullptr;
  TransactionLevel = 0;
}

sqlite3* Session::Db() const {
  if (db_ == nullptr) throw EADOError(kObjectClosed);
  return db_;
}

std::shared_ptr<Statement> Session::Prepare(std::string_view sql) {
  sqlite3* db = Db();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) RaiseError(rc);
  auto statement = std::make_shared<Statement>(stmt);
  if (stmt == nullptr)
    throw EADOError("Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', or 'UPDATE'.");
  // Jet runs one statement per command; anything but blanks and comments after it is refused.
  const char* end = sql.data() + sql.size();
  if (tail != nullptr && tail < end) {
    sqlite3_stmt* next = nullptr;
    const int rest = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
    if (rest != SQLITE_OK || next != nullptr) {
      sqlite3_finalize(next);
      throw EADOError("Characters found after end of SQL statement.");
    }
  }
  std::erase_if(statements_, [](const std::weak_ptr<Statement>& w) { return w.expired(); });
  statements_.push_back(statement);
  return statement;
}

void Session::Exec(const std::string& sql) {
  const int rc = sqlite3_exec(Db(), sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) RaiseError(rc);
}

void Session::RaiseError(int rc) const {
  if (db_ == nullptr) throw EADOError(sqlite3_errstr(rc), rc);
  throw EADOError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

}  // namespace voxa::ado::detail
