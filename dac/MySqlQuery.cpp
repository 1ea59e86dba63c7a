// TDacMySQLQuery: construction, the mode choice, the operations shared by both modes and text
// mode, where values are escaped by the client library and substituted into the statement.
#include "dac/MySqlQuery.h"

#include "dac/MySqlValues.h"
#include "dac/ParamValues.h"
#include "dac/SqlParams.h"
#include "platform/Exception.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

void TDacMySQLQuery::Buffer::Resize(std::size_t n) {
  data = std::make_unique<char[]>(n == 0 ? 1 : n);
  size = n;
}

TDacMySQLQuery::TDacMySQLQuery() = default;

TDacMySQLQuery::~TDacMySQLQuery() {
  ConnectionClosing();
  if (FDatabase) FDatabase->Queries().Detach(this);
}

void TDacMySQLQuery::ConnectionClosing() noexcept {
  if (FPreparedMode)
    Close41();
  else
    Close323();
  ReleaseStatement();
}

// A statement prepared on an earlier connection of the database is not prepared on this one (text
// mode prepares nothing on the server).
bool TDacMySQLQuery::PreparedOnThisConnection() const noexcept {
  if (!FPreparedMode) return FPrepared;
  return FPrepared && FDatabase && FPreparedGeneration == FDatabase->Queries().Generation();
}

// Field records are read in the layout of the client library, whatever the server: a client
// of the prepared generation names fields as such in both modes.
void TDacMySQLQuery::SetMode323() {
  FPreparedMode = false;
  FFieldTypeNamer = FDatabase && FDatabase->ClientIsPrepared() ? MySQLFieldType41ToSQLType : MySQLFieldType323ToSQLType;
}

void TDacMySQLQuery::SetMode41() {
  FPreparedMode = true;
  FFieldTypeNamer = MySQLFieldType41ToSQLType;
}

MYSQL* TDacMySQLQuery::RequireConnection(const char* context) const {
  // The connection is read from the database at each use: a query attached before the database
  // was opened, or kept across a reconnect, works on the current connection.
  MYSQL* connection = FDatabase ? FDatabase->Connection() : nullptr;
  if (!connection) throw Exception(std::string(context) + "Database not connected");
  return connection;
}

const std::string& TDacMySQLQuery::FieldItem(int Index) const { return FFieldList.Get(Index); }

// --- Shared operations ---------------------------------------------------------------------

void TDacMySQLQuery::CloseImpl() {
  if (FPreparedMode)
    Close41();
  else
    Close323();
}

void TDacMySQLQuery::ExecSQLImpl() {
  if (FPreparedMode)
    ExecSQL41();
  else
    ExecSQL323();
}

bool TDacMySQLQuery::GetEofImpl() { return FPreparedMode ? FEndOfRows : FRow == nullptr; }

int TDacMySQLQuery::GetFieldCountImpl() {
  if (FPreparedMode) return FStatement ? static_cast<int>(VOXA_MYSQL(mysql_stmt_field_count)(FStatement)) : 0;
  return FResult ? static_cast<int>(VOXA_MYSQL(mysql_num_fields)(FResult)) : 0;
}

bool TDacMySQLQuery::GetActiveImpl() { return FPreparedMode ? FResultActive : FResult != nullptr; }

std::string TDacMySQLQuery::GetFieldAsStringImpl(const std::string& FieldName) {
  const int index = FFieldList.IndexOfName(FieldName);
  if (index < 0) return {};
  return GetFieldNoAsString(index);
}

std::string TDacMySQLQuery::GetFieldNameImpl(int Index) {
  FieldItem(Index);
  return FFieldList.GetName(Index);
}

std::string TDacMySQLQuery::GetFieldNoAsStringImpl(int Index) {
  return FPreparedMode ? GetFieldNoAsString41(Index) : GetFieldNoAsString323(Index);
}

std::string TDacMySQLQuery::GetParamNameImpl(int Index) {
  return FParams.Name(Index);
}

std::string TDacMySQLQuery::GetParamAsStringImpl(const std::string&) {
  throw Exception(FPreparedMode ? "GetParamAsString41 not implemented" : "GetParamAsString323 not implemented");
}

std::string TDacMySQLQuery::GetParamNoAsStringImpl(int) {
  throw Exception(FPreparedMode ? "GetParamNoAsString41 not implemented" : "GetParamNoAsString323 not implemented");
}

void TDacMySQLQuery::NextImpl() {
  if (FPreparedMode)
    Next41();
  else
    Next323();
}

