// The ODBC back end: connecting, statements, rows and transactions over unixODBC.
#include "platform/ado/detail/OdbcBackend.h"

#include <algorithm>
#include <cstdint>

#include "platform/Utf8.h"
#include "platform/ado/detail/OdbcHandles.h"

namespace voxa::ado::detail {

// W and Narrow reinterpret one character type as the other without converting, so a build where
// the sizes differ has to stop here.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

namespace {

std::u16string Wide(std::string_view utf8) { return Utf8ToUtf16(utf8); }
// Takes a non-const reference, so a temporary cannot be passed: the pointer is good only while the
// caller's string lives and is not changed.
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }
std::string Narrow(const SQLWCHAR* s, std::size_t length) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), length));
}

// A text attribute of column `column` of a result (SQLColAttributeW), "" when the driver has none.
std::string ColumnText(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
  SQLWCHAR buffer[512];
  SQLSMALLINT bytes = 0;
  if (!SQL_SUCCEEDED(SQLColAttributeW(stmt, column, field, buffer, sizeof buffer, &bytes, nullptr))) return {};
  // The driver reports bytes, not characters, and reports the full length even when it had to cut
  // the text. 1200 bytes are 600 units, which the limit brings down to the 511 that the buffer
  // holds beside its terminator.
  const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(bytes, 0)) / sizeof(SQLWCHAR),
                                                  sizeof buffer / sizeof(SQLWCHAR) - 1);
  return Narrow(buffer, units);
}

// The ODBC level for an ADO isolation level; -1 leaves the driver's default.
long OdbcIsolation(IsolationLevelEnum level) {
  // ODBC has no level below read uncommitted, so adXactChaos is raised to it. Values not listed
  // fall to read committed.
  switch (level) {
    case adXactUnspecified: return -1;
    case adXactChaos: case adXactReadUncommitted: return SQL_TXN_READ_UNCOMMITTED;
    case adXactRepeatableRead: return SQL_TXN_REPEATABLE_READ;
    case adXactSerializable: return SQL_TXN_SERIALIZABLE;
    default: return SQL_TXN_READ_COMMITTED;
  }
}

}  // namespace

// Throws on every path, so callers need no return after it. It has to run before any other call on
// the same handle, because ODBC replaces a handle's diagnostics with each call. The fallback text
// serves when the driver left no record.
void RaiseOdbcError(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  SQLWCHAR state[6];
  SQLINTEGER native = 0;
  SQLWCHAR text[2048];
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLGetDiagRecW(type, handle, 1, state, &native, text, sizeof text / sizeof text[0], &length);
  if (!SQL_SUCCEEDED(rc)) throw EADOError(fallback);
  // Here the length counts characters, unlike the bytes in ColumnText. It may exceed the buffer
  // when the message was cut, hence the limit of 2047.
  const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                                  sizeof text / sizeof text[0] - 1);
  throw EADOError(Narrow(text, units), native);
}

// ---- OdbcStatement ----

OdbcStatement::OdbcStatement(SQLHDBC dbc) {
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_))) {
    stmt_ = SQL_NULL_HSTMT;
    // There is no statement handle to ask, so the reason is read from the connection.
    RaiseOdbcError(SQL_HANDLE_DBC, dbc, "The driver could not make a statement.");
  }
}

// The length goes to the driver in UTF-16 units, not in the bytes of `sql`: "é" is two bytes but
// one unit.
OdbcStatement::OdbcStatement(SQLHDBC dbc, std::string_view sql) : OdbcStatement(dbc) {
  std::u16string text = Wide(sql);
  if (!SQL_SUCCEEDED(SQLPrepareW(stmt_, W(text), static_cast<SQLINTEGER>(text.size())))) {
    try {
      RaiseOdbcError(SQL_HANDLE_STMT, stmt_, "The driver could not prepare the statement.");
    } catch (...) {
      // Freed after the message has been read, because the diagnostics go away with the handle.
      // Finalize sets the handle to null, so a further call does nothing.
      Finalize();
      throw;
    }
  }
}

