// TXMLCollectionPool: a named pool of XML collections. A request borrows a free collection,
// waiting for one within its waiting time, and returns it after its dispatch; the
// administration disables, suspends and kills collections and kills the requests they serve.
//
// The pool keeps, per collection, the marks it decides on (enabled, busy, to be removed,
// suspended, acquisition time, affinity, the request served). Waiters sleep on a condition
// variable over FreeCount, the collections that are neither busy nor removed, so a removed
// collection can never leave a stale count behind.
//
// Thread safety: the list, the marks and FreeCount are guarded by the pool's lock, which is
// never held while a request runs or a collection is freed; readers take copies.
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
#include "interfaces/IXMLCollection.h"
#include "interfaces/IXMLRequest.h"
#include "platform/Object.h"
#include "server/XMLRequestQueue.h"

namespace voxa {

/// What the pool records of one of its collections.
struct TPoolCollectionMarks {
  /// Chosen only when set.
  bool Enabled = true;
  /// Serving a request.
  bool Busy = false;
  /// Killed while busy: leaves the pool when returned.
  bool ToBeRemoved = false;
  /// A mark the administration shows; it does not keep the collection from being chosen.
  bool Suspended = false;
  /// NowTicks when the current request got it.
  std::int64_t AcquisitionTicks = 0;
  /// Sum of the ticks requests waited before they got it.
  std::int64_t TotalWaitTicks = 0;
  /// The processor affinity of the thread that serves it.
  bool ThreadsAffinity = false;
  std::uint32_t ThreadsAffinityMask = 0;
  /// The request it serves; none while free.
  Ref<IXMLRequest> Request;
};

/// A pool of collections serving the actions mapped to it.
class TXMLCollectionPool : public TObject {
 public:
  explicit TXMLCollectionPool(std::string Name) : name_(std::move(Name)) {}
  TXMLCollectionPool(const TXMLCollectionPool&) = delete;
  TXMLCollectionPool& operator=(const TXMLCollectionPool&) = delete;

  const std::string& GetName() const noexcept { return name_; }

  /// Cleans up and frees a collection that leaves the pool; when not set, a TXMLCollection is
  /// freed with TXMLCollection::Free.
  std::function<void(const Ref<IXMLCollection2>&)> FreeCollection;
  /// The database statistics shared by the pool's collections.
  TStats DatabaseStats;
  /// Per request: from its start to the moment it got a collection.
  TStats WaitStats;
  /// Per request: the time of its dispatch on a collection (recorded by the dispatch).
  TStats DispatchStats;
  /// The requests now waiting for a collection.
  TXMLRequestQueue WaitingQueue;

  /// Appends a free collection with its marks (Busy, ToBeRemoved and Request are reset).
  void Add(Ref<IXMLCollection2> Collection, TPoolCollectionMarks Marks = {});
  /// The pool's collections, in the order they were added.
  std::vector<Ref<IXMLCollection2>> Collections() const;
  /// The number of collections.
  int GetCount() const;
  /// The collection at Index; EListError "List index out of bounds (<Index>)" outside the list.
  Ref<IXMLCollection2> GetXMLCollection(int Index) const;
  /// A copy of the marks of the collection at Index (same error as GetXMLCollection).
  TPoolCollectionMarks GetMarks(int Index) const;
  /// The collections that are neither busy nor removed.
  int GetFreeCount() const;
  /// Sum of the ticks requests waited for a collection of this pool.
  std::int64_t GetTotalWaitTicks() const noexcept { return totalWaitTicks_.load(); }

  /// Borrows a collection for Request, waiting within its waiting time (no limit for an
  /// asynchronous request). EVOXAExit "WAIT_TIMEOUT" when the wait runs out, "Timeout" when the
  /// waiting time is used up between retries, "RequestKilled" for a killed request.
  Ref<IXMLCollection2> GetAvailableXMLCollection(const Ref<IXMLRequest>& Request);
  /// Returns a borrowed collection; one killed meanwhile leaves the pool. Nothing for none.
  void UnacquireXMLCollection(const Ref<IXMLCollection2>& Collection, const Ref<IXMLRequest>& Request);
  /// Removes and frees the collection (FreeCount drops when it was free).
  void RemoveXMLCollection(const Ref<IXMLCollection2>& Collection);
  /// A busy collection is marked to be removed when returned; a free one is removed at once.
  void KillModule(int Index);
  /// Sets the kill flag of the request the collection at Index serves, when it is busy.
  void KillRequest(int Index);
  /// Enables or disables the collection at Index.
  void SetModuleStatus(int Index, bool Enabled);
  /// Sets or clears the Suspended mark of the collection at Index.
  void SetSuspended(int Index, bool Suspended);
  /// Ends a collection that leaves the pool (or never joined it) with FreeCollection.
  void Free(const Ref<IXMLCollection2>& Collection);

 private:
  struct Slot {
    Ref<IXMLCollection2> Collection;
    TPoolCollectionMarks Marks;
  };

  // Under lock_: the slot at Index, or EListError.
  Slot& At(int Index) const;
  // Under lock_: the slot of Collection, or null.
  Slot* Find(const IXMLCollection2* Collection) const;
  // Under lock_: the slot leaves the list; the caller frees its collection after the lock.
  Ref<IXMLCollection2> Take(const Slot* Slot);
  // Under lock_: the first enabled, free collection, acquired for Request; none when none.
  Ref<IXMLCollection2> TakeAvailable(const Ref<IXMLRequest>& Request);
  // The wait of GetAvailableXMLCollection.
  Ref<IXMLCollection2> WaitForAvailableXMLCollection(const Ref<IXMLRequest>& Request);

  const std::string name_;
  mutable std::mutex lock_;  // guards slots_, their marks and freeCount_
  std::condition_variable freed_;  // notified when a collection may have become available
  std::vector<std::unique_ptr<Slot>> slots_;
  int freeCount_ = 0;
  std::atomic<std::int64_t> totalWaitTicks_{0};
};

}  // namespace voxa