void TDacMySQLQuery::OpenImpl() {
  if (FPreparedMode)
    Open41();
  else
    Open323();
}

int TDacMySQLQuery::GetParamCountImpl() { return FParams.Count(); }

void TDacMySQLQuery::PrepareImpl() {
  if (FPreparedMode)
    Prepare41();
  else
    FPrepared = true;
}

bool TDacMySQLQuery::GetPreparedImpl() { return PreparedOnThisConnection(); }

void TDacMySQLQuery::SetDatabaseImpl(const Ref<IDacDatabase>& Database) {
  if (FPreparedMode)
    Close41();
  else
    Close323();
  ReleaseStatement();
  FPrepared = false;
  auto* database = Database ? dynamic_cast<TDacMySQLDatabase*>(Database->GetNativeDatabase()) : nullptr;
  if (Database && !database) throw Exception("TDacMySQLQuery.SetDatabase - Database is not a MySQL database");
  if (FDatabase) FDatabase->Queries().Detach(this);
  FDatabase = nullptr;
  FDatabaseRef.reset();
  if (!Database) return;
  FDatabaseRef = Database;
  FDatabase = database;
  database->Queries().Attach(this);
  if (MySQLVersionIsPrepared(database->ServerVersion()))
    SetMode41();
  else
    SetMode323();
}

void TDacMySQLQuery::SetFieldAsStringImpl(const std::string&, const std::string&) {
  throw Exception(FPreparedMode ? "SetFieldAsString41 not implemented" : "SetFieldAsString323 not implemented");
}

void TDacMySQLQuery::SetFieldNoAsStringImpl(int, const std::string&) {
  throw Exception(FPreparedMode ? "SetFieldNoAsString41 not implemented" : "SetFieldNoAsString323 not implemented");
}

void TDacMySQLQuery::SetParamAsStringImpl(const std::string& Name, const std::string& Value) {
  const int index = FParams.IndexOf(Name);
  if (index >= 0) SetParamNoAsString(index, Value);
}

void TDacMySQLQuery::SetParamNoAsStringImpl(int Index, const std::string& Value) {
  if (FPreparedMode)
    SetParamNoAsString41(Index, Value);
  else
    SetParamNoAsString323(Index, Value);
}

void TDacMySQLQuery::SetSQLImpl(const std::string& SQL) {
  // The old statement goes first: after a refused statement nothing stale can run.
  FPrepared = false;
  FSQL.clear();
  FGivenSQL.clear();
  FPlaceholders.clear();
  FParamBinds.clear();
  FParamBuffers.clear();
  const bool checkDuplicates = FDatabase ? FDatabase->CheckDuplicatedParams() : true;
  FScanDialect = FDatabase ? FDatabase->Dialect() : TSqlDialect{TSqlDialect::MySQL, true, false};
  FSQL = FParams.Parse(SQL, checkDuplicates, TPlaceholderStyle::QuestionMark, FScanDialect, &FPlaceholders);
  FGivenSQL = SQL;
  FParamBinds.assign(FParams.Count(), MYSQL_BIND{});
  FParamBuffers.resize(FParams.Count());
}

void TDacMySQLQuery::SetParamTypeNoImpl(int Index, const std::string& TypeName) { FParams.SetType(Index, TypeName); }

void TDacMySQLQuery::SetParamTypeImpl(const std::string& Name, const std::string& Value) {
  if (WideUpperCase(Name) == "CURSORLOCATION") FCursorLocation = WideUpperCase(Value);
  const int index = FParams.IndexOf(Name);
  if (index >= 0) SetParamTypeNo(index, Value);
}

std::string TDacMySQLQuery::GetFieldTypeNoImpl(int Index) {
  FieldItem(Index);
  return FFieldList.GetValueFromIndex(Index);
}

std::string TDacMySQLQuery::GetFieldTypeImpl(const std::string& FieldName) { return FFieldList.GetValue(FieldName); }

std::string TDacMySQLQuery::GetParamTypeNoImpl(int Index) { return FParams.Type(Index); }

std::string TDacMySQLQuery::GetParamTypeImpl(const std::string& Name) { return FParams.TypeOf(Name); }

std::string TDacMySQLQuery::GetCommandTypeImpl() { return FCommandType; }

void TDacMySQLQuery::SetCommandTypeImpl(const std::string& Value) { FCommandType = Value; }

// --- Text mode -----------------------------------------------------------------------------

