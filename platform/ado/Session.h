// Internal: one SQLite database handle shared by a connection and the commands and recordsets
// made from it, with the statements that are alive on it (finalised when the connection closes,
// so a closed connection never leaves the file open behind a forgotten recordset).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace voxa::ado::detail {

/// A prepared statement; null once finalised (by its owner or by the connection's close).
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement() { Finalize(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  /// The SQLite statement, or null when finalised.
  sqlite3_stmt* Get() const noexcept { return stmt_; }
  /// Finalises the statement; later calls do nothing.
  void Finalize() noexcept;
  /// Resets the statement for its next run and clears its bindings.
  void Reset() noexcept;

  /// True while a server-side recordset is stepping through its rows.
  bool InUse = false;

 private:
  sqlite3_stmt* stmt_;
};

/// The open database behind a connection (or nothing, while the connection is closed).
class Session {
 public:
  Session() = default;
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Opens an existing database file; `readOnly` opens it without write access.
  void Open(const std::string& path, bool readOnly, int busyTimeoutMs);
  /// Finalises every live statement and closes the database; nothing when closed.
  void Close() noexcept;
  bool IsOpen() const noexcept { return db_ != nullptr; }
  /// The database handle; raises "Operation is not allowed when the object is closed." when closed.
  sqlite3* Db() const;

  /// Prepares one statement; raises for SQL errors, for an empty text and for text after the statement.
  std::shared_ptr<Statement> Prepare(std::string_view sql);
  /// Runs a statement without parameters or rows (transaction commands).
  void Exec(const std::string& sql);
  /// Raises the database's current error for result code `rc`.
  [[noreturn]] void RaiseError(int rc) const;

  /// Nesting depth of BeginTrans (0: no transaction).
  int TransactionLevel = 0;

 private:
  sqlite3* db_ = nullptr;
  std::vector<std::weak_ptr<Statement>> statements_;
};

}  // namespace voxa::ado::detail
