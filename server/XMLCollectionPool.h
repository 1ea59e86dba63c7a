// TXMLCollectionPool: a named pool of XML collections. A request borrows a free collection,
// waiting for one within its waiting time, and returns it after its dispatch; the
// administration disables, suspends and kills collections and kills the requests they serve.
//
// Waiters sleep on a condition variable over FreeCount, the collections that are neither busy
// nor removed, so a removed collection can never leave a stale count behind.
//
// Thread safety: the list, the collections' pool fields (Enabled, Busy, ToBeRemoved, Suspended,
// the acquisition and wait ticks, the attached request) and FreeCount are guarded by the pool's
// lock, which is never held while a request runs or a collection is freed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Stats.h"
#include "interfaces/IXMLRequest.h"
#include "platform/Object.h"
#include "server/XMLCollection.h"
#include "server/XMLRequestQueue.h"

namespace voxa {

/// A pool of collections serving the actions mapped to it.
class TXMLCollectionPool : public TObject {
 public:
  explicit TXMLCollectionPool(std::string Name) : name_(std::move(Name)) {}
  /// Frees the collections still in the pool (TXMLCollection::Free), which ends their cycles.
  ~TXMLCollectionPool() override;
  TXMLCollectionPool(const TXMLCollectionPool&) = delete;
  TXMLCollectionPool& operator=(const TXMLCollectionPool&) = delete;

  const std::string& GetName() const noexcept { return name_; }

  /// Ends a collection that leaves the pool; when not set, TXMLCollection::Free.
  std::function<void(const Ref<TXMLCollection>&)> FreeCollection;
  /// The database statistics shared by the pool's collections.
  TStats DatabaseStats;
  /// Per request: from its start to the moment it got a collection.
  TStats WaitStats;
  /// Per request: the time of its dispatch on a collection (recorded by the dispatch).
  TStats DispatchStats;
  /// The requests now waiting for a collection.
  TXMLRequestQueue WaitingQueue;

  /// Appends a collection as free (not busy, not to be removed, no request attached).
  void Add(Ref<TXMLCollection> Collection);
  /// The pool's collections, in the order they were added.
  std::vector<Ref<TXMLCollection>> Collections() const;
  /// The number of collections.
  int GetCount() const;
  /// The collection at Index; EListError "List index out of bounds (<Index>)" outside the list.
  Ref<TXMLCollection> GetXMLCollection(int Index) const;
  /// The collections that are neither busy nor removed.
  int GetFreeCount() const;
  /// Sum of the ticks requests waited for a collection of this pool.
  std::int64_t GetTotalWaitTicks() const noexcept { return totalWaitTicks_.load(); }

  /// Borrows a collection for Request, waiting within its waiting time (no limit for an
  /// asynchronous request). EVOXAExit "WAIT_TIMEOUT" when the wait runs out, "Timeout" when the
  /// waiting time is used up between retries, "RequestKilled" for a killed request.
  Ref<TXMLCollection> GetAvailableXMLCollection(const Ref<IXMLRequest>& Request);
  /// Returns a borrowed collection; one killed meanwhile leaves the pool. Nothing for none.
  void UnacquireXMLCollection(const Ref<TXMLCollection>& Collection, const Ref<IXMLRequest>& Request);
  /// Removes and frees the collection (FreeCount drops when it was free).
  void RemoveXMLCollection(const Ref<TXMLCollection>& Collection);
  /// A busy collection is marked to be removed when returned; a free one is removed at once.
  void KillModule(int Index);
  /// Sets the kill flag of the request the collection at Index serves, when it is busy.
  void KillRequest(int Index);
  /// Enables or disables the collection at Index.
  void SetModuleStatus(int Index, bool Enabled);
  /// Sets or clears the Suspended mark of the collection at Index.
  void SetSuspended(int Index, bool Suspended);
  /// Ends a collection that leaves the pool (or never joined it) with FreeCollection.
  void Free(const Ref<TXMLCollection>& Collection);

 private:
  // Under lock_: the collection at Index, or EListError.
  const Ref<TXMLCollection>& At(int Index) const;
  // Under lock_: Collection leaves the list (FreeCount drops when it was free); the caller
  // frees it after the lock. False when it is not in the list.
  bool Take(const TXMLCollection* Collection);
  // Under lock_: the first enabled, free collection, acquired for Request; none when none.
  Ref<TXMLCollection> TakeAvailable(const Ref<IXMLRequest>& Request);
  // The wait of GetAvailableXMLCollection.
  Ref<TXMLCollection> WaitForAvailableXMLCollection(const Ref<IXMLRequest>& Request);

  const std::string name_;
  mutable std::mutex lock_;  // guards collections_, their pool fields and freeCount_
  std::condition_variable freed_;  // notified when a collection may have become available
  std::vector<Ref<TXMLCollection>> collections_;
  int freeCount_ = 0;
  std::atomic<std::int64_t> totalWaitTicks_{0};
};

}  // namespace voxa