void OdbcStatement::Finalize() noexcept {
  if (stmt_ == SQL_NULL_HSTMT) return;
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  stmt_ = SQL_NULL_HSTMT;
  parameters_.clear();
  row_.clear();
  InUse = cursorOpen_ = false;
}

// Drops the pending rows but keeps the prepared statement and its parameters, so Execute can run
// it again. SQL_CLOSE is no error when no cursor is open, which lets the other methods call this
// without checking.
void OdbcStatement::CloseCursor() noexcept {
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeStmt(stmt_, SQL_CLOSE);
  cursorOpen_ = InUse = false;
  row_.clear();
}

void OdbcStatement::Reset() noexcept {
  CloseCursor();
  // The driver still holds the addresses of the parameter buffers, so it has to let go of them
  // before the vector destroys them.
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  parameters_.clear();
}

void OdbcStatement::Raise(const char* fallback) {
  try {
    // The message is fetched before the cursor is closed, since closing is itself a call that
    // replaces the diagnostics.
    RaiseOdbcError(SQL_HANDLE_STMT, stmt_, fallback);
  } catch (...) {
    CloseCursor();
    throw;
  }
}

int OdbcStatement::ParameterCount() {
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumParams(stmt_, &count))) Raise("The driver could not count the statement's parameters.");
  return count;
}

void OdbcStatement::Bind(int position, const Variant& value, DataTypeEnum type) {
  if (position < 1) throw EADOError(kItemNotFound);
  // Positions may come in any order: binding 3 first makes three slots and fills the last. Growing
  // can move the earlier ones, which is why the driver is given no address here and Execute does
  // the binding.
  if (parameters_.size() < static_cast<std::size_t>(position)) parameters_.resize(static_cast<std::size_t>(position));
  parameters_[static_cast<std::size_t>(position - 1)] = MakeOdbcParameter(value, type);
}

bool OdbcStatement::Execute(long long* changed, int timeoutSeconds) {
  // Ends the previous run first, as ODBC refuses to execute a statement whose cursor is still
  // open.
  CloseCursor();
  if (timeoutSeconds != timeout_) {
    // A driver without time-outs answers with a warning or an error; the statement runs all the same.
    SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(timeoutSeconds)), 0);
    // Remembered even when the driver refused it, so the same time-out is not requested again on
    // each run.
    timeout_ = timeoutSeconds;
  }
  // Buffers are bound only now, when none can move any more.
  SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    OdbcParameter& p = parameters_[i];
    // Numbers have a fixed size of 8 bytes, everything else the size of its byte buffer. The
    // driver keeps the address of the indicator as well, so `parameters_` must stay untouched
    // until SQLExecute has returned.
    const SQLLEN length = p.CType == SQL_C_SBIGINT || p.CType == SQL_C_DOUBLE ? 8 : static_cast<SQLLEN>(p.Bytes.size());
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, p.CType, p.SqlType,
                                        p.ColumnSize, p.Digits, p.Buffer(), length, &p.Indicator)))
      Raise("The driver refused a parameter.");
  }
  const SQLRETURN rc = SQLExecute(stmt_);
  // SQL_NO_DATA is how ODBC 3 reports an update or delete that met no row. It counts as success,
  // and the changed count below stays 0.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) Raise("The statement failed.");
  SQLSMALLINT columns = 0;
  if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(SQLNumResultCols(stmt_, &columns))) Raise("The driver gave no result.");
  if (columns > 0) {
    cursorOpen_ = true;
    // A prepared statement normally keeps its columns, so they are described on the first run and
    // again only when their number differs or TakeResult has described another result.
    if (!described_ || columns_.size() != static_cast<std::size_t>(columns)) DescribeColumns();
    // The number of rows is not known before they are fetched, so -1 stands for "no count".
    if (changed) *changed = -1;
    return true;
  }
  // Read before the cursor is closed. A driver that cannot tell the count gives -1 as well, which
  // keeps "unknown" apart from 0.
  SQLLEN count = 0;
  if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(SQLRowCount(stmt_, &count))) count = -1;
  if (changed) *changed = count;
  CloseCursor();
  return false;
}

