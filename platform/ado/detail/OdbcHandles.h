// Internal, for the ODBC back end's sources only (it brings in ODBC's headers): the back end's
// classes over unixODBC's handles. A connection to a data source or driver named by an ODBC
// connection string; statements with every value bound to its "?" (wide text, numbers, dates,
// bytes) and rows read whole at each fetch; transactions through the driver's commit mode; the
// schema recordsets from the driver's catalogue functions.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/detail/Backend.h"
#include "platform/ado/detail/OdbcBackend.h"
#include "platform/ado/detail/OdbcValues.h"

namespace voxa::ado::detail {

/// Raises the diagnostics of `handle` (of `type`) as EADOError, "[driver manager][driver]message";
/// `fallback` when the handle has none.
[[noreturn]] void RaiseOdbcError(SQLSMALLINT type, SQLHANDLE handle, const char* fallback);

/// One statement handle: prepared text, or a catalogue function, with its bound values and the
/// current row.
class OdbcStatement final : public Statement {
 public:
  /// Allocates a statement on `dbc` for catalogue functions.
  explicit OdbcStatement(SQLHDBC dbc);
  /// Allocates a statement on `dbc` and prepares `sql`.
  OdbcStatement(SQLHDBC dbc, std::string_view sql);
  ~OdbcStatement() override { Finalize(); }
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;

  /// The statement handle (for catalogue functions), null once finalised.
  SQLHSTMT Handle() const noexcept { return stmt_; }
  /// After a catalogue function has run on Handle(): reads its result as rows.
  void TakeResult();
  /// The value of column `column` (0-based) of the current row, as the driver typed it.
  const Variant& At(int column) const;
  /// Number of columns of the current result.
  int ColumnCount() const noexcept { return static_cast<int>(columns_.size()); }
  /// Its text ("" for Null).
  std::string Text(int column) const { return At(column).AsString(); }

  bool IsLive() const noexcept override { return stmt_ != SQL_NULL_HSTMT; }
  void Finalize() noexcept override;
  void Reset() noexcept override;
  int ParameterCount() override;
  std::string ParameterName(int) override { return {}; }
  void Bind(int position, const Variant& value, DataTypeEnum type) override;
  bool Execute(long long* changed, int timeoutSeconds) override;
  bool Fetch() override;
  std::vector<FieldMeta> Columns() override { return columns_; }
  Variant Value(int column, DataTypeEnum type) override;

 private:
  // Raises the statement's diagnostics after closing its cursor.
  [[noreturn]] void Raise(const char* fallback);
  void CloseCursor() noexcept;
  void DescribeColumns();

  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  int timeout_ = 0;
  std::vector<OdbcParameter> parameters_;  // by position - 1; each keeps its buffer until the run
  std::vector<FieldMeta> columns_;
  std::vector<OdbcColumnKind> kinds_;
  std::vector<Variant> row_;
  bool described_ = false;  // a prepared statement's columns are the same at every run
  bool cursorOpen_ = false;
};

/// An open ODBC connection.
class OdbcBackend final : public Backend {
 public:
  /// Connects with `connectionString` (ODBC's form) without prompting; `readOnly` asks the driver
  /// for a read-only connection; `loginTimeout` in seconds (0: the driver's own).
  OdbcBackend(const std::string& connectionString, bool readOnly, int loginTimeout);
  ~OdbcBackend() override;
  OdbcBackend(const OdbcBackend&) = delete;
  OdbcBackend& operator=(const OdbcBackend&) = delete;

  std::shared_ptr<Statement> Prepare(std::string_view sql) override;
  void Exec(const std::string& sql) override;
  void BeginTransaction(IsolationLevelEnum isolation) override;
  void EndTransaction(bool commit) override;
  bool InTransaction() const noexcept override { return inTransaction_; }
  Recordset OpenSchema(SchemaEnum schema, const std::vector<Variant>& restrictions) override;
  std::vector<std::string> PrimaryKeyColumns(const std::string& table) override;
  std::string QuoteIdentifier(std::string_view name) const override;

 private:
  // A statement handle for a catalogue function.
  std::unique_ptr<OdbcStatement> CatalogueStatement();
  // A table name as a catalogue search pattern: "%", "_" and the escape itself escaped.
  std::string SearchPattern(const std::string& name) const;
  // The tables (not views) that the driver lists.
  std::vector<std::string> TableNames();
  Recordset TablesSchema(const std::vector<Variant>& restrictions);
  Recordset ColumnsSchema(const std::vector<Variant>& restrictions);
  Recordset IndexesSchema(const std::vector<Variant>& restrictions);
  Recordset ProceduresSchema(const std::vector<Variant>& restrictions);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool inTransaction_ = false;
  long isolation_ = -1;  // the SQL_TXN_* level set on the connection, -1: the driver's default
  std::string quote_ = "\"";   // the driver's identifier quote
  std::string escape_;         // the driver's search-pattern escape, empty when it has none
};

}  // namespace voxa::ado::detail
