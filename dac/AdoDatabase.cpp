// TDacAdoDatabase: parameters, connection, transaction counter and catalogue.
#include "dac/AdoDatabase.h"

#include <algorithm>
#include <map>
#include <vector>

#include "dac/AdoFieldTypes.h"
#include "dac/AdoQuery.h"
#include "dac/DacDatabaseParams.h"
#include "dac/DacTypes.h"
#include "foundation/WideStrings.h"
#include "platform/ado/Command.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Serves a database interface from one ADO connection. SetParamsImpl turns a parameter text into
// connection properties and flags, and has to run before OpenImpl for the connection string and
// the plan setting to count for that opening. Start, commit and rollback go to FTransactions,
// which calls back into FConnection for the real transaction. The catalogue methods walk a
// recordset, gather its entries in a TWideStrings and return them as one comma text. An isolation
// level is matched without regard to case, and an empty or unknown one means read committed.
ado::IsolationLevelEnum IsolationLevelOf(const std::string& value) {
  static const std::map<std::string, ado::IsolationLevelEnum> levels = {
      {"READCOMMITTED", ado::adXactReadCommitted}, {"READUNCOMMITTED", ado::adXactReadUncommitted},
      {"REPEATABLEREAD", ado::adXactRepeatableRead}, {"SERIALIZABLE", ado::adXactSerializable},
      {"ISOLATED", ado::adXactIsolated}, {"CHAOS", ado::adXactChaos}, {"BROWSE", ado::adXactBrowse}};
  const auto it = levels.find(WideUpperCase(value));
  return it == levels.end() ? ado::adXactReadCommitted : it->second;
}

std::string FieldText(ado::Recordset& rs, const char* name) { return rs.Fields(name).Value().AsString(); }

// The field type and size of an ADO field, as the portable type name is derived from them.
std::string FieldDefType(const ado::Field& field) {
  TFieldType type = AdoTypeToFieldType(field.Type());
  // Nine digits without decimals, at most 999,999,999, always fit a 32-bit integer; ten might not,
  // so from precision 10 on the mapped type stays.
  if (field.Type() == ado::adNumeric && field.NumericScale() == 0 && field.Precision() < 10) type = ftInteger;
  // Stays 0 for types without a size. Text and byte types take the defined length and ftBCD takes
  // its scale, where a scale byte that is negative when read as signed counts as 4: scale 2 gives
  // 2, 255 reads as -1 and gives 4.
  int size = 0;
  if (type == ftString || type == ftBytes || type == ftVarBytes)
    size = field.DefinedSize();
  else if (type == ftBCD)
    size = static_cast<signed char>(field.NumericScale()) < 0 ? 4 : field.NumericScale();
  return FieldTypeToSQLType(type, size);
}

}  // namespace

// The first callback begins the real transaction, the second ends it, committing on true and
// rolling back on false. Both reach FConnection through this object. FConnection is declared
// before FTransactions in the class, so it is constructed first and destroyed last.
TDacAdoDatabase::TDacAdoDatabase()
    : FConnection(std::make_unique<ado::Connection>()),
      FTransactions("TDacADODatabase", [this] { FConnection->BeginTrans(); },
                    [this](bool commit) { commit ? FConnection->CommitTrans() : FConnection->RollbackTrans(); }) {
  FConnection->CursorLocation = ado::adUseClient;
}

TDacAdoDatabase::~TDacAdoDatabase() = default;

void TDacAdoDatabase::CloseImpl() { FConnection->Close(); }

void TDacAdoDatabase::CommitImpl() { FTransactions.Commit(); }

// State is a set of bits, so the open bit is tested by itself rather than comparing the whole
// value.
bool TDacAdoDatabase::GetConnectedImpl() { return FConnection && (FConnection->State() & ado::adStateOpen) != 0; }

void TDacAdoDatabase::OpenImpl() {
  FConnection->Open();
  // FORCEPLAN is a setting of the session, so it has to be sent again after every opening and
  // cannot be sent before.
  if (!FForcePlan) return;
  Ref<TDacAdoQuery> query = MakeRef<TDacAdoQuery>();
  query->SetDatabase(Ref<IDacDatabase>(this));
  query->SetSQL("SET FORCEPLAN ON");
  query->ExecSQL();
}

void TDacAdoDatabase::RollbackImpl() { FTransactions.Rollback(); }

void TDacAdoDatabase::SetParamsImpl(const std::string& Params) {
  const TDacDatabaseParams params(Params);
  ado::Connection& c = *FConnection;
  if (std::string v = params.Value("SERVER NAME"); !v.empty()) c.ConnectionString = v;
  // Read after SERVER NAME, so it wins when both are given. These two and Provider leave the
  // connection as it was when absent, whereas the settings below are assigned on every call: a
  // missing IsolationLevel goes back to read committed and a missing ForcePlan to off.
  if (std::string v = params.Value("ConnectionString"); !v.empty()) c.ConnectionString = v;
  if (std::string v = params.Value("Provider"); !v.empty()) c.Provider = v;
  c.IsolationLevel = IsolationLevelOf(params.Value("IsolationLevel"));
  FForcePlan = params.Value("ForcePlan") == "1";
  FNativeADO = params.Value("NativeADO") == "1";
  FCheckDuplicatedParams = params.CheckDuplicatedParams();
  const std::string useSchema = params.Value("UseTableSchema");
  // Takes "true" in any case as well as "1", while ForcePlan and NativeADO accept only "1".
  FUseTableSchema = WideUpperCase(useSchema) == "TRUE" || useSchema == "1";
  if (!params.TransactionSupport()) {
    FTransactionSupport = false;
  } else {
    // Our connection reads the provider from its connection string at Open; before that the
    // string is where a provider is named.
    std::string provider = c.Provider;
    if (provider.empty()) provider = ado::ConnectionStringValue(ado::ParseConnectionString(c.ConnectionString), "Provider");
    // rfind with position 0 is a prefix test. "msidxs.1" is found at 0 and turns support off; any
    // other provider, and an empty one, gives npos and keeps it on.
    FTransactionSupport = WideUpperCase(provider).rfind("MSIDXS", 0) != 0;
  }
  // 30 applies when the parameter is missing or is not a number.
  c.CommandTimeout = StrToIntDef(params.Value("CommandTimeOut"), 30);
}