// The value is kept as given and converted when it is substituted (its type may still change);
// a typed value that cannot convert is refused here already.
void TDacMySQLQuery::SetParamNoAsString323(int Index, const std::string& Value) {
  if (!FParamValues) FParamValues = std::make_unique<TWideStrings>();
  if (Index < 0) FParamValues->Get(Index);  // the list's index error
  if (Index < FParams.Count() && !Value.empty()) {
    const std::string name = FParams.Name(Index);
    switch (ParamKindOf(FParams.Type(Index))) {
      case TParamKind::Integer: ParamAsInteger(name, Value); break;
      case TParamKind::Int64: ParamAsInt64(name, Value); break;
      case TParamKind::Float: case TParamKind::Money: ParamAsNumberText(name, Value); break;
      case TParamKind::Date: ParamAsDateTime(name, Value); break;
      case TParamKind::Text: break;
    }
  }
  while (FParamValues->GetCount() < Index + 1) FParamValues->Add(" ");
  FParamValues->Put(Index, Value);
}

std::string TDacMySQLQuery::EscapedLiteral(MYSQL* Connection, const std::string& Value) const {
  if (Value.empty()) return "''";
  std::string escaped(Value.size() * 2 + 1, '\0');
  const unsigned long length =
      VOXA_MYSQL(mysql_real_escape_string)(Connection, escaped.data(), Value.data(), Value.size());
  if (length == static_cast<unsigned long>(-1))
    throw Exception(std::string("TDacMySQLQuery.SubstituteParams - ") + VOXA_MYSQL(mysql_error)(Connection));
  escaped.resize(length);
  return "'" + escaped + "'";
}

// Every value becomes a converted number or date, NULL (a typed parameter without a value), or a
// literal escaped by the client library with the connection's character set.
std::string TDacMySQLQuery::Replacement(MYSQL* Connection, int Index) {
  const std::string type = WideUpperCase(FParams.Type(Index));
  const std::string& value = FParamValues->Get(Index);
  const std::string name = FParams.Name(Index);
  if (StartsWith(type, "VARCHAR") || type == "MEMO") return EscapedLiteral(Connection, value);
  const TParamKind kind = ParamKindOf(type);
  if (kind == TParamKind::Text) return IsWellFormedNumber(value) ? value : EscapedLiteral(Connection, value);
  if (value.empty()) return "NULL";
  switch (kind) {
    case TParamKind::Integer: return IntToStr(ParamAsInteger(name, value));
    case TParamKind::Int64: return IntToStr(ParamAsInt64(name, value));
    case TParamKind::Date: return "'" + DateTimeToIso(ParamAsDateTime(name, value)) + "'";
    default: return ParamAsNumberText(name, value);
  }
}

// Values go exactly where the rewriting put placeholders: a "?" of the statement's own, in a
// literal or not, is never taken for one.
std::string TDacMySQLQuery::SubstituteParams() {
  MYSQL* connection = RequireConnection("TDacMySQLQuery.SubstituteParams - ");
  if (!FParamValues) FParamValues = std::make_unique<TWideStrings>();
  // The server's reading of backslashes may have changed since the statement was scanned.
  if (const TSqlDialect dialect = FDatabase->Dialect(); dialect.BackslashEscapes != FScanDialect.BackslashEscapes) {
    TDacParamList names;
    std::vector<std::size_t> placeholders;
    std::string sql = names.Parse(FGivenSQL, false, TPlaceholderStyle::QuestionMark, dialect, &placeholders);
    if (names.Count() != FParams.Count())
      throw Exception(
          "TDacMySQLQuery.SubstituteParams - The server's SQL mode changed how the statement reads; set it again");
    FSQL = std::move(sql);
    FPlaceholders = std::move(placeholders);
    FScanDialect = dialect;
  }
  std::string out;
  out.reserve(FSQL.size());
  std::size_t from = 0;
  for (std::size_t k = 0; k < FPlaceholders.size(); ++k) {
    out.append(FSQL, from, FPlaceholders[k] - from);
    out += Replacement(connection, static_cast<int>(k));
    from = FPlaceholders[k] + 1;
  }
  out.append(FSQL, from, std::string::npos);
  return out;
}