// For results made by a catalogue function called directly on the handle, as in PrimaryKeyColumns.
// Fetch needs both the open-cursor mark and the column kinds that are set here.
void OdbcStatement::TakeResult() {
  cursorOpen_ = true;
  DescribeColumns();
  // DescribeColumns has just set the mark; taking it back makes a later Execute describe its own
  // columns.
  described_ = false;
}

void OdbcStatement::DescribeColumns() {
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt_, &count))) Raise("The driver gave no result.");
  columns_.clear();
  kinds_.clear();
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(stmt_, c, name, sizeof name / sizeof name[0], &nameLength, &type, &size, &digits, &nullable)))
      Raise("The driver could not describe a column.");
    // Preset to signed, because the result of the call is not checked and a driver without the
    // attribute leaves the variable alone.
    SQLLEN isUnsigned = SQL_FALSE;
    SQLColAttributeW(stmt_, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
    FieldMeta meta;
    // The reported length is that of the whole name. With 300 characters the 256-unit buffer holds
    // a cut name, so it is read again through ColumnText and its larger buffer.
    meta.Name = nameLength < static_cast<SQLSMALLINT>(sizeof name / sizeof name[0]) ? Narrow(name, static_cast<std::size_t>(nameLength))
                                                                                    : ColumnText(stmt_, c, SQL_DESC_NAME);
    meta.Info = AdoTypeOfSqlType(type, size, digits, isUnsigned == SQL_TRUE);
    meta.BaseTable = ColumnText(stmt_, c, SQL_DESC_BASE_TABLE_NAME);
    // An expression has no base table, and then the driver is not asked for a base column.
    if (!meta.BaseTable.empty()) meta.BaseColumn = ColumnText(stmt_, c, SQL_DESC_BASE_COLUMN_NAME);
    // Kept in step with `columns_`: Fetch reads column i by `kinds_[i]`, so both vectors must grow
    // together.
    kinds_.push_back(ColumnKindOf(meta.Info.Type));
    columns_.push_back(std::move(meta));
  }
  described_ = true;
}

// Copies the whole row into `row_`, so that At can be called in any order and repeatedly. At the
// end the row is emptied but the cursor stays open until CloseCursor.
bool OdbcStatement::Fetch() {
  if (!cursorOpen_) return false;
  const SQLRETURN rc = SQLFetch(stmt_);
  if (rc == SQL_NO_DATA) {
    row_.clear();
    return false;
  }
  if (!SQL_SUCCEEDED(rc)) Raise("The driver could not fetch a row.");
  row_.resize(kinds_.size());
  try {
    // Columns are read from left to right, since ODBC drivers may refuse to go back to an earlier
    // one.
    for (std::size_t i = 0; i < kinds_.size(); ++i) row_[i] = ReadOdbcColumn(stmt_, static_cast<SQLUSMALLINT>(i + 1), kinds_[i]);
  } catch (...) {
    // Closing also empties `row_`, so a half-read row cannot be mistaken for a complete one.
    CloseCursor();
    throw;
  }
  return true;
}

// Counts from 0, while ODBC counts from 1. No row and a column out of range raise the same error.
// The reference lasts until the next Fetch or CloseCursor.
const Variant& OdbcStatement::At(int column) const {
  if (column < 0 || static_cast<std::size_t>(column) >= row_.size()) throw EADOError(kNoCurrentRecord);
  return row_[static_cast<std::size_t>(column)];
}

// The requested type is ignored because Fetch has already converted the value by the kind of its
// column.
Variant OdbcStatement::Value(int column, DataTypeEnum) { return At(column); }

// ---- OdbcBackend ----

