// TDacPostgreSQLQuery: statement, parameters, result set and value conversion.
#include "dac/PgQuery.h"

#include <atomic>

#include "dac/ParamValues.h"
#include "dac/PgBinary.h"
#include "dac/PgDatabase.h"
#include "dac/PgTypes.h"
#include "dac/SqlParams.h"
#include "foundation/Stats.h"
#include "platform/Exception.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// The counter names each statement; two statements set within one tick still get two names.
std::string NewStatementName() {
  static std::atomic<std::int64_t> last{0};
  std::int64_t name = GetPerformanceCounter();
  std::int64_t previous = last.load();
  do {
    if (name <= previous) name = previous + 1;
  } while (!last.compare_exchange_weak(previous, name));
  return std::to_string(name);
}

}  // namespace

TDacPostgreSQLQuery::TDacPostgreSQLQuery() = default;

TDacPostgreSQLQuery::~TDacPostgreSQLQuery() {
  ReleaseResult();
  Deallocate();
  if (FDatabase) FDatabase->Queries().Detach(this);
}

void TDacPostgreSQLQuery::ConnectionClosing() noexcept { ReleaseResult(); }

// A statement prepared on an earlier connection of the database does not exist on this one.
bool TDacPostgreSQLQuery::PreparedOnThisConnection() const noexcept {
  return FPrepared && FDatabase && FPreparedGeneration == FDatabase->Queries().Generation();
}

// A statement replaced by another, or whose query goes, is removed from the server; a failure
// (the connection is gone, the transaction has failed) leaves nothing that could be done.
void TDacPostgreSQLQuery::Deallocate() noexcept {
  if (!PreparedOnThisConnection() || !Connection()) return;
  FPrepared = false;
  try {
    const std::string sql = "DEALLOCATE \"" + FStatementName + "\"";
    PgResultPtr res(VOXA_PQ(PQexec)(Connection(), sql.c_str()));
  } catch (const std::exception&) {
    // Only a library without PQexec gets here; it could not have prepared the statement.
  }
}

void TDacPostgreSQLQuery::PrepareStatement() {
  const PgResultPtr res(VOXA_PQ(PQprepare)(Connection(), FStatementName.c_str(), FSQL.c_str(), FParams.Count(), nullptr));
  if (VOXA_PQ(PQresultStatus)(res.get()) != PGRES_COMMAND_OK)
    throw Exception("TDacPostgreSQLQuery.Prepare - " + ResultErrorMessage(Connection(), res.get()));
  FPrepared = true;
  FPreparedGeneration = FDatabase ? FDatabase->Queries().Generation() : 0;
}

// After a reconnect the statement is prepared again on the new connection, with the same values.
void TDacPostgreSQLQuery::PrepareAgainIfReconnected() {
  if (FPrepared && !PreparedOnThisConnection() && Connection()) PrepareStatement();
}

// Without a result there is no current row either.
void TDacPostgreSQLQuery::ReleaseResult() noexcept {
  FCurrentRow = 0;
  FRowCount = 0;
  if (!FResult) return;
  PGresult* result = FResult;
  FResult = nullptr;
  try {
    VOXA_PQ(PQclear)(result);
  } catch (const std::exception&) {
    // Only a library without PQclear gets here; it could not have made the result.
  }
}

PGconn* TDacPostgreSQLQuery::Connection() const noexcept { return FDatabase ? FDatabase->Connection() : nullptr; }

void TDacPostgreSQLQuery::CloseImpl() { ReleaseResult(); }

// Runs the prepared statement with the parameter values as text; an empty value is NULL.
PGresult* TDacPostgreSQLQuery::Execute(int ResultFormat) {
  std::vector<const char*> values;
  values.reserve(FParamValues.size());
  for (const std::string& v : FParamValues) values.push_back(v.empty() ? nullptr : v.c_str());
  return VOXA_PQ(PQexecPrepared)(Connection(), FStatementName.c_str(), static_cast<int>(values.size()),
                        values.empty() ? nullptr : values.data(), nullptr, nullptr, ResultFormat);
}

