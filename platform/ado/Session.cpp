// The shared open database of a connection.
#include "platform/ado/detail/Session.h"

#include <algorithm>

namespace voxa::ado::detail {

// Owns the open backend and tracks its statements through weak pointers, so that Close can
// finalise those still held elsewhere before it destroys the backend.
void Session::Open(std::unique_ptr<Backend> backend) {
  Close();
  backend_ = std::move(backend);
  TransactionLevel = 0;
}

void Session::Close() noexcept {
  if (backend_ == nullptr) return;
  for (auto& weak : statements_)
    if (auto s = weak.lock()) s->Finalize();
  statements_.clear();
  backend_.reset();
  TransactionLevel = 0;
}

Backend& Session::Db() const {
  if (backend_ == nullptr) throw EADOError(kObjectClosed);
  return *backend_;
}

std::shared_ptr<Statement> Session::Prepare(std::string_view sql) {
  auto statement = Db().Prepare(sql);
  // Drops entries whose statements are gone, so the list doesn't grow with each Prepare.
  std::erase_if(statements_, [](const std::weak_ptr<Statement>& w) { return w.expired(); });
  statements_.push_back(statement);
  return statement;
}

}  // namespace voxa::ado::detail
