// TDacMySQLDatabase: parameters, connection, mode, transaction counter and catalogue.
#include "dac/MySqlDatabase.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "dac/DacDatabaseParams.h"
#include "dac/DacTypes.h"
#include "dac/MySqlQuery.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

std::uint32_t ClientFlagOf(std::string_view item) {
  static const std::pair<const char*, std::uint32_t> flags[] = {
      {"CLIENT_COMPRESS", 32},         {"CLIENT_FOUND_ROWS", 2},        {"CLIENT_IGNORE_SPACE", 256},
      {"CLIENT_INTERACTIVE", 1024},    {"CLIENT_LOCAL_FILES", 128},     {"CLIENT_MULTI_STATEMENTS", 65536},
      {"CLIENT_MULTI_RESULTS", 131072}, {"CLIENT_NO_SCHEMA", 16},       {"CLIENT_ODBC", 64},
      {"CLIENT_SSL", 2048}};
  for (const auto& [name, value] : flags)
    if (item == name) return value;
  return 0;
}

// The declared length of a text field in characters. The server gives it in bytes of the
// result character set, which is utf8mb4 (4 bytes at most) on every connection the driver opens;
// binary strings (character set 63) count bytes.
unsigned long CharacterLength(const MYSQL_FIELD& field) noexcept {
  constexpr unsigned kBinaryCharset = 63;
  constexpr unsigned long kUtf8mb4MaxBytes = 4;
  return field.charsetnr == kBinaryCharset ? field.length : field.length / kUtf8mb4MaxBytes;
}

// The portable type of a field, shared by both namers but for the decimal row.
std::string FieldTypeName(const MYSQL_FIELD& field, const char* decimalType) {
  switch (static_cast<int>(field.type)) {
    // Servers from 5.0 on describe DECIMAL columns with the newer code 246.
    case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL: return decimalType;
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: return "INTEGER";
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: return "FLOAT";
    case MYSQL_TYPE_LONGLONG: return "INT64";
    case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_DATE: case MYSQL_TYPE_TIME: case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE: return "DATE";
    case MYSQL_TYPE_ENUM: case MYSQL_TYPE_SET: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_STRING:
      return "VARCHAR(" + std::to_string(CharacterLength(field)) + ")";
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
      return "BLOB";
    default: return {};
  }
}

// A table name as a quoted identifier: each dotted part in backquotes, inner backquotes doubled.
std::string QuotedTableName(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    if (c == '.')
      quoted += "`.`";
    else if (c == '`')
      quoted += "``";
    else
      quoted += c;
  }
  return quoted + "`";
}

struct ResultDeleter {
  void operator()(MYSQL_RES* result) const noexcept { MySQLClient().mysql_free_result(result); }
};
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultDeleter>;

}  // namespace

std::string MySQLFieldType323ToSQLType(const MYSQL_FIELD& Field) { return FieldTypeName(Field, "FLOAT"); }

std::string MySQLFieldType41ToSQLType(const MYSQL_FIELD& Field) { return FieldTypeName(Field, "MONEY"); }

bool MySQLVersionIsPrepared(std::string_view Version) {
  if (StartsWith(Version, "3.23") || StartsWith(Version, "4.0")) return false;
  if (StartsWith(Version, "4.1") || StartsWith(Version, "5.0")) return true;
  int major = 0, minor = 0;
  const std::string text(Version);
  if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2) return false;
  return major > 4 || (major == 4 && minor >= 1);
}

bool MySQLClientIsPrepared(std::string_view ClientVersion) {
  if (StartsWith(ClientVersion, "3.23") || StartsWith(ClientVersion, "4.0")) return false;
  if (StartsWith(ClientVersion, "4.1") || StartsWith(ClientVersion, "5.0")) return true;
  const TMySQLClient& c = MySQLClient();
  return c.mysql_stmt_init && c.mysql_stmt_prepare && c.mysql_autocommit && c.mysql_commit && c.mysql_rollback;
}

