// TDacAdoQuery: statement, parameters, result set and value conversion.
#include "dac/AdoQuery.h"

#include <cmath>

#include "dac/AdoDatabase.h"
#include "dac/AdoFieldTypes.h"
#include "dac/ParamValues.h"
#include "platform/Utf8.h"
#include "platform/ado/Connection.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

using namespace ado;

namespace {

// The text of a value; binary values give their bytes unchanged.
std::string ValueText(const Variant& value) {
  // A binary value arrives as an array with one number per byte, so the elements 72 and 105 become
  // the text "Hi".
  if (value.Type() != VarType::Array) return value.AsString();
  std::string bytes;
  for (const Variant& b : value.AsArray()) bytes += static_cast<char>(b.AsInteger());
  return bytes;
}

// FieldText asks this for a field without text, so that callers who convert the result to a number
// get "0" instead of an empty string.
bool ReadsZeroWhenEmpty(DataTypeEnum type) noexcept {
  switch (type) {
    case adSmallInt: case adInteger: case adSingle: case adDouble: case adCurrency: case adDecimal:
    case adTinyInt: case adUnsignedTinyInt: case adUnsignedSmallInt: case adUnsignedInt: case adBigInt:
    case adUnsignedBigInt: case adNumeric: return true;
    default: return false;
  }
}

// A numeric or date value equal to 0; texts never are (a date column may hold any text).
bool IsZero(const Variant& value) {
  // Only variants that hold a number or date are compared, so a column whose value is the text "0"
  // keeps that text.
  switch (value.Type()) {
    case VarType::Integer: case VarType::Int64: case VarType::Double: case VarType::Currency:
    case VarType::Date: return value.AsDouble() == 0;
    default: return false;
  }
}

// These are the column types for which FieldText turns a stored 0 into an empty text; a numeric
// column keeps its 0.
bool ReadsEmptyWhenZero(DataTypeEnum type) noexcept {
  return type == adDate || type == adDBDate || type == adDBTime || type == adDBTimeStamp;
}

}  // namespace

TDacAdoQuery::TDacAdoQuery() : FCommand(std::make_unique<Command>()) {}

TDacAdoQuery::~TDacAdoQuery() {
  try {
    ReleaseResult();
  } catch (const std::exception&) {
    // A destructor cannot report the failed write of pending edits; the recordset is released anyway.
  }
}

// A recordset can be held and yet be closed, so both conditions are checked before rows are
// touched.
bool TDacAdoQuery::HasOpenRecordset() const noexcept { return FRecordset && FRecordset->State() == adStateOpen; }

// Readers that cannot give a sensible answer without a result go through here and raise;
// GetFieldNameImpl and GetFieldNoAsStringImpl return an empty text instead.
Recordset& TDacAdoQuery::RequireRecordset() {
  if (!FRecordset) throw EADOError(kObjectClosed);
  return *FRecordset;
}

// Edits of the current row are written before the rows go, as a move would write them; the
// recordset is released even when that write fails.
void TDacAdoQuery::ReleaseResult() {
  // Moving the pointer out first leaves FRecordset null even if Update throws, and the local owner
  // then frees the recordset as the exception passes.
  std::unique_ptr<Recordset> rs = std::move(FRecordset);
  if (rs && rs->State() == adStateOpen) rs->Update();
}

void TDacAdoQuery::CloseImpl() {
  if (HasOpenRecordset()) ReleaseResult();
  // FProvider is set only by PrepareImpl, so this step applies only to queries that have been
  // prepared. The command is detached from its connection and attached to the same one again.
  if ((FProvider == "MSDAORA" || FProvider == "ORAOLEDB") && FDatabase) {
    FCommand->SetActiveConnection(nullptr);
    FCommand->SetActiveConnection(&FDatabase->Connection());
  }
}

void TDacAdoQuery::ExecSQLImpl() {
  // The old result goes first, so its pending edits are written before the new statement runs. If
  // that write fails, the statement is not executed.
  ReleaseResult();
  Recordset rs = FCommand->Execute(nullptr, FCommand->CommandType);
  FRecordset = std::make_unique<Recordset>(std::move(rs));
}

// Without an open result the query counts as being at its end, so a loop that runs until the end
// stops at once.
bool TDacAdoQuery::GetEofImpl() { return !HasOpenRecordset() || FRecordset->Eof(); }

int TDacAdoQuery::GetFieldCountImpl() { return HasOpenRecordset() ? FRecordset->FieldCount() : 0; }

