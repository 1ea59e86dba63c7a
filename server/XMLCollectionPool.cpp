// The pool: its list and marks, borrowing with the waiting protocol, returning, and the
// administrative operations.
#include "server/XMLCollectionPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/RaiseWithContext.h"
#include "foundation/TraceLog.h"
#include "platform/Exception.h"

namespace voxa {

namespace {

// The pause before a waiter that found no enabled collection looks again.
constexpr std::chrono::milliseconds kRetryPause{100};

// The cast also gives null for a null request, so callers get this exception instead of a null
// dereference.
IXMLRequest2& Request2(const Ref<IXMLRequest>& Request) {
  auto* request = dynamic_cast<IXMLRequest2*>(Request.get());
  if (!request) throw Exception("The request has no waiting state");
  return *request;
}

// Milliseconds since the NowTicks value Start.
double MillisecondsSince(std::int64_t Start) {
  // The frequency is read once so that the zero test and the division use the same value. At
  // 10,000,000 ticks a second, a difference of 25,000,000 ticks gives 2500 ms.
  const std::int64_t frequency = CounterFrequency.load();
  // Without a clock base the counter still runs at its natural rate of 10,000,000 ticks a second.
  return static_cast<double>(NowTicks() - Start) / static_cast<double>(frequency ? frequency : 10'000'000) * 1000.0;
}

// The request's start as a NowTicks value (its wait start when the host set no start time).
std::int64_t StartTicks(IXMLRequest2& Request) {
  const TDateTime start = Request.GetStartTime();
  if (start == 0.0) return Request.GetWaitStartTicks();
  // A TDateTime counts days, so it is turned into seconds and then ticks: half a day at 10,000,000
  // ticks a second is 43,200 seconds, or 432,000,000,000 ticks.
  return static_cast<std::int64_t>(start * 24.0 * 3600.0 * static_cast<double>(CounterFrequency.load()));
}

}  // namespace

// No lock is taken, so no other thread may still be using the pool. Each collection's own Free is
// called directly, without the FreeCollection hook.
TXMLCollectionPool::~TXMLCollectionPool() {
  for (const Ref<TXMLCollection>& collection : collections_) collection->Free();
}

void TXMLCollectionPool::Add(Ref<TXMLCollection> Collection) {
  {
    std::lock_guard guard(lock_);
    // The marks are reset before the collection becomes visible to borrowers. freeCount_ is the
    // number of listed collections that are not Busy, whether enabled or not, so Busy and the
    // count must change together under lock_.
    Collection->Busy = false;
    Collection->ToBeRemoved = false;
    Collection->SetXMLRequest(nullptr);
    collections_.push_back(std::move(Collection));
    ++freeCount_;
  }
  freed_.notify_all();
}

std::vector<Ref<TXMLCollection>> TXMLCollectionPool::Collections() const {
  std::lock_guard guard(lock_);
  // The caller gets a copy whose references keep the collections alive, so it can walk the list
  // after the lock is released while the pool changes.
  return collections_;
}

int TXMLCollectionPool::GetCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(collections_.size());
}