// In text mode transactions are counted only: the server runs every statement on its own.
TDacMySQLDatabase::TDacMySQLDatabase()
    : FTransactions("TDacMySQLDatabase", [this] { if (FRealTransactions) StartTransaction41(); },
                    [this](bool commit) { if (FRealTransactions) commit ? Commit41() : Rollback41(); }) {
  LoadMySQLLibrary();
  const char* version = VOXA_MYSQL(mysql_get_client_info)();
  FClientVersion = version ? version : "";
  FClientIsPrepared = MySQLClientIsPrepared(FClientVersion);
  if (FClientIsPrepared) {
    SetMode41();
    FFieldTypeNamer = MySQLFieldType41ToSQLType;
  } else {
    SetMode323();
    FFieldTypeNamer = MySQLFieldType323ToSQLType;
  }
}

TDacMySQLDatabase::~TDacMySQLDatabase() { CloseConnection(); }

void TDacMySQLDatabase::SetMode323() { FRealTransactions = false; }

void TDacMySQLDatabase::SetMode41() { FRealTransactions = true; }

// The results and statements of the attached queries go first: none may outlive its connection.
void TDacMySQLDatabase::CloseConnection() noexcept {
  if (!FConnection) return;
  FQueries.ConnectionClosing();
  if (MySQLClient().mysql_close) MySQLClient().mysql_close(FConnection);
  FConnection = nullptr;
}

