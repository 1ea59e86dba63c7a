// Connection: choosing the back end, opening it, and transactions.
#include "platform/ado/Connection.h"

#include "platform/ado/Command.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/detail/OdbcBackend.h"
#include "platform/ado/detail/Session.h"
#include "platform/ado/detail/SqliteBackend.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado {

namespace {

// The providers answered by SQLite: SQLite itself, and the Jet names that existing connection
// strings carry (the dealership's database is a SQLite file in place of Jet's).
bool IsSqliteProvider(const std::string& provider) {
  // An empty name is accepted here, so Open has to ask IsOdbcProvider first: "DSN=Sales" without a
  // provider would otherwise be taken for a SQLite file.
  if (provider.empty() || SameText(provider, "SQLite")) return true;
  return UpperCase(provider).rfind("MICROSOFT.JET.OLEDB", 0) == 0;
}

// ADO's provider for ODBC drivers ("MSDASQL", "MSDASQL.1"); it is also ADO's default provider, so
// a string that names no provider but an ODBC data source or driver goes to ODBC.
bool IsOdbcProvider(const std::string& provider, const ConnectionStringPairs& pairs) {
  const std::string upper = UpperCase(provider);
  // The dot is part of the prefix, so "MSDASQL.1" matches while a longer name that merely begins
  // with "MSDASQL" does not.
  if (upper == "MSDASQL" || upper.rfind("MSDASQL.", 0) == 0) return true;
  // A provider that was named and is not ODBC's settles the matter; the keys below decide only
  // when there is none.
  if (!provider.empty()) return false;
  for (const char* key : {"DSN", "Driver", "FileDSN"})
    if (!ConnectionStringValue(pairs, key).empty()) return true;
  return false;
}

bool IsReadOnlyMode(const std::string& mode, ConnectModeEnum property) {
  // Without a "Mode" key the property decides. Both access bits are masked out together, so
  // adModeReadWrite and adModeUnknown do not count as read-only, and share bits do not disturb the
  // comparison.
  if (mode.empty()) return (property & adModeReadWrite) == adModeRead;
  const std::string upper = UpperCase(mode);
  // "WRITE" is tested before "READ" because "ReadWrite" contains both words and must open for
  // writing.
  if (upper.find("WRITE") != std::string::npos) return false;
  return upper.find("READ") != std::string::npos && upper.find("DENY READ") == std::string::npos;
}

// The name depends on the nesting level alone, so CommitTrans and RollbackTrans can rebuild the
// name that BeginTrans used.
std::string SavepointName(int level) { return "voxa_trans_" + std::to_string(level); }

}  // namespace

Connection::Connection() : session_(std::make_shared<detail::Session>()) {}

// Goes to the session directly, since Close raises when nothing is open. Commands and recordsets
// may still share the session, so dropping this pointer alone would not close the database.
Connection::~Connection() { session_->Close(); }

void Connection::Open(std::string_view connectionString) {
  if (!connectionString.empty()) ConnectionString = std::string(connectionString);
  if (session_->IsOpen()) throw EADOError("Operation is not allowed when the object is open.");
  const ConnectionStringPairs pairs = ParseConnectionString(ConnectionString);
  // A provider in the string overwrites the property and stays there for later calls of Open.
  if (std::string provider = ConnectionStringValue(pairs, "Provider"); !provider.empty()) Provider = provider;
  const bool readOnly = IsReadOnlyMode(ConnectionStringValue(pairs, "Mode"), Mode);
  if (IsOdbcProvider(Provider, pairs)) {
    const int loginTimeout = StrToIntDef(ConnectionStringValue(pairs, "Connect Timeout"), ConnectionTimeout);
    session_->Open(detail::OpenOdbcBackend(OdbcConnectionString(pairs), readOnly, loginTimeout));
    // Set after the session has opened, so a failed attempt leaves the earlier name in place.
    dataSource_ = ConnectionStringValue(pairs, "Data Source");
    if (dataSource_.empty()) dataSource_ = ConnectionStringValue(pairs, "DSN");
    return;
  }
  if (!IsSqliteProvider(Provider)) throw EADOError("Provider cannot be found. It may not be properly installed.");
  std::string path = ConnectionStringValue(pairs, "Data Source");
  for (char& c : path)
    if (c == '\\') c = '/';
  const int busy = StrToIntDef(ConnectionStringValue(pairs, "Busy Timeout"), BusyTimeout);
  session_->Open(std::make_unique<detail::SqliteBackend>(path, readOnly, busy));
  dataSource_ = path;
}

void Connection::Close() {
  if (!session_->IsOpen()) throw EADOError(kObjectClosed);
  session_->Close();
}

ObjectStateEnum Connection::State() const noexcept { return session_->IsOpen() ? adStateOpen : adStateClosed; }

// Level 0 starts a real transaction, deeper levels a savepoint: a second call runs "SAVEPOINT
// voxa_trans_2" and returns 2. The counter moves last, so a failure leaves it unchanged.
int Connection::BeginTrans() {
  detail::Backend& db = session_->Db();
  const int level = session_->TransactionLevel;
  if (level == 0)
    db.BeginTransaction(IsolationLevel);
  else
    db.Exec("SAVEPOINT " + SavepointName(level + 1));
  return ++session_->TransactionLevel;
}

void Connection::CommitTrans() {
  const int level = session_->TransactionLevel;
  if (level == 0) throw EADOError("No transaction is active.");
  detail::Backend& db = session_->Db();
  try {
    if (level == 1)
      db.EndTransaction(true);
    else
      db.Exec("RELEASE SAVEPOINT " + SavepointName(level));
  } catch (const EADOError&) {
    // A failure may have ended the whole transaction in the back end. The savepoints went with it,
    // so the count drops to 0 at once; otherwise the level stays and the caller can still roll
    // back.
    if (!db.InTransaction()) session_->TransactionLevel = 0;
    throw;
  }
  --session_->TransactionLevel;
}

void Connection::RollbackTrans() {
  const int level = session_->TransactionLevel;
  if (level == 0) throw EADOError("No transaction is active.");
  detail::Backend& db = session_->Db();
  try {
    if (level == 1) {
      db.EndTransaction(false);
    } else {
      // Rolling back to a savepoint undoes its work but leaves it on the stack; the release then
      // removes it, so that the level can be used again.
      db.Exec("ROLLBACK TO SAVEPOINT " + SavepointName(level));
      db.Exec("RELEASE SAVEPOINT " + SavepointName(level));
    }
  } catch (const EADOError&) {
    if (!db.InTransaction()) session_->TransactionLevel = 0;
    throw;
  }
  --session_->TransactionLevel;
}

Recordset Connection::OpenSchema(SchemaEnum schema, const std::vector<Variant>& restrictions) {
  return session_->Db().OpenSchema(schema, restrictions);
}

int Connection::TransactionLevel() const noexcept { return session_->TransactionLevel; }

Recordset Connection::Execute(std::string_view commandText, long long* recordsAffected, CommandTypeEnum options) {
  Command command(*this);
  command.CommandText = std::string(commandText);
  command.CommandType = options == adCmdUnspecified ? adCmdText : options;
  command.CommandTimeout = CommandTimeout;
  return command.Execute(recordsAffected);
}

}  // namespace voxa::ado
