// TDacTransactionCount: the nesting of StartTransaction and Commit in a driver database. Only the
// outermost level reaches the server: the first start begins the transaction, the commit that
// closes the last level commits it, and Rollback and ForceCommit end every level at once. Not
// thread-safe; the database owns it.
#pragma once

#include <functional>
#include <string>

namespace voxa {

class TDacTransactionCount {
 public:
  /// Begin starts the server's transaction; End(Commit) commits or rolls it back. Failures of End
  /// raise "<Owner>.<method>", a line break and the reason ("TDacADODatabase.Commit\r\n...").
  TDacTransactionCount(std::string Owner, std::function<void()> Begin, std::function<void(bool Commit)> End);

  /// The nesting depth.
  int Count() const noexcept { return count_; }
  /// Opens one level; the outermost one begins the transaction first (a failed Begin counts nothing).
  void Start();
  /// Closes one level; closing the last commits. Nothing outside a transaction.
  void Commit();
  /// Rolls the transaction back and closes every level. Nothing outside a transaction.
  void Rollback();
  /// Commits the transaction and closes every level. Nothing outside a transaction.
  void ForceCommit();

 private:
  // The count is 0 before End runs: a failed end leaves no level open.
  void Finish(bool Commit, const char* Method);

  std::string owner_;
  std::function<void()> begin_;
  std::function<void(bool)> end_;
  int count_ = 0;
};

}  // namespace voxa