// Any held recordset counts as active, even a closed one; the row methods test HasOpenRecordset
// instead.
bool TDacAdoQuery::GetActiveImpl() { return FRecordset != nullptr; }

std::string TDacAdoQuery::FieldText(const Field& field) {
  const DataTypeEnum type = field.Type();
  // At the end of the rows there is no current value to read, but the column type is still known
  // and decides between "0" and an empty text.
  if (FRecordset->Eof()) return ReadsZeroWhenEmpty(type) ? "0" : "";
  const Variant value = field.Value();
  std::string text = ValueText(value);
  if (text.empty() && ReadsZeroWhenEmpty(type)) return "0";
  // Date 0 (1899-12-30 at midnight) is how an empty date is stored.
  if (ReadsEmptyWhenZero(type) && !text.empty() && IsZero(value)) return {};
  return text;
}

std::string TDacAdoQuery::GetFieldAsStringImpl(const std::string& FieldName) {
  return FieldText(RequireRecordset().Fields(FieldName));
}

std::string TDacAdoQuery::GetFieldNameImpl(int Index) {
  if (!FRecordset) return {};
  return FRecordset->Fields(Index).Name();
}

std::string TDacAdoQuery::GetFieldNoAsStringImpl(int Index) {
  if (!FRecordset) return {};
  return FieldText(FRecordset->Fields(Index));
}

std::string TDacAdoQuery::GetParamNameImpl(int Index) {
  return FParams.Name(Index);
}

std::string TDacAdoQuery::GetParamAsStringImpl(const std::string& Name) {
  // FParams knows the names and the command holds the values; the index is the same in both
  // because RebuildParameters appends one parameter for each name, in order.
  const int index = FParams.IndexOf(Name);
  if (index < 0) throw Exception("Unknown parameter " + Name);
  return GetParamNoAsString(index);
}

std::string TDacAdoQuery::GetParamNoAsStringImpl(int Index) { return ValueText(FCommand->Params.Item(Index).Value); }

// Moving on at the end, or without an open result, does nothing.
void TDacAdoQuery::NextImpl() { if (HasOpenRecordset() && !FRecordset->Eof()) FRecordset->MoveNext(); }

void TDacAdoQuery::OpenImpl() {
  // ReleaseResult leaves FRecordset null, so a new recordset is made below; a held but closed one
  // is reused.
  if (HasOpenRecordset()) ReleaseResult();
  if (!FRecordset) FRecordset = std::make_unique<Recordset>();
  try {
    // Any location other than "USESERVER", including the empty one left by SetSQLImpl, gives a
    // client cursor.
    FRecordset->CursorLocation = FCursorLocation == "USESERVER" ? adUseServer : adUseClient;
    FRecordset->Open(*FCommand, adOpenForwardOnly, static_cast<LockTypeEnum>(FLockType));
    // With the plan option on, the first result is skipped and the following one becomes the
    // query's result.
    if (FShowPlan) *FRecordset = FRecordset->NextRecordset();
    if (FRecordset->State() != adStateOpen) throw Exception("TDacAdoQuery.Open - No result set");
  } catch (const std::exception&) {
    // After a failed open no half-opened recordset may stay behind, or GetActiveImpl would report
    // the query as active.
    FRecordset.reset();
    throw;
  }
}

int TDacAdoQuery::GetParamCountImpl() { return FCommand->Params.Count(); }

// The command's parameters, one per name of the statement, as the provider describes them
// before types are set: named text inputs of size 1 without a value.
void TDacAdoQuery::RebuildParameters() {
  // Clearing first keeps the list parallel to FParams. It also drops types, sizes and values set
  // earlier, so these must be set after SetSQLImpl and after PrepareImpl.
  FCommand->Params.Clear();
  for (int i = 0; i < FParams.Count(); ++i)
    FCommand->Params.Append(CreateParameter(FParams.Name(i), adVarChar, adParamInput, 1));
}