// The caller must hold lock_, and the returned reference is good only until the list changes,
// because it points into the vector.
const Ref<TXMLCollection>& TXMLCollectionPool::At(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(collections_.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return collections_[static_cast<std::size_t>(Index)];
}

Ref<TXMLCollection> TXMLCollectionPool::GetXMLCollection(int Index) const {
  std::lock_guard guard(lock_);
  // The result is copied while the guard is still held, so the caller's reference does not depend
  // on the list.
  return At(Index);
}

int TXMLCollectionPool::GetFreeCount() const {
  std::lock_guard guard(lock_);
  return freeCount_;
}

// ---- borrowing and returning ----

Ref<TXMLCollection> TXMLCollectionPool::GetAvailableXMLCollection(const Ref<IXMLRequest>& Request) {
  try {
    // The wait start must be set before waiting begins, since both the time limit and the wait
    // statistics are measured from it.
    Request2(Request).SetWaitStartTicks(NowTicks());
    WaitingQueue.Enqueue(Request);
    Ref<TXMLCollection> collection;
    try {
      collection = WaitForAvailableXMLCollection(Request);
    } catch (...) {
      // The request leaves the queue on failure as well as on success; otherwise a timed-out or
      // killed request would stay listed as waiting.
      WaitingQueue.Dequeue(Request);
      throw;
    }
    WaitingQueue.Dequeue(Request);
    if (!collection) throw Exception("Unavailable Module");
    return collection;
  } catch (const Exception&) {
    if (Request) Request->LogError("TXMLApplication.GetAvailableXMLCollection");
    throw;
  }
}

Ref<TXMLCollection> TXMLCollectionPool::WaitForAvailableXMLCollection(const Ref<IXMLRequest>& Request) {
  try {
    IXMLRequest2& request = Request2(Request);
    // A negative limit counts as zero.
    const int budget = std::max(request.GetMaxWaitingTime(), 0);
    const bool async = request.GetAsync();
    const std::int64_t start = request.GetWaitStartTicks();
    auto remaining = std::chrono::milliseconds(budget);
    std::unique_lock lock(lock_);
    for (;;) {
      // An asynchronous request has no limit: it wakes now and then to look at its kill flag.
      const auto slice = async ? std::max(remaining, kRetryPause) : remaining;
      // The lock is released during the wait and held again afterwards. The result is the
      // predicate's value, so false means the slice ran out with nothing free: a synchronous
      // request ends there, an asynchronous one checks its kill flag and waits again.
      if (!freed_.wait_for(lock, slice, [this] { return freeCount_ > 0; })) {
        if (!async) throw EVOXAExit("WAIT_TIMEOUT");
        if (request.GetKilled2()) throw EVOXAExit("RequestKilled");
        continue;
      }
      if (!async) {
        // Elapsed time is taken from the original start, so repeated rounds cannot stretch the
        // limit. With a limit of 5000 ms and 1200.7 ms gone, the next wait may last 3800 ms.
        const double elapsed = MillisecondsSince(start);
        if (elapsed > budget) throw EVOXAExit("Timeout");
        remaining = std::chrono::milliseconds(budget - static_cast<std::int64_t>(std::trunc(elapsed)));
      }
      // The kill flag is checked again after a successful wait, so a request killed meanwhile does
      // not take a collection.
      if (request.GetKilled2()) throw EVOXAExit("RequestKilled");
      if (Ref<TXMLCollection> collection = TakeAvailable(Request)) return collection;
      // Free collections exist but none is enabled: look again after a pause (or a return).
      freed_.wait_for(lock, kRetryPause);
    }
  } catch (const Exception&) {
    if (Request) Request->LogError("TXMLApplication.GetAvailableXMLCollection.WaitForAvailableXMLCollection");
    throw;
  }
}

// The caller must hold lock_, because the search and the marking have to be one step; otherwise
// two requests could take the same collection. The first suitable one in list order wins.
Ref<TXMLCollection> TXMLCollectionPool::TakeAvailable(const Ref<IXMLRequest>& Request) {
  for (const Ref<TXMLCollection>& collection : collections_) {
    if (!collection->Enabled || collection->Busy || collection->ToBeRemoved) continue;
    collection->AcquisitionTicks = NowTicks();
    collection->Busy = true;
    collection->SetXMLRequest(Request);
    --freeCount_;
    if (StatsEnabled.load(std::memory_order_relaxed)) {
      IXMLRequest2& request = Request2(Request);
      // A wait start of 1,000,000 and an acquisition at 1,250,000 add 250,000 ticks to both the
      // collection's and the pool's totals. WaitStats is instead timed from the start of the
      // request.
      const std::int64_t waited = collection->AcquisitionTicks - request.GetWaitStartTicks();
      collection->TotalWaitTicks += waited;
      totalWaitTicks_ += waited;
      UpdateStatsTime(WaitStats, StartTicks(request));
    }
    return collection;
  }
  return nullptr;
}

void TXMLCollectionPool::UnacquireXMLCollection(const Ref<TXMLCollection>& Collection, const Ref<IXMLRequest>&) {
  if (!Collection) return;
  bool removed = false;
  try {
    {
      std::lock_guard guard(lock_);
      if (std::find(collections_.begin(), collections_.end(), Collection) == collections_.end())
        throw Exception("The collection is not in pool " + name_);
      // The request is detached before the collection can be lent again, so the next borrower does
      // not meet the previous one's request.
      Collection->SetXMLRequest(nullptr);
      if (Collection->ToBeRemoved) {
        // Busy is still set here, so Take leaves freeCount_ alone; the collection was already
        // uncounted when it was borrowed.
        removed = Take(Collection.get());
      } else {
        // A second return of the same collection stops here; counting it again would let waiters
        // wake for a collection that does not exist.
        if (!Collection->Busy) throw Exception("The collection was not borrowed");
        Collection->Busy = false;
        ++freeCount_;
      }
    }
    // Freeing happens after the lock is released, so other threads can borrow and return in the
    // meantime. A returned collection serves one request, so one waiter is woken.
    if (removed)
      Free(Collection);
    else
      freed_.notify_one();
  } catch (const Exception& e) {
    LogError(Logger, nullptr, "TXMLApplication", "UnacquireXMLCollection - " + e.Message());
    RaiseWithContext(e, "TXMLApplication.UnacquireXMLCollection");
  }
}

// ---- removal and administration ----

bool TXMLCollectionPool::Take(const TXMLCollection* Collection) {
  // The caller must hold lock_. False means the collection is no longer listed, and since callers
  // free only after true, one removed by another thread is not freed twice.
  const auto found = std::find_if(collections_.begin(), collections_.end(),
                                  [Collection](const Ref<TXMLCollection>& c) { return c.get() == Collection; });
  if (found == collections_.end()) return false;
  // The count is adjusted before the erase, which invalidates the iterator.
  if (!(*found)->Busy) --freeCount_;
  collections_.erase(found);
  return true;
}

void TXMLCollectionPool::Free(const Ref<TXMLCollection>& Collection) {
  if (FreeCollection)
    FreeCollection(Collection);
  else
    Collection->Free();
}

void TXMLCollectionPool::RemoveXMLCollection(const Ref<TXMLCollection>& Collection) {
  bool removed;
  {
    std::lock_guard guard(lock_);
    removed = Take(Collection.get());
  }
  if (removed) Free(Collection);
}

void TXMLCollectionPool::KillModule(int Index) {
  Ref<TXMLCollection> removed;
  {
    std::lock_guard guard(lock_);
    const Ref<TXMLCollection>& collection = At(Index);
    if (collection->Busy) {
      // A borrowed collection is only marked: TakeAvailable passes it over, and
      // UnacquireXMLCollection removes and frees it when its request gives it back.
      collection->ToBeRemoved = true;
    } else {
      // The copy has to come first, because the name collection refers to the very element that
      // Take erases.
      removed = collection;
      Take(removed.get());
    }
  }
  if (removed) Free(removed);
}

void TXMLCollectionPool::KillRequest(int Index) {
  Ref<IXMLRequest> request;
  {
    std::lock_guard guard(lock_);
    const Ref<TXMLCollection>& collection = At(Index);
    // An idle collection has no request to kill. The copied reference keeps the request alive for
    // the Kill call, which runs outside the lock even if the collection is returned in between.
    if (collection->Busy) request = collection->GetXMLRequest();
  }
  if (request) request->Kill();
}

void TXMLCollectionPool::SetModuleStatus(int Index, bool Enabled) {
  {
    std::lock_guard guard(lock_);
    // freeCount_ is left alone, since it includes disabled collections. Disabling does not
    // interrupt a current borrower; it only stops the next loan.
    At(Index)->Enabled = Enabled;
  }
  // Waiters may be pausing because the free collections were disabled, so they are woken to look
  // again at once.
  if (Enabled) freed_.notify_all();
}

void TXMLCollectionPool::SetSuspended(int Index, bool Suspended) {
  std::lock_guard guard(lock_);
  At(Index)->Suspended = Suspended;
}

}  // namespace voxa
