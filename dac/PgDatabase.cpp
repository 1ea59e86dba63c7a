// TDacPostgreSQLDatabase: parameters, connection, transaction counter and catalogue.
#include "dac/PgDatabase.h"

#include "dac/DacDatabaseParams.h"
#include "dac/PgQuery.h"
#include "dac/PgTypes.h"
#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// The connection keys taken from the parameters, in the order they are written.
constexpr const char* kConnectionKeys[] = {"host", "hostaddr", "port", "dbname", "user", "password",
                                           "connect_timeout", "options", "tty", "sslmode", "requiressl",
                                           "krbsrvname", "service"};

// A value in libpq's quoted form, so that blanks, quotes or "key=" inside it stay part of it.
std::string QuotedConnectionValue(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// Whether the loaded libpq knows a connection keyword (keys it has dropped, such as "tty", would
// make it refuse the whole connection string).
bool KnownConnectionKey(const char* key) {
  const std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(VOXA_PQ(PQconndefaults)(), VOXA_PQ(PQconninfoFree));
  for (const PQconninfoOption* o = options.get(); o && o->keyword; ++o)
    if (std::string_view(o->keyword) == key) return true;
  return false;
}

std::string ValueText(const PGresult* res, int row, int field) {
  return VOXA_PQ(PQgetisnull)(res, row, field) ? std::string()
                                      : std::string(VOXA_PQ(PQgetvalue)(res, row, field),
                                                    static_cast<std::size_t>(VOXA_PQ(PQgetlength)(res, row, field)));
}

}  // namespace

TDacPostgreSQLDatabase::TDacPostgreSQLDatabase()
    : FTransactions(
          "TDacPostgreSQLDatabase",
          [this] {
            try {
              SendTransactionCommand("START TRANSACTION");
            } catch (const std::exception& e) {
              throw Exception(std::string("TDacPostgreSQLDatabase.StartTransaction\r\n") + e.what());
            }
          },
          [this](bool commit) { SendTransactionCommand(commit ? "COMMIT" : "ROLLBACK"); }) {
  LoadPostgreSQLLibrary();
}

// The owner closes first; a connection left open would otherwise stay open on the server.
TDacPostgreSQLDatabase::~TDacPostgreSQLDatabase() { Finish(); }

void TDacPostgreSQLDatabase::Finish() noexcept {
  if (!FConnection) return;
  // The attached queries let go of the old connection's statements and results first.
  FQueries.ConnectionClosing();
  PGconn* connection = FConnection;
  FConnection = nullptr;
  try {
    VOXA_PQ(PQfinish)(connection);
  } catch (const std::exception&) {
    // Only a library without PQfinish gets here; there is nothing left to release through it.
  }
}

void TDacPostgreSQLDatabase::CloseImpl() { Finish(); }

void TDacPostgreSQLDatabase::SendTransactionCommand(const char* Command) {
  const PgResultPtr res(VOXA_PQ(PQexec)(FConnection, Command));
  if (VOXA_PQ(PQresultStatus)(res.get()) != PGRES_COMMAND_OK) throw Exception(ResultErrorMessage(FConnection, res.get()));
}

void TDacPostgreSQLDatabase::CommitImpl() { FTransactions.Commit(); }

bool TDacPostgreSQLDatabase::GetConnectedImpl() { return FConnection != nullptr; }

void TDacPostgreSQLDatabase::OpenImpl() {
  Finish();
  // Values cross the interfaces as UTF-8, whatever the server's or the user's default encoding.
  const std::string conninfo = FConnectionString + "client_encoding='UTF8'";
  FConnection = VOXA_PQ(PQconnectdb)(conninfo.c_str());
  if (!FConnection) throw Exception("Out of memory");
  if (VOXA_PQ(PQstatus)(FConnection) != CONNECTION_OK) {
    // A connection that failed is no connection: it is released so that GetConnected tells so.
    const std::string message = ConnectionErrorMessage(FConnection);
    Finish();
    throw Exception(message);
  }
  FQueries.ConnectionOpened();
  const char* integerDateTimes = VOXA_PQ(PQparameterStatus)(FConnection, "integer_datetimes");
  FIntegerDateTimes = !integerDateTimes || std::string(integerDateTimes) != "off";
}