void TDacAdoDatabase::StartTransactionImpl() {
  // Without transaction support the call does nothing, so the depth given by TransactionCount does
  // not rise either.
  if (FTransactionSupport) FTransactions.Start();
}

TObject* TDacAdoDatabase::GetNativeDatabaseImpl() { return this; }

std::string TDacAdoDatabase::GetTableNamesImpl() {
  ado::Recordset rs = FConnection->OpenSchema(ado::adSchemaTables);
  TWideStrings names;
  for (; !rs.Eof(); rs.MoveNext()) {
    const std::string type = FieldText(rs, "TABLE_TYPE");
    // Other kinds of entry, such as system tables, are left out of the list.
    if (type != "TABLE" && type != "VIEW") continue;
    std::string name = FieldText(rs, "TABLE_NAME");
    // With the flag set, table Orders in schema dbo is listed as dbo.Orders.
    if (FUseTableSchema) name = FieldText(rs, "TABLE_SCHEMA") + "." + name;
    names.Add(name);
  }
  return names.GetCommaText();
}

std::string TDacAdoDatabase::GetProcedureNamesImpl(int) {
  ado::Recordset rs = FConnection->OpenSchema(ado::adSchemaProcedures);
  TWideStrings names;
  for (; !rs.Eof(); rs.MoveNext()) names.Add(FieldText(rs, "PROCEDURE_NAME"));
  return names.GetCommaText();
}

// The schema gives one row per column of each index; the columns of one index are gathered into
// one definition, so that each item recreates the whole index.
std::string TDacAdoDatabase::GetIndexDefsImpl(const std::string& TableName) {
  // The whole walk lies inside the try, so an error halfway through also gives an empty text and
  // never a partial list.
  try {
    // The restrictions are positional: the fifth one is the table name, and the empty Variants
    // before it leave the other columns unrestricted.
    ado::Recordset rs = FConnection->OpenSchema(ado::adSchemaIndexes, {Variant(), Variant(), Variant(), Variant(), TableName});
    struct IndexDef {
      std::string name, columns;
      TIndexOptions options;
    };
    std::vector<IndexDef> indexes;
    for (; !rs.Eof(); rs.MoveNext()) {
      const std::string name = FieldText(rs, "INDEX_NAME");
      const std::string column = FieldText(rs, "COLUMN_NAME");
      // Looks through all the indexes gathered so far, so rows of one index need not be adjacent.
      // Indexes keep the order of their first row, and columns the order of their rows: City, then
      // Name, gives "City;Name".
      auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDef& d) { return d.name == name; });
      if (it != indexes.end()) {
        it->columns += ";" + column;
        continue;
      }
      IndexDef def{name, column, {}};
      // Primary and unique are taken from the first row of an index; its later rows only add a
      // column.
      if (rs.Fields("PRIMARY_KEY").Value().AsBoolean()) def.options.insert(ixPrimary);
      if (rs.Fields("UNIQUE").Value().AsBoolean()) def.options.insert(ixUnique);
      indexes.push_back(std::move(def));
    }
    TWideStrings defs;
    for (const IndexDef& d : indexes) defs.Add(d.name + "=" + BuildCreateIndexSQL(TableName, d.name, d.columns, d.options));
    return defs.GetCommaText();
  } catch (const std::exception&) {
    return {};  // a provider without an index schema has no index definitions to give
  }
}

std::string TDacAdoDatabase::GetFieldDefsImpl(const std::string& TableName) {
  ado::Command command(*FConnection);
  command.CommandType = ado::adCmdTable;
  // Our command quotes a bare table name itself (doubling inner quotes) and keeps a quoted one.
  command.CommandText = TableName;
  ado::Recordset rs;
  // Has to be set before Open. Only the field descriptions are wanted and no row is visited, so
  // there is no use for a client-side copy of the table.
  rs.CursorLocation = ado::adUseServer;
  rs.Open(command, ado::adOpenKeyset, ado::adLockOptimistic, ado::adCmdTable);
  TWideStrings defs;
  for (int i = 0; i < rs.FieldCount(); ++i) {
    const ado::Field field = rs.Fields(i);
    // Each entry has the form name=type, and GetCommaText then quotes the entries that need it.
    defs.Add(field.Name() + "=" + FieldDefType(field));
  }
  return defs.GetCommaText();
}

void TDacAdoDatabase::ForceCommitImpl() { FTransactions.ForceCommit(); }


}  // namespace voxa
