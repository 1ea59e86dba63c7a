// Internal: the open database behind a connection, shared by the connection and the commands and
// recordsets made from it. It holds the back end while the connection is open and the
// statements alive on it, which are finalised when the connection closes, so a closed
// connection never leaves the database open behind a forgotten recordset.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/detail/Backend.h"

namespace voxa::ado::detail {

class Session {
 public:
  Session() = default;
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Takes `backend` as the open database (closing the one before).
  void Open(std::unique_ptr<Backend> backend);
  /// Finalises every live statement and closes the database; nothing when closed.
  void Close() noexcept;
  bool IsOpen() const noexcept { return backend_ != nullptr; }
  /// The open back end; raises "Operation is not allowed when the object is closed." when closed.
  Backend& Db() const;

  /// Prepares one statement, finalised at the latest when the session closes.
  std::shared_ptr<Statement> Prepare(std::string_view sql);

  /// Nesting depth of BeginTrans (0: no transaction).
  int TransactionLevel = 0;

 private:
  std::unique_ptr<Backend> backend_;
  std::vector<std::weak_ptr<Statement>> statements_;
};

}  // namespace voxa::ado::detail