void TDacAdoQuery::PrepareImpl() {
  if (!FDatabase) throw Exception("TDacAdoQuery.Prepare - Database not set");
  ReleaseResult();
  const std::string connection = WideUpperCase(FDatabase->Connection().ConnectionString);
  // Without a known provider the whole upper-cased connection string stays in FProvider. A string
  // containing "Provider=sqloledb.1" gives "SQLOLEDB", and a Jet match, tested last, overrides the
  // others.
  FProvider = connection;
  for (const char* kind : {"MSDAORA", "ORAOLEDB", "SQLOLEDB"})
    if (connection.find(kind) != std::string::npos) FProvider = kind;
  if (connection.find("JET.OLEDB") != std::string::npos) FProvider = "JET";
  // Our command prepares its statement on first use and keeps it; what the provider route adds
  // is the parameter description, rebuilt from the names in both routes.
  if (FDatabase->NativeADO()) FCommand->SetPrepared(true);
  RebuildParameters();
  FPrepared = true;
  // The connection's timeout replaces the command's, so a COMMANDTIMEOUT option has to be set
  // after preparing to have effect.
  FCommand->CommandTimeout = FDatabase->Connection().CommandTimeout;
}

bool TDacAdoQuery::GetPreparedImpl() { return FPrepared; }

void TDacAdoQuery::SetDatabaseImpl(const Ref<IDacDatabase>& Database) {
  if (!Database) {
    // The result and the command let go of the connection before the reference is dropped, since
    // that reference may be the last one keeping the database alive.
    ReleaseResult();
    FPrepared = false;
    FCommand->SetActiveConnection(nullptr);
    FDatabase = nullptr;
    FDatabaseRef.reset();
    return;
  }
  // The query needs the ADO connection itself, so it asks for the driver object behind the
  // interface. A database of another kind is refused before anything in the query has changed.
  auto* database = dynamic_cast<TDacAdoDatabase*>(Database->GetNativeDatabase());
  if (!database) throw Exception("TDacAdoQuery.SetDatabase - Database is not an ADO database");
  ReleaseResult();
  // Another connection has not prepared the statement: the next use prepares it there.
  if (database != FDatabase) FPrepared = false;
  // The command moves to the new connection while FDatabaseRef still holds the old database;
  // replacing the reference first could destroy a connection the command still uses.
  FCommand->SetActiveConnection(&database->Connection());
  FDatabaseRef = Database;
  FDatabase = database;
}

void TDacAdoQuery::SetFieldAsStringImpl(const std::string& FieldName, const std::string& Value) {
  // Without a result the value is dropped silently. Otherwise it stays an edit of the current row,
  // which ReleaseResult writes at the latest.
  if (FRecordset) FRecordset->Fields(FieldName).SetValue(Variant(Value));
}

void TDacAdoQuery::SetFieldNoAsStringImpl(int Index, const std::string& Value) {
  if (FRecordset) FRecordset->Fields(Index).SetValue(Variant(Value));
}

// The text is converted by the parameter's type; an empty text gives 0 to numbers and dates, and
// a text that does not convert raises naming the parameter.
void TDacAdoQuery::SetParamValue(Parameter& P, const std::string& Value) {
  // The ADO type is reduced to a field type to choose the conversion; types without a case of
  // their own, such as decimals and booleans, are passed on as text.
  switch (AdoTypeToFieldType(P.Type)) {
    case ftInteger: P.Value = Value.empty() ? Variant(0) : Variant(ParamAsInteger(P.Name, Value)); return;
    case ftFloat: P.Value = Value.empty() ? Variant(0) : Variant(ParamAsFloat(P.Name, Value)); return;
    case ftCurrency:
      // Currency holds a whole number of ten-thousandths: "12.34" becomes 123400. Rounding keeps a
      // floating-point product just below the whole number from losing a unit.
      P.Value = Value.empty() ? Variant(0) : Variant(Currency{std::llround(ParamAsFloat(P.Name, Value) * 10000.0)});
      return;
    case ftDate: case ftTime: case ftDateTime:
      P.Value = Value.empty() ? Variant(0) : Variant::FromDate(ParamAsDateTime(P.Name, Value));
      return;
    case ftLargeint: P.Value = Value.empty() ? Variant(0) : Variant(ParamAsInt64(P.Name, Value)); return;
    default: {
      // The size counts characters, not bytes, and only grows: from the initial 1, "abc" raises it
      // to 3 and a later "ab" leaves it at 3. An empty text asks for -1, which takes effect only
      // where the size is 0.
      const int length = Value.empty() ? -1 : static_cast<int>(Utf8Length(Value));
      if (P.Size == 0 || P.Size < length) P.Size = length;
      P.Value = Value;
    }
  }
}

void TDacAdoQuery::SetParamAsStringImpl(const std::string& Name, const std::string& Value) {
  const int index = FParams.IndexOf(Name);
  // An unknown name is ignored here, whereas GetParamAsStringImpl raises for it.
  if (index >= 0) SetParamValue(FCommand->Params.Item(index), Value);
}

