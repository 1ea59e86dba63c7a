// ADO's Connection object over one of two back ends: a SQLite database file, in place of ADO
// with the Jet 4.0 provider ("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<file>;Mode=..."), or
// an ODBC data source through unixODBC, in place of ADO's ODBC provider ("Provider=MSDASQL;
// DSN=...;" or "Driver={...};..."). Nested transactions (savepoints below the first level),
// direct execution and the schema recordsets (tables, columns, indexes, procedures).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dispatch.h"  // completes Variant's dispatch member
#include "platform/ado/AdoTypes.h"

namespace voxa::ado {

namespace detail {
class Session;
}
class Recordset;

class Connection {
 public:
  Connection();
  /// Closes the database when it is open.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// "key=value;" pairs: "Provider" (empty, "SQLite" or a "Microsoft.Jet.OLEDB" name), "Data Source"
  /// (the database file; "\" is read as "/"), "Mode" ("Read" opens read-only), "Busy Timeout" (ms).
  /// With "Provider=MSDASQL" (or no provider and a "DSN" or "Driver" key) the other pairs are the
  /// ODBC connection string ("Data Source" naming the DSN, "User ID" and "Password" its login).
  std::string ConnectionString;
  /// The provider used when the connection string names none.
  std::string Provider;
  /// Time-out of the connection's own commands (Execute), in seconds; 0 is no limit.
  int CommandTimeout = 30;
  /// Seconds an ODBC connection waits to log in (0: the driver's own limit); "Connect Timeout" of
  /// the connection string wins.
  int ConnectionTimeout = 15;
  /// How long a statement waits for another program's lock on the file, in milliseconds.
  int BusyTimeout = 5000;
  /// Cursor location of the recordsets that Execute returns.
  CursorLocationEnum CursorLocation = adUseServer;
  /// The isolation of the transactions BeginTrans starts (SQLite's are serializable; below read
  /// committed they read uncommitted data where SQLite can).
  IsolationLevelEnum IsolationLevel = adXactReadCommitted;
  /// adModeRead opens read-only; the share bits are accepted (SQLite locks the file by itself).
  ConnectModeEnum Mode = adModeUnknown;

  /// Opens the database named by `connectionString` (or by ConnectionString when empty).
  /// A missing file raises "Could not find file '<path>'."; the file is never created.
  void Open(std::string_view connectionString = {});
  /// Closes the database and finalises every statement on it; raises when not open.
  void Close();
  /// adStateOpen or adStateClosed.
  ObjectStateEnum State() const noexcept;
  /// The database file (or the ODBC data source) of the open connection.
  const std::string& DataSource() const noexcept { return dataSource_; }

  /// Starts a transaction (a savepoint when one is running); the result is the new nesting level.
  int BeginTrans();
  /// Commits the innermost transaction; raises "No transaction is active." without one.
  void CommitTrans();
  /// Rolls the innermost transaction back; raises "No transaction is active." without one.
  void RollbackTrans();
  /// The current nesting level (0: none).
  int TransactionLevel() const noexcept;

  /// Runs one statement without parameters; rows come back as an open recordset, otherwise a
  /// closed one, and `recordsAffected` receives the changed row count.
  Recordset Execute(std::string_view commandText, long long* recordsAffected = nullptr,
                    CommandTypeEnum options = adCmdText);
  /// A schema recordset with ADO's columns; `restrictions` as ADO orders them (Empty: none).
  Recordset OpenSchema(SchemaEnum schema, const std::vector<Variant>& restrictions = {});

  /// The shared open database (for commands and recordsets of this layer).
  const std::shared_ptr<detail::Session>& GetSession() const noexcept { return session_; }

 private:
  std::shared_ptr<detail::Session> session_;
  std::string dataSource_;
};

}  // namespace voxa::ado
