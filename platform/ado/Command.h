// ADO's Command object: a statement (text, table name) with typed parameters bound to its
// placeholders, run on a connection. The prepared statement is kept and reused while the text
// stays the same.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/AdoTypes.h"
#include "platform/ado/Parameters.h"

namespace voxa::ado {

namespace detail {
class Session;
class Statement;
}
class Connection;
class Recordset;

class Command {
 public:
  Command();
  /// A command whose active connection is `connection`.
  explicit Command(Connection& connection);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  /// Attaches the command to `connection`, or detaches it (null).
  void SetActiveConnection(Connection* connection);
  /// True when attached to a connection.
  bool HasActiveConnection() const noexcept { return session_ != nullptr; }

  /// The statement, or the table name for adCmdTable (always read as one name).
  std::string CommandText;
  /// adCmdText, adCmdTable (all rows of the table) or adCmdStoredProc (not offered by SQLite).
  CommandTypeEnum CommandType = adCmdText;
  /// Seconds a run may take, waits for locks included (0: no limit); a statement still running
  /// then stops ("Query timeout expired" on SQLite, the driver's time-out error on ODBC).
  int CommandTimeout = 30;
  /// The values for the statement's placeholders.
  Parameters Params;

  /// Whether the caller asked for the statement to be prepared (it is kept prepared anyway).
  bool GetPrepared() const noexcept { return prepared_; }
  void SetPrepared(bool value) noexcept { prepared_ = value; }

  /// Runs the statement; rows come back as an open recordset (cursor location of the connection),
  /// otherwise a closed one, and `recordsAffected` receives the changed row count.
  Recordset Execute(long long* recordsAffected = nullptr, CommandTypeEnum options = adCmdUnspecified);

 private:
  friend class Recordset;
  // Prepares (or reuses) the statement and binds the parameters.
  std::shared_ptr<detail::Statement> PrepareAndBind(CommandTypeEnum type);

  std::shared_ptr<detail::Session> session_;
  Connection* connection_ = nullptr;  // read only while session_ is open, so it is still alive
  std::shared_ptr<detail::Statement> statement_;
  std::string statementText_;
  bool prepared_ = false;
};

}  // namespace voxa::ado