std::unique_ptr<Backend> OpenOdbcBackend(const std::string& connectionString, bool readOnly, int loginTimeout) {
  return std::make_unique<OdbcBackend>(connectionString, readOnly, loginTimeout);
}

OdbcBackend::OdbcBackend(const std::string& connectionString, bool readOnly, int loginTimeout) {
  // One environment per connection: the driver manager serialises calls per environment.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) throw EADOError("The ODBC driver manager cannot be used.");
  try {
    // Has to come before the connection handle is made; the driver manager refuses to allocate one
    // while the version is not set.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      dbc_ = SQL_NULL_HDBC;
      RaiseOdbcError(SQL_HANDLE_ENV, env_, "The ODBC driver manager cannot make a connection.");
    }
    // Both attributes are set before connecting, as the log-in limit has no effect afterwards.
    // With 0 the driver keeps its own limit.
    if (loginTimeout > 0)
      SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(loginTimeout)), 0);
    if (readOnly) SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    std::u16string text = Wide(connectionString);
    SQLSMALLINT outLength = 0;
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc_, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &outLength,
                                         SQL_DRIVER_NOPROMPT)))
      RaiseOdbcError(SQL_HANDLE_DBC, dbc_, "The ODBC data source cannot be reached.");
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handles are freed
    // here, the connection before the environment it belongs to.
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    throw;
  }
  char info[8] = {};
  SQLSMALLINT length = 0;
  // ODBC answers with a blank when the source has no quoting of identifiers; `quote_` is then
  // empty and QuoteIdentifier returns names as they are.
  if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_IDENTIFIER_QUOTE_CHAR, info, sizeof info, &length))) quote_ = info[0] == ' ' ? "" : info;
  // Emptied so that the quote character cannot be left over and read as the escape.
  info[0] = '\0';
  if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_SEARCH_PATTERN_ESCAPE, info, sizeof info, &length))) escape_ = info;
}

OdbcBackend::~OdbcBackend() {
  // A connection closed inside a transaction rolls it back, as the SQLite back end's close does.
  if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  // ODBC refuses to disconnect while a transaction is open, hence the rollback first. The handles
  // then go in the reverse order of their making.
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

std::shared_ptr<Statement> OdbcBackend::Prepare(std::string_view sql) {
  // Refused before the driver sees it, so that blank text gives the same message with any driver.
  if (sql.find_first_not_of(" \t\r\n") == std::string_view::npos) throw EADOError("Command text was not set for the command object.");
  return std::make_shared<OdbcStatement>(dbc_, sql);
}

// Runs the text at once on a statement of its own, without preparing it, so statements that are in
// use elsewhere are not touched. Connection sends its savepoint commands this way.
void OdbcBackend::Exec(const std::string& sql) {
  OdbcStatement statement(dbc_);
  std::u16string text = Wide(sql);
  const SQLRETURN rc = SQLExecDirectW(statement.Handle(), W(text), static_cast<SQLINTEGER>(text.size()));
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) RaiseOdbcError(SQL_HANDLE_STMT, statement.Handle(), "The statement failed.");
}

// A level the driver lacks is replaced by the next stronger one it has (a stronger isolation
// keeps every promise of the weaker one); without one the transaction is refused.
void OdbcBackend::BeginTransaction(IsolationLevelEnum isolation) {
  long level = OdbcIsolation(isolation);
  if (level != -1) {
    SQLUINTEGER offered = 0;
    // An answer of 0 or none gives nothing to choose from, and the level is then tried as asked.
    // Otherwise the levels are the bits 1, 2, 4 and 8, weakest first: if 2 is wanted and only 8
    // offered, shifting goes 2, 4, 8. If only 1 is offered it reaches 16 and the transaction is
    // refused.
    if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_TXN_ISOLATION_OPTION, &offered, sizeof offered, nullptr)) && offered != 0) {
      while (level <= SQL_TXN_SERIALIZABLE && (offered & static_cast<SQLUINTEGER>(level)) == 0) level <<= 1;
      if (level > SQL_TXN_SERIALIZABLE) throw EADOError("The ODBC driver offers no transaction at the isolation level asked for.");
    }
  }
  // The level is set while auto-commit is still on, because ODBC does not allow a change inside a
  // transaction. It stays with the connection, so an unchanged level is not sent again.
  if (level != -1 && level != isolation_) {
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(level)), 0)))
      RaiseOdbcError(SQL_HANDLE_DBC, dbc_, "The ODBC driver refused the isolation level.");
    isolation_ = level;
  }
  if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    RaiseOdbcError(SQL_HANDLE_DBC, dbc_, "The ODBC driver cannot start a transaction.");
  // ODBC has no call to begin a transaction: with auto-commit off, the next statement starts one.
  // The mark is set after that switch has worked, so a refusal leaves nothing to end.
  inTransaction_ = true;
}

