// Internal: what our ADO-like objects need from a database back end (SQLite's C API, or an ODBC
// driver through unixODBC): a live connection that prepares statements, runs transactions and
// answers the schema recordsets, and statements that bind typed values, run and give rows.
// Connection, Command and Recordset speak to these two interfaces only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/AdoTypes.h"
#include "platform/ado/Recordset.h"

namespace voxa::ado::detail {

/// One prepared statement of a back end.
class Statement {
 public:
  virtual ~Statement() = default;

  /// False once finalised (by its owner or by the connection's close).
  virtual bool IsLive() const noexcept = 0;
  /// Frees the statement; later calls do nothing.
  virtual void Finalize() noexcept = 0;
  /// Ends the current run and clears the bindings, ready for the next run.
  virtual void Reset() noexcept = 0;

  /// Number of placeholders in the statement.
  virtual int ParameterCount() = 0;
  /// The placeholder's own name at 1-based `position` (SQLite's ":name" or "?NNN"), "" for a plain "?".
  virtual std::string ParameterName(int position) = 0;
  /// Binds `value` (Null or Empty: SQL NULL) to 1-based `position`, converted for a parameter of `type`.
  virtual void Bind(int position, const Variant& value, DataTypeEnum type) = 0;
  /// Binds the value that column `column` of `source`'s current row holds, unchanged.
  virtual void BindColumnOf(int position, Statement& source, int column, DataTypeEnum type) {
    Bind(position, source.Value(column, type), type);
  }

  /// Runs the statement with its bindings; true when it gives rows. `changed` receives the
  /// number of changed rows (-1 when it gives rows). `timeoutSeconds` 0 waits for ever.
  virtual bool Execute(long long* changed, int timeoutSeconds) = 0;
  /// Moves to the next row of the result (the first after Execute); false past the last.
  virtual bool Fetch() = 0;
  /// The columns of the result, known after the first Fetch.
  virtual std::vector<FieldMeta> Columns() = 0;
  /// The value of column `column` (0-based) in the current row, read as a field of `type`.
  virtual Variant Value(int column, DataTypeEnum type) = 0;

  /// True while a server-side recordset is stepping through its rows.
  bool InUse = false;
};

/// One open database connection of a back end.
class Backend {
 public:
  virtual ~Backend() = default;

  /// Prepares one statement; raises for SQL errors.
  virtual std::shared_ptr<Statement> Prepare(std::string_view sql) = 0;
  /// Runs a statement without parameters or rows (savepoints).
  virtual void Exec(const std::string& sql) = 0;
  /// Starts the outermost transaction at `isolation`.
  virtual void BeginTransaction(IsolationLevelEnum isolation) = 0;
  /// Commits or rolls back the outermost transaction.
  virtual void EndTransaction(bool commit) = 0;
  /// Whether a transaction is running (after a failed end it may or may not be).
  virtual bool InTransaction() const noexcept = 0;
  /// A schema recordset with ADO's columns; `restrictions` in ADO's order (Empty: none).
  virtual Recordset OpenSchema(SchemaEnum schema, const std::vector<Variant>& restrictions) = 0;
  /// The columns of `table`'s primary key in key order (empty when it has none).
  virtual std::vector<std::string> PrimaryKeyColumns(const std::string& table) = 0;
  /// `name` quoted as an identifier of this database (inner quotes doubled).
  virtual std::string QuoteIdentifier(std::string_view name) const = 0;
};

}  // namespace voxa::ado::detail
