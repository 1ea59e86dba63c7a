// Connection: opening the database file and transactions.
#include "platform/ado/Connection.h"

#include <sqlite3.h>

#include "platform/ado/Command.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Session.h"
#include "platform/rtl/SysUtils.h"

namespace voxa::ado {

namespace {

// The providers this layer answers for: SQLite itself, and the Jet names that existing
// connection strings carry (the dealership's database is a SQLite file in place of Jet's).
bool IsKnownProvider(const std::string& provider) {
  if (provider.empty() || SameText(provider, "SQLite")) return true;
  return UpperCase(provider).rfind("MICROSOFT.JET.OLEDB", 0) == 0;
}

bool IsReadOnlyMode(const std::string& mode, ConnectModeEnum property) {
  if (mode.empty()) return (property & adModeReadWrite) == adModeRead;
  const std::string upper = UpperCase(mode);
  if (upper.find("WRITE") != std::string::npos) return false;
  return upper.find("READ") != std::string::npos && upper.find("DENY READ") == std::string::npos;
}

std::string SavepointName(int level) { return "voxa_trans_" + std::to_string(level); }

}  // namespace

Connection::Connection() : session_(std::make_shared<detail::Session>()) {}

Connection::~Connection() { session_->Close(); }

void Connection::Open(std::string_view connectionString) {
  if (!connectionString.empty()) ConnectionString = std::string(connectionString);
  if (session_->IsOpen()) throw EADOError("Operation is not allowed when the object is open.");
  const ConnectionStringPairs pairs = ParseConnectionString(ConnectionString);
  if (std::string provider = ConnectionStringValue(pairs, "Provider"); !provider.empty()) Provider = provider;
  if (!IsKnownProvider(Provider)) throw EADOError("Provider cannot be found. It may not be properly installed.");
  std::string path = ConnectionStringValue(pairs, "Data Source");
  for (char& c : path)
    if (c == '\\') c = '/';
  const int busy = StrToIntDef(ConnectionStringValue(pairs, "Busy Timeout"), BusyTimeout);
  session_->Open(path, IsReadOnlyMode(ConnectionStringValue(pairs, "Mode"), Mode), busy);
  dataSource_ = path;
}

void Connection::Close() {
  if (!session_->IsOpen()) throw EADOError(kObjectClosed);
  session_->Close();
}

ObjectStateEnum Connection::State() const noexcept { return session_->IsOpen() ? adStateOpen : adStateClosed; }

int Connection::BeginTrans() {
  const int level = session_->TransactionLevel;
  session_->Exec(level == 0 ? std::string("BEGIN") : "SAVEPOINT " + SavepointName(level + 1));
  return ++session_->TransactionLevel;
}

void Connection::CommitTrans() {
  const int level = session_->TransactionLevel;
  if (level == 0) throw EADOError("No transaction is active.");
  try {
    session_->Exec(level == 1 ? std::string("COMMIT") : "RELEASE " + SavepointName(level));
  } catch (const EADOError&) {
    if (sqlite3_get_autocommit(session_->Db())) session_->TransactionLevel = 0;
    throw;
  }
  --session_->TransactionLevel;
}

void Connection::RollbackTrans() {
  const int level = session_->TransactionLevel;
  if (level == 0) throw EADOError("No transaction is active.");
  try {
    if (level == 1)
      session_->Exec("ROLLBACK");
    else
      session_->Exec("ROLLBACK TO " + SavepointName(level) + "; RELEASE " + SavepointName(level));
  } catch (const EADOError&) {
    if (sqlite3_get_autocommit(session_->Db())) session_->TransactionLevel = 0;
    throw;
  }
  --session_->TransactionLevel;
}

int Connection::TransactionLevel() const noexcept { return session_->TransactionLevel; }

Recordset Connection::Execute(std::string_view commandText, long long* recordsAffected, CommandTypeEnum options) {
  Command command(*this);
  command.CommandText = std::string(commandText);
  command.CommandType = options == adCmdUnspecified ? adCmdText : options;
  return command.Execute(recordsAffected);
}

}  // namespace voxa::ado