// The transaction ends on every path: a commit that fails is rolled back, and the connection
// is back in auto-commit mode before the failure is reported.
void OdbcBackend::EndTransaction(bool commit) {
  std::exception_ptr failure;
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK))) {
    try {
      RaiseOdbcError(SQL_HANDLE_DBC, dbc_, commit ? "The commit failed." : "The rollback failed.");
    } catch (...) {
      // Kept instead of thrown at once, because the calls below still have to run and would
      // replace the driver's message.
      failure = std::current_exception();
    }
    if (commit) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  }
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  // Cleared before the failure is passed on, so that Connection, which asks the back end after an
  // error, does not go on counting levels of a transaction that has ended.
  inTransaction_ = false;
  if (failure) std::rethrow_exception(failure);
}

std::unique_ptr<OdbcStatement> OdbcBackend::CatalogueStatement() { return std::make_unique<OdbcStatement>(dbc_); }

std::vector<std::string> OdbcBackend::PrimaryKeyColumns(const std::string& table) {
  auto statement = CatalogueStatement();
  std::u16string name = Wide(table);
  // The null catalogue and schema leave those two unspecified; the table name is passed as it is,
  // not as a pattern.
  if (!SQL_SUCCEEDED(SQLPrimaryKeysW(statement->Handle(), nullptr, 0, nullptr, 0, W(name), static_cast<SQLSMALLINT>(name.size()))))
    RaiseOdbcError(SQL_HANDLE_STMT, statement->Handle(), "The driver cannot list primary keys.");
  statement->TakeResult();
  std::vector<std::pair<int, std::string>> columns;  // KEY_SEQ, COLUMN_NAME
  while (statement->Fetch()) columns.emplace_back(statement->At(4).AsInteger(), statement->Text(3));
  // Sorts by the position within the key, not by name: (2, "Line") and (1, "Order") give "Order",
  // "Line". A table without a primary key gives an empty list.
  std::sort(columns.begin(), columns.end());
  std::vector<std::string> names;
  for (auto& c : columns) names.push_back(std::move(c.second));
  return names;
}

std::string OdbcBackend::QuoteIdentifier(std::string_view name) const {
  if (quote_.empty()) return std::string(name);
  std::string quoted = quote_;
  for (char c : name) {
    // A quote inside the name is doubled so that it does not end the identifier: with the quote
    // character ", the name a"b becomes "a""b".
    if (quote_.size() == 1 && c == quote_[0]) quoted += c;
    quoted += c;
  }
  return quoted + quote_;
}

std::string OdbcBackend::SearchPattern(const std::string& name) const {
  // Without an escape character a name holding "_" could match other tables as well; the empty
  // result tells the caller that no pattern can be made.
  if (escape_.empty()) return {};
  std::string pattern;
  for (char c : name) {
    // The escape character itself is escaped too. With "\" as escape, "order_items" becomes
    // "order\_items" and matches that name alone.
    if (c == '%' || c == '_' || escape_.find(c) != std::string::npos) pattern += escape_;
    pattern += c;
  }
  return pattern;
}

}  // namespace voxa::ado::detail