void TDacMySQLQuery::ExecSQL323() {
  MYSQL* connection = RequireConnection("TDacMySQLQuery.ExecSQL323 - ");
  const std::string sql = SubstituteParams();
  if (VOXA_MYSQL(mysql_real_query)(connection, sql.data(), sql.size()) != 0)
    throw Exception(std::string("TDacMySQLQuery.ExecSQL323 - ") + VOXA_MYSQL(mysql_error)(connection));
  // Results the statement returns are read and dropped, so the connection can take the next one.
  for (;;) {
    if (MYSQL_RES* result = VOXA_MYSQL(mysql_store_result)(connection)) VOXA_MYSQL(mysql_free_result)(result);
    if (!VOXA_MYSQL(mysql_more_results)(connection)) break;
    if (VOXA_MYSQL(mysql_next_result)(connection) > 0)
      throw Exception(std::string("TDacMySQLQuery.ExecSQL323 - ") + VOXA_MYSQL(mysql_error)(connection));
  }
}

void TDacMySQLQuery::Open323() {
  MYSQL* connection = RequireConnection("TDacMySQLQuery.Open323 - ");
  Close323();
  const std::string sql = SubstituteParams();
  if (VOXA_MYSQL(mysql_real_query)(connection, sql.data(), sql.size()) != 0)
    throw Exception(std::string("TDacMySQLQuery.Open323 - ") + VOXA_MYSQL(mysql_error)(connection));
  FUnbuffered = FCursorLocation == "USESERVER";
  FResult = FUnbuffered ? VOXA_MYSQL(mysql_use_result)(connection) : VOXA_MYSQL(mysql_store_result)(connection);
  if (!FResult) throw Exception(std::string("TDacMySQLQuery.Open323 - ") + VOXA_MYSQL(mysql_error)(connection));
  FFieldList.Clear();
  FResultTypes.clear();
  const unsigned count = VOXA_MYSQL(mysql_num_fields)(FResult);
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD& field = *VOXA_MYSQL(mysql_fetch_field_direct)(FResult, i);
    FFieldList.Add(std::string(field.name) + "=" + FFieldTypeNamer(field));
    FResultTypes.push_back(static_cast<int>(field.type));
  }
  FRow = VOXA_MYSQL(mysql_fetch_row)(FResult);
  if (!FRow && FUnbuffered && VOXA_MYSQL(mysql_errno)(connection))
    throw Exception(std::string("TDacMySQLQuery.Open323 - ") + VOXA_MYSQL(mysql_error)(connection));
}

// Rows read from the server one at a time end early when the connection fails: that is an error,
// not the end of the rows.
void TDacMySQLQuery::Next323() {
  if (!FResult || !FRow) return;
  FRow = VOXA_MYSQL(mysql_fetch_row)(FResult);
  MYSQL* connection = FDatabase ? FDatabase->Connection() : nullptr;
  if (!FRow && FUnbuffered && connection && VOXA_MYSQL(mysql_errno)(connection))
    throw Exception(std::string("TDacMySQLQuery.Next323 - ") + VOXA_MYSQL(mysql_error)(connection));
}

void TDacMySQLQuery::Close323() {
  if (!FResult) return;
  MySQLClient().mysql_free_result(FResult);
  FResult = nullptr;
  FRow = nullptr;
  DrainResults();
}

// A statement may return several results (a CALL does): the ones after the first are read and
// dropped, so that the connection can take the next statement.
void TDacMySQLQuery::DrainResults() noexcept {
  const TMySQLClient& c = MySQLClient();
  MYSQL* connection = FDatabase ? FDatabase->Connection() : nullptr;
  if (!connection || !c.mysql_more_results || !c.mysql_next_result || !c.mysql_store_result) return;
  while (c.mysql_more_results(connection) && c.mysql_next_result(connection) == 0)
    if (MYSQL_RES* result = c.mysql_store_result(connection)) c.mysql_free_result(result);
}

std::string TDacMySQLQuery::GetFieldNoAsString323(int Index) {
  if (!FRow) return {};
  FieldItem(Index);
  const char* text = FRow[Index];
  if (!text) return {};
  // The whole value, by its length: text may hold zero bytes.
  const unsigned long* lengths = VOXA_MYSQL(mysql_fetch_lengths)(FResult);
  const std::string value(text, lengths ? lengths[Index] : std::char_traits<char>::length(text));
  if (FFieldList.GetValueFromIndex(Index) != "DATE") return value;
  const bool isTime = Index < static_cast<int>(FResultTypes.size()) && FResultTypes[Index] == MYSQL_TYPE_TIME;
  return MySqlDateTextToDisplay(value, isTime);
}


}  // namespace voxa
