// TDacTransactionCount: counting levels and ending the server's transaction.
#include "dac/DacTransactionCount.h"

#include <exception>
#include <utility>

#include "platform/Exception.h"

namespace voxa {

TDacTransactionCount::TDacTransactionCount(std::string Owner, std::function<void()> Begin,
                                           std::function<void(bool Commit)> End)
    : owner_(std::move(Owner)), begin_(std::move(Begin)), end_(std::move(End)) {}

// Levels 0, 1, 2 and back through two Commit calls run begin_ once and end_ once, since only the
// steps from and to 0 reach the server.
void TDacTransactionCount::Start() {
  if (count_ == 0) begin_();
  ++count_;
}

void TDacTransactionCount::Commit() {
  // An outer Commit arriving after an inner Rollback finds 0 and does nothing.
  if (count_ == 0) return;
  if (--count_ == 0) Finish(true, "Commit");
}

void TDacTransactionCount::Rollback() {
  if (count_ > 0) Finish(false, "Rollback");
}

void TDacTransactionCount::ForceCommit() {
  if (count_ > 0) Finish(true, "ForceCommit");
}

void TDacTransactionCount::Finish(bool Commit, const char* Method) {
  // With the count already cleared, calling Commit or Rollback again after a failed end does
  // nothing.
  count_ = 0;
  try {
    end_(Commit);
  } catch (const std::exception& e) {
    throw Exception(owner_ + "." + Method + "\r\n" + e.what());
  }
}

}  // namespace voxa