// Local files are read only when CLIENT_LOCAL_FILES is asked for; CLIENT_SSL refuses a server
// without TLS and one whose certificate does not verify (against CAFile, else the system's store).
void TDacMySQLDatabase::SetOptions(MYSQL* connection) const {
  // Our text is UTF-8; the escaping of text-mode values relies on the same character set.
  VOXA_MYSQL(mysql_options)(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const unsigned int localFiles = (FClientFlag & CLIENT_LOCAL_FILES) ? 1 : 0;
  VOXA_MYSQL(mysql_options)(connection, MYSQL_OPT_LOCAL_INFILE, &localFiles);
  if (!(FClientFlag & CLIENT_SSL)) return;
  const my_bool on = 1;
  VOXA_MYSQL(mysql_options)(connection, MYSQL_OPT_SSL_ENFORCE, &on);
  VOXA_MYSQL(mysql_options)(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  if (!FCAFile.empty()) VOXA_MYSQL(mysql_options)(connection, MYSQL_OPT_SSL_CA, FCAFile.c_str());
}

// ANSI_QUOTES makes "..." a quoted name; the parameter scan must read statements as the server
// does. A server that cannot tell (before 4.1) has no such mode.
void TDacMySQLDatabase::ReadSqlMode() {
  FAnsiQuotes = false;
  static constexpr std::string_view query = "SELECT @@SESSION.sql_mode";
  if (VOXA_MYSQL(mysql_real_query)(FConnection, query.data(), query.size()) != 0) return;
  ResultPtr result(VOXA_MYSQL(mysql_store_result)(FConnection));
  if (!result) return;
  if (MYSQL_ROW row = VOXA_MYSQL(mysql_fetch_row)(result.get()); row && row[0]) {
    TWideStrings modes;
    modes.SetCommaText(row[0]);
    FAnsiQuotes = modes.IndexOf("ANSI_QUOTES") >= 0;
  }
}

TSqlDialect TDacMySQLDatabase::Dialect() const noexcept {
  const bool noBackslash = FConnection && (FConnection->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
  return {TSqlDialect::MySQL, !noBackslash, FAnsiQuotes};
}

void TDacMySQLDatabase::CloseImpl() {
  CloseConnection();
  FServerVersion.clear();
}

void TDacMySQLDatabase::OpenImpl() {
  CloseConnection();
  FServerVersion.clear();
  MYSQL* connection = VOXA_MYSQL(mysql_init)(nullptr);
  if (!connection) throw Exception("TDacMySQLDatabase.Open - mysql_init failed");
  try {
    SetOptions(connection);
  } catch (const std::exception&) {
    VOXA_MYSQL(mysql_close)(connection);
    throw;
  }
  if (!VOXA_MYSQL(mysql_real_connect)(connection, FHost.c_str(), FUser.c_str(), FPassword.c_str(),
                                      FDatabase.c_str(), static_cast<unsigned>(FPort), nullptr, FClientFlag)) {
    // A connection object that failed to connect is no connection: dropping it keeps
    // GetConnected false, so the next catalogue call or request opens again.
    const std::string message = VOXA_MYSQL(mysql_error)(connection);
    VOXA_MYSQL(mysql_close)(connection);
    throw Exception(message);
  }
  FConnection = connection;
  FQueries.ConnectionOpened();
  const char* version = VOXA_MYSQL(mysql_get_server_info)(connection);
  FServerVersion = version ? version : "";
  ReadSqlMode();
  // The field-record namer stays: it follows the client library, not the server.
  if (!MySQLVersionIsPrepared(FServerVersion)) SetMode323();
}

bool TDacMySQLDatabase::GetConnectedImpl() { return FConnection != nullptr; }

void TDacMySQLDatabase::SetParamsImpl(const std::string& Params) {
  const TDacDatabaseParams params(Params);
  FHost = params.Value("Host");
  FUser = params.Value("User");
  FPassword = params.Value("Password");
  FDatabase = params.Value("Database");
  FCAFile = params.Value("CAFile");
  FPort = StrToIntDef(params.Value("Port"), 3306);
  FClientFlag = 0;
  const std::string flags = WideUpperCase(params.Value("ClientFlag"));
  if (!flags.empty()) {
    TWideStrings items;
    items.SetCommaText(flags);
    for (int i = 0; i < items.GetCount(); ++i) FClientFlag |= ClientFlagOf(WideUpperCase(items.Get(i)));
  }
  FCheckDuplicatedParams = params.CheckDuplicatedParams();
  FTransactionSupport = params.TransactionSupport();
}

MYSQL* TDacMySQLDatabase::RequireConnection(const char* context) const {
  if (!FConnection) throw Exception(std::string(context) + "Not connected");
  return FConnection;
}

void TDacMySQLDatabase::StartTransaction41() {
  MYSQL* connection = RequireConnection("TDacMySQLDatabase.StartTransaction41 - ");
  if (VOXA_MYSQL(mysql_autocommit)(connection, 0))
    throw Exception(std::string("TDacMySQLDatabase.StartTransaction41 - ") + VOXA_MYSQL(mysql_error)(connection));
}

// Autocommit comes back on after the outermost transaction ends, whether the commit or rollback
// succeeded or not: statements run outside a transaction are then committed as they run, instead
// of waiting for a commit that never comes.
void TDacMySQLDatabase::EndTransaction41(bool commit, const char* context) {
  MYSQL* connection = RequireConnection(context);
  const bool ended = (commit ? VOXA_MYSQL(mysql_commit)(connection) : VOXA_MYSQL(mysql_rollback)(connection)) == 0;
  const std::string error = ended ? std::string() : VOXA_MYSQL(mysql_error)(connection);
  const bool restored = VOXA_MYSQL(mysql_autocommit)(connection, 1) == 0;
  if (!ended) throw Exception(context + error);
  if (!restored) throw Exception(context + std::string(VOXA_MYSQL(mysql_error)(connection)));
}

void TDacMySQLDatabase::Commit41() { EndTransaction41(true, "TDacMySQLDatabase.Commit41 - "); }

void TDacMySQLDatabase::Rollback41() { EndTransaction41(false, "TDacMySQLDatabase.Rollback41 - "); }

void TDacMySQLDatabase::StartTransactionImpl() {
  if (FTransactionSupport) FTransactions.Start();
}

void TDacMySQLDatabase::CommitImpl() { FTransactions.Commit(); }

void TDacMySQLDatabase::RollbackImpl() { FTransactions.Rollback(); }

void TDacMySQLDatabase::ForceCommitImpl() { FTransactions.ForceCommit(); }

TObject* TDacMySQLDatabase::GetNativeDatabaseImpl() { return this; }

void TDacMySQLDatabase::EnsureOpen() {
  if (!GetConnected()) Open();
}

std::string TDacMySQLDatabase::GetTableNamesImpl() {
  EnsureOpen();
  ResultPtr result(VOXA_MYSQL(mysql_list_tables)(FConnection, nullptr));
  if (!result) throw Exception(std::string("TDacMySQLDatabase.GetTableNames - ") + VOXA_MYSQL(mysql_error)(FConnection));
  if (VOXA_MYSQL(mysql_field_count)(FConnection) == 0) throw Exception("TDacMySQLDatabase.GetTableNames - FieldCount=0");
  TWideStrings names;
  while (MYSQL_ROW row = VOXA_MYSQL(mysql_fetch_row)(result.get())) names.Add(row[0] ? row[0] : "");
  return names.GetCommaText();
}

std::string TDacMySQLDatabase::GetFieldDefsImpl(const std::string& TableName) {
  EnsureOpen();
  ResultPtr result(VOXA_MYSQL(mysql_list_fields)(FConnection, TableName.c_str(), nullptr));
  if (!result) throw Exception(std::string("TDacMySQLDatabase.GetFieldDefs - ") + VOXA_MYSQL(mysql_error)(FConnection));
  TWideStrings defs;
  const unsigned count = VOXA_MYSQL(mysql_num_fields)(result.get());
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD& field = *VOXA_MYSQL(mysql_fetch_field_direct)(result.get(), i);
    defs.Add(std::string(field.name) + "=" + FFieldTypeNamer(field));
  }
  return defs.GetCommaText();
}

// SHOW INDEX gives one row per column of each key, in key order; the columns of one key are
// gathered into one CREATE INDEX statement.
std::string TDacMySQLDatabase::GetIndexDefsImpl(const std::string& TableName) {
  try {
    EnsureOpen();
    const std::string sql = "SHOW INDEX FROM " + QuotedTableName(TableName);
    if (VOXA_MYSQL(mysql_real_query)(FConnection, sql.data(), sql.size()) != 0) return {};
    ResultPtr result(VOXA_MYSQL(mysql_use_result)(FConnection));
    if (!result || VOXA_MYSQL(mysql_num_fields)(result.get()) < 5) return {};
    struct Key {
      std::string name, columns;
      TIndexOptions options;
    };
    std::vector<Key> keys;
    while (MYSQL_ROW row = VOXA_MYSQL(mysql_fetch_row)(result.get())) {
      const std::string name = row[2] ? row[2] : "";
      const std::string column = row[4] ? row[4] : "";
      bool found = false;
      for (Key& key : keys) {
        if (key.name != name) continue;
        key.columns += "," + column;
        found = true;
        break;
      }
      if (found) continue;
      Key key{name, column, {}};
      if (row[1] && std::string_view(row[1]) == "0") key.options.insert(ixUnique);
      keys.push_back(std::move(key));
    }
    result.reset();
    TWideStrings defs;
    for (const Key& key : keys) defs.Add(key.name + "=" + BuildCreateIndexSQL(TableName, key.name, key.columns, key.options));
    return defs.GetCommaText();
  } catch (const std::exception&) {
    return {};  // the catalogue has no index definitions to give for this table
  }
}

std::string TDacMySQLDatabase::GetProcedureNamesImpl(int) {
  throw Exception(
      "TDacMySQLDatabase.GetProcedureNames not implemented. Stored procedure are implemtend only in MySQL 5.0");
}


}  // namespace voxa