void TDacAdoQuery::SetParamNoAsStringImpl(int Index, const std::string& Value) {
  SetParamValue(FCommand->Params.Item(Index), Value);
}

void TDacAdoQuery::SetSQLImpl(const std::string& SQL) {
  // The cursor location belongs to one statement and must be set again after each new one; the
  // lock type and plan options carry over.
  FCursorLocation.clear();
  ReleaseResult();
  // The old statement goes first: after a refused statement nothing stale can run.
  FCommand->SetPrepared(false);
  FPrepared = false;
  FCommand->CommandText.clear();
  FCommand->Params.Clear();
  FParams.Clear();
  // Parsing needs the database's setting for duplicate parameters, so without a database the
  // statement stays empty. The database therefore has to be set before the SQL.
  if (!FDatabase) return;
  FCommand->CommandText = FParams.Parse(SQL, FDatabase->CheckDuplicatedParams());
  RebuildParameters();
}

void TDacAdoQuery::SetParamTypeNoImpl(int Index, const std::string& TypeName) {
  FCommand->Params.Item(Index).Type = SQLTypeToAdoType(TypeName);
}

void TDacAdoQuery::SetParamTypeImpl(const std::string& Name, const std::string& Value) {
  // Four reserved option names, compared without regard to case, are tried before the statement's
  // parameters, so a parameter called "LockType" cannot be given a type through this method.
  const std::string option = WideUpperCase(Name);
  const std::string value = WideUpperCase(Value);
  if (option == "CURSORLOCATION") {
    FCursorLocation = value;
  } else if (option == "COMMANDTIMEOUT") {
    // A text that is not a number gives 30.
    FCommand->CommandTimeout = StrToIntDef(Value, 30);
  } else if (option == "LOCKTYPE") {
    FLockType = value == "LOCKREADONLY"          ? adLockReadOnly
                : value == "LOCKPESSIMISTIC"     ? adLockPessimistic
                : value == "LOCKOPTIMISTIC"      ? adLockOptimistic
                : value == "LOCKBATCHOPTIMISTIC" ? adLockBatchOptimistic
                                                 : adLockUnspecified;
  } else if (option == "SHOWPLAN") {
    FShowPlan = value == "TRUE" || Value == "1";
  } else {
    const int index = FParams.IndexOf(Name);
    if (index < 0) throw Exception("Unknown parameter " + Name);
    // The type name is passed as given, not upper-cased, and SQLTypeToAdoType compares exactly:
    // "INTEGER" gives adInteger, "integer" gives adVarChar.
    FCommand->Params.Item(index).Type = SQLTypeToAdoType(Value);
  }
}

std::string TDacAdoQuery::GetFieldTypeNoImpl(int Index) {
  const Field field = RequireRecordset().Fields(Index);
  return AdoTypeToSQLType(field.Type(), field.DefinedSize());
}

std::string TDacAdoQuery::GetFieldTypeImpl(const std::string& FieldName) {
  const Field field = RequireRecordset().Fields(FieldName);
  return AdoTypeToSQLType(field.Type(), field.DefinedSize());
}

std::string TDacAdoQuery::GetParamTypeNoImpl(int Index) {
  const Parameter& p = FCommand->Params.Item(Index);
  return AdoTypeToSQLType(p.Type, p.Size);
}

std::string TDacAdoQuery::GetParamTypeImpl(const std::string& Name) {
  const int index = FParams.IndexOf(Name);
  if (index < 0) throw Exception("Unknown parameter " + Name);
  return GetParamTypeNo(index);
}

std::string TDacAdoQuery::GetCommandTypeImpl() { return FCommandType; }

void TDacAdoQuery::SetCommandTypeImpl(const std::string& Value) {
  const std::string type = WideUpperCase(Value);
  if (type.empty() || type == "TEXT" || type == "QUERY")
    FCommand->CommandType = adCmdText;
  else if (type == "STOREDPROC")
    FCommand->CommandType = adCmdStoredProc;
  else if (type == "TABLE")
    FCommand->CommandType = adCmdTable;
  else
    throw Exception("Unsupported command type " + Value);
  // The name is stored upper-cased and only once it has been accepted, so a refused value leaves
  // both the command and the reported type as they were.
  FCommandType = type;
}


}  // namespace voxa