void TDacPostgreSQLDatabase::RollbackImpl() { FTransactions.Rollback(); }

void TDacPostgreSQLDatabase::SetParamsImpl(const std::string& Params) {
  const TDacDatabaseParams params(Params);
  FConnectionString.clear();
  for (const char* key : kConnectionKeys) {
    const std::string value = params.Value(key);
    if (value.empty() || !KnownConnectionKey(key)) continue;
    // libpq knows its keys in lower case only; "Host" must still name the host.
    FConnectionString += std::string(key) + "=" + QuotedConnectionValue(value) + " ";
  }
  FCheckDuplicatedParams = params.CheckDuplicatedParams();
}

void TDacPostgreSQLDatabase::StartTransactionImpl() { FTransactions.Start(); }

TObject* TDacPostgreSQLDatabase::GetNativeDatabaseImpl() { return this; }

TSqlDialect TDacPostgreSQLDatabase::Dialect() const {
  const char* conforming = FConnection ? VOXA_PQ(PQparameterStatus)(FConnection, "standard_conforming_strings") : nullptr;
  return {TSqlDialect::PostgreSQL, conforming && std::string_view(conforming) == "off", false};
}

// Runs one catalogue statement with the lower-cased table name bound as $1 (when given) and
// gives one item per row.
std::string TDacPostgreSQLDatabase::Catalogue(const char* Statement, const std::string* TableName, const char* Prefix,
                                              bool FieldDefs) {
  if (!GetConnected()) Open();
  const std::string name = TableName ? LowerCase(*TableName) : std::string();
  const char* values[] = {name.c_str()};
  const PgResultPtr res(VOXA_PQ(PQexecParams)(FConnection, Statement, TableName ? 1 : 0, nullptr, TableName ? values : nullptr,
                                     nullptr, nullptr, PQ_FORMAT_TEXT));
  if (VOXA_PQ(PQresultStatus)(res.get()) != PGRES_TUPLES_OK)
    throw Exception(std::string(Prefix) + ResultErrorMessage(FConnection, res.get()));
  TWideStrings items;
  const bool pairs = VOXA_PQ(PQnfields)(res.get()) >= 2;
  for (int row = 0; row < VOXA_PQ(PQntuples)(res.get()); ++row) {
    std::string item = ValueText(res.get(), row, 0);
    if (FieldDefs)
      item += "=" + PgTypeNameToSQLType(ValueText(res.get(), row, 1), ValueText(res.get(), row, 2));
    else if (pairs)
      item += "=" + ValueText(res.get(), row, 1);
    items.Add(item);
  }
  return items.GetCommaText();
}

std::string TDacPostgreSQLDatabase::GetTableNamesImpl() {
  return Catalogue(
      "SELECT table_name FROM information_schema.tables WHERE table_schema <> 'information_schema'   AND "
      "table_schema <> 'pg_catalog' ",
      nullptr, "TDacPostgreSQLDatabase.GetTableNames - ", false);
}

std::string TDacPostgreSQLDatabase::GetIndexDefsImpl(const std::string& TableName) {
  return Catalogue("SELECT indexname, indexdef FROM pg_indexes WHERE tablename = $1", &TableName,
                   "TDacPostgreSQLDatabase.GetIndexDefs - ", false);
}

std::string TDacPostgreSQLDatabase::GetFieldDefsImpl(const std::string& TableName) {
  return Catalogue(
      "SELECT column_name, data_type, character_maximum_length AS DATA_LENGTH FROM information_schema.columns "
      "WHERE table_schema <> 'information_schema'   AND table_schema <> 'pg_catalog'   AND TABLE_NAME = $1 "
      "ORDER BY ordinal_position",
      &TableName, "TDacPostgreSQLDatabase.GetFieldDefs - ", true);
}

std::string TDacPostgreSQLDatabase::GetProcedureNamesImpl(int) {
  throw Exception("TDacPostgreSQLDatabase.GetProcedureNames not implemented.");
}

void TDacPostgreSQLDatabase::ForceCommitImpl() { FTransactions.ForceCommit(); }


}  // namespace voxa
