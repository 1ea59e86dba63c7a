// What a driver database knows of the driver queries attached to it: the generation of its
// connection (a new number at every open and close, so that a query prepared on an earlier
// connection knows to prepare again) and the list of attached queries, told before the connection
// closes so that none of its results or statements outlives it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace voxa {

/// Query is a driver query class with a noexcept ConnectionClosing().
template <class Query>
class TAttachedQueries {
 public:
  /// The current connection's number.
  std::uint64_t Generation() const noexcept { return generation_; }
  /// Registers a query (it detaches before it goes, and holds the database while attached).
  void Attach(Query* q) {
    if (std::find(queries_.begin(), queries_.end(), q) == queries_.end()) queries_.push_back(q);
  }
  void Detach(Query* q) noexcept { queries_.erase(std::remove(queries_.begin(), queries_.end(), q), queries_.end()); }
  /// Tells every attached query that the connection is about to close, then starts a new generation.
  void ConnectionClosing() noexcept {
    for (Query* q : std::vector<Query*>(queries_)) q->ConnectionClosing();
    ++generation_;
  }
  /// Starts a new generation for a connection that has just opened.
  void ConnectionOpened() noexcept { ++generation_; }

 private:
  std::uint64_t generation_ = 0;
  std::vector<Query*> queries_;
};

}  // namespace voxa
