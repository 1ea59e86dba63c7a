// Command: preparing, binding and running a statement.
#include "platform/ado/Command.h"

#include <cstdlib>

#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/Session.h"

namespace voxa::ado {

namespace {

// A table name for adCmdTable: kept when the caller already quoted it, else double-quoted.
std::string QuoteTableName(const std::string& name) {
  if (!name.empty() && (name.front() == '"' || name.front() == '[' || name.front() == '`')) return name;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

Command::Command() = default;

Command::Command(Connection& connection) { SetActiveConnection(&connection); }

Command::~Command() = default;

void Command::SetActiveConnection(Connection* connection) {
  session_ = connection ? connection->GetSession() : nullptr;
  connection_ = connection;
  statement_.reset();
  statementText_.clear();
}

std::shared_ptr<detail::Statement> Command::PrepareAndBind(CommandTypeEnum type) {
  if (!session_ || !session_->IsOpen())
    throw EADOError("The connection cannot be used to perform this operation. It is either closed or invalid in this context.");
  std::string text;
  switch (type) {
    case adCmdTable: text = "SELECT * FROM " + QuoteTableName(CommandText); break;
    case adCmdStoredProc: throw EADOError("Stored procedures are not supported by this provider.");
    default: text = CommandText; break;
  }
  if (statement_ && statement_->IsLive() && !statement_->InUse && statementText_ == text) {
    statement_->Reset();
  } else {
    statement_ = session_->Prepare(text);
    statementText_ = text;
  }
  detail::Statement& stmt = *statement_;
  const int count = stmt.ParameterCount();
  int next = 0;
  for (int i = 1; i <= count; ++i) {
    int index;
    const std::string name = stmt.ParameterName(i);
    if (name.empty())
      index = next++;
    else if (name[0] == '?')
      index = std::atoi(name.c_str() + 1) - 1;
    else
      index = Params.IndexOf(std::string_view(name).substr(1));
    if (index < 0 || index >= Params.Count()) {
      statement_->Reset();
      throw EADOError("No value given for one or more required parameters.");
    }
    const Parameter& p = Params.Item(index);
    try {
      stmt.Bind(i, p.Direction == adParamOutput || p.Direction == adParamReturnValue ? Variant() : p.Value, p.Type);
    } catch (...) {
      statement_->Reset();
      throw;
    }
  }
  return statement_;
}

Recordset Command::Execute(long long* recordsAffected, CommandTypeEnum options) {
  auto statement = PrepareAndBind(options == adCmdUnspecified ? CommandType : options);
  Recordset rs;
  rs.CursorLocation = connection_->CursorLocation;
  rs.Execute(session_, std::move(statement), recordsAffected, CommandTimeout);
  return rs;
}

}  // namespace voxa::ado