void TDacPostgreSQLQuery::ExecSQLImpl() {
  ReleaseResult();
  PrepareAgainIfReconnected();
  const PgResultPtr res(Execute(PQ_FORMAT_TEXT));
  // A statement that returns rows (INSERT ... RETURNING, SELECT f()) has run as well.
  const int status = VOXA_PQ(PQresultStatus)(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw Exception("TDacPostgreSQLQuery.ExecSQL - " + ResultErrorMessage(Connection(), res.get()));
}

bool TDacPostgreSQLQuery::GetEofImpl() { return FCurrentRow >= FRowCount; }

int TDacPostgreSQLQuery::GetFieldCountImpl() { return FResult ? VOXA_PQ(PQnfields)(FResult) : 0; }

bool TDacPostgreSQLQuery::GetActiveImpl() { return FResult != nullptr; }

std::string TDacPostgreSQLQuery::GetFieldAsStringImpl(const std::string& FieldName) {
  const int index = FFields.IndexOfName(FieldName);
  if (index < 0) return {};
  return GetFieldNoAsString(index);
}

std::string TDacPostgreSQLQuery::GetFieldNameImpl(int Index) {
  if (!FResult || Index < 0 || Index >= VOXA_PQ(PQnfields)(FResult)) return {};
  return UpperCase(VOXA_PQ(PQfname)(FResult, Index));
}

std::string TDacPostgreSQLQuery::GetFieldNoAsStringImpl(int Index) {
  if (!FResult || Index < 0 || Index >= VOXA_PQ(PQnfields)(FResult)) return {};
  if (FCurrentRow < 0 || FCurrentRow >= FRowCount) return {};
  if (VOXA_PQ(PQgetisnull)(FResult, FCurrentRow, Index)) return {};
  return PgBinaryToText(VOXA_PQ(PQftype)(FResult, Index), VOXA_PQ(PQgetvalue)(FResult, FCurrentRow, Index),
                        VOXA_PQ(PQgetlength)(FResult, FCurrentRow, Index), FDatabase ? FDatabase->IntegerDateTimes() : true);
}

std::string TDacPostgreSQLQuery::GetParamNameImpl(int Index) {
  return FParams.Name(Index);
}

std::string TDacPostgreSQLQuery::GetParamAsStringImpl(const std::string&) {
  throw Exception("GetParamAsString not implemented");
}

std::string TDacPostgreSQLQuery::GetParamNoAsStringImpl(int) { throw Exception("GetParamNoAsString not implemented"); }

void TDacPostgreSQLQuery::NextImpl() { ++FCurrentRow; }

void TDacPostgreSQLQuery::OpenImpl() {
  ReleaseResult();
  PrepareAgainIfReconnected();
  PgResultPtr res(Execute(PQ_FORMAT_BINARY));
  if (VOXA_PQ(PQresultStatus)(res.get()) != PGRES_TUPLES_OK)
    throw Exception("TDacPostgreSQLQuery.Open - " + ResultErrorMessage(Connection(), res.get()));
  FResult = res.release();
  FCurrentRow = 0;
  FRowCount = VOXA_PQ(PQntuples)(FResult);
  FFields.Clear();
  for (int i = 0; i < VOXA_PQ(PQnfields)(FResult); ++i)
    FFields.Add(std::string(VOXA_PQ(PQfname)(FResult, i)) + "=" + PgTypeNameToSQLType(PgTypeOidToName(VOXA_PQ(PQftype)(FResult, i)), ""));
}

int TDacPostgreSQLQuery::GetParamCountImpl() { return FParams.Count(); }

void TDacPostgreSQLQuery::PrepareImpl() {
  Deallocate();
  PrepareStatement();
}

bool TDacPostgreSQLQuery::GetPreparedImpl() { return PreparedOnThisConnection(); }

// Another database is another connection: the statement prepared on the old one is removed
// there and must be prepared again on the new one.
void TDacPostgreSQLQuery::SetDatabaseImpl(const Ref<IDacDatabase>& Database) {
  auto* database = Database ? dynamic_cast<TDacPostgreSQLDatabase*>(Database->GetNativeDatabase()) : nullptr;
  if (Database && !database)
    throw Exception("TDacPostgreSQLQuery.SetDatabase - Database is not a PostgreSQL database");
  if (database == FDatabase) return;
  ReleaseResult();
  Deallocate();
  FPrepared = false;
  if (FDatabase) FDatabase->Queries().Detach(this);
  FDatabaseRef = Database;
  FDatabase = database;
  if (FDatabase) FDatabase->Queries().Attach(this);
}

void TDacPostgreSQLQuery::SetFieldAsStringImpl(const std::string&, const std::string&) {
  throw Exception("SetFieldAsString not implemented");
}

void TDacPostgreSQLQuery::SetFieldNoAsStringImpl(int, const std::string&) {
  throw Exception("SetFieldNoAsString not implemented");
}

void TDacPostgreSQLQuery::SetParamAsStringImpl(const std::string& Name, const std::string& Value) {
  const int index = FParams.IndexOf(Name);
  if (index >= 0) SetParamNoAsString(index, Value);
}

// Typed values are converted here, so that the server never reads one by its own settings (its
// DateStyle) or takes a malformed number; the empty text is NULL.
void TDacPostgreSQLQuery::SetParamNoAsStringImpl(int Index, const std::string& Value) {
  if (Index < 0 || Index >= static_cast<int>(FParamValues.size())) throw ERangeError("Range check error");
  std::string text = Value;
  const std::string name = FParams.Name(Index);
  if (!Value.empty()) {
    switch (ParamKindOf(FParams.Type(Index))) {
      case TParamKind::Integer: text = IntToStr(ParamAsInteger(name, Value)); break;
      case TParamKind::Int64: text = IntToStr(ParamAsInt64(name, Value)); break;
      case TParamKind::Float: case TParamKind::Money: text = ParamAsNumberText(name, Value); break;
      case TParamKind::Date: text = DateTimeToIso(ParamAsDateTime(name, Value)); break;
      case TParamKind::Text: break;
    }
  }
  FParamValues[static_cast<std::size_t>(Index)] = std::move(text);
}

void TDacPostgreSQLQuery::SetSQLImpl(const std::string& SQL) {
  Deallocate();
  FPrepared = false;
  FSQL.clear();
  FStatementName = NewStatementName();
  const bool checkDuplicates = FDatabase ? FDatabase->CheckDuplicatedParams() : true;
  const TSqlDialect dialect = FDatabase ? FDatabase->Dialect() : TSqlDialect{TSqlDialect::PostgreSQL, false, false};
  try {
    FSQL = FParams.Parse(SQL, checkDuplicates, TPlaceholderStyle::Numbered, dialect);
  } catch (const std::exception&) {
    FParamValues.resize(static_cast<std::size_t>(FParams.Count()));
    throw;
  }
  FParamValues.resize(static_cast<std::size_t>(FParams.Count()));
}

void TDacPostgreSQLQuery::SetParamTypeNoImpl(int Index, const std::string& TypeName) { FParams.SetType(Index, TypeName); }

void TDacPostgreSQLQuery::SetParamTypeImpl(const std::string& Name, const std::string& Value) {
  const int index = FParams.IndexOf(Name);
  if (index >= 0) SetParamTypeNo(index, Value);
}

std::string TDacPostgreSQLQuery::GetFieldTypeNoImpl(int Index) {
  return Index < 0 ? FFields.Get(Index) : FFields.GetValueFromIndex(Index);
}

std::string TDacPostgreSQLQuery::GetFieldTypeImpl(const std::string& FieldName) { return FFields.GetValue(FieldName); }

std::string TDacPostgreSQLQuery::GetParamTypeNoImpl(int Index) { return FParams.Type(Index); }

std::string TDacPostgreSQLQuery::GetParamTypeImpl(const std::string& ParamName) { return FParams.TypeOf(ParamName); }

std::string TDacPostgreSQLQuery::GetCommandTypeImpl() { return {}; }

void TDacPostgreSQLQuery::SetCommandTypeImpl(const std::string&) {}


}  // namespace voxa
