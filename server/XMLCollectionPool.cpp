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
#include "server/XMLCollection.h"

namespace voxa {

namespace {

// The pause before a waiter that found no enabled collection looks again.
constexpr std::chrono::milliseconds kRetryPause{100};

IXMLRequest2& Request2(const Ref<IXMLRequest>& Request) {
  auto* request = dynamic_cast<IXMLRequest2*>(Request.get());
  if (!request) throw Exception("The request has no waiting state");
  return *request;
}

// Milliseconds since the NowTicks value Start.
double MillisecondsSince(std::int64_t Start) {
  const std::int64_t frequency = CounterFrequency.load();
  // Without a clock base the counter still runs at its natural rate of 10,000,000 ticks a second.
  return static_cast<double>(NowTicks() - Start) / static_cast<double>(frequency ? frequency : 10'000'000) * 1000.0;
}

// The request's start as a NowTicks value (its wait start when the host set no start time).
std::int64_t StartTicks(IXMLRequest2& Request) {
  const TDateTime start = Request.GetStartTime();
  if (start == 0.0) return Request.GetWaitStartTicks();
  return static_cast<std::int64_t>(start * 24.0 * 3600.0 * static_cast<double>(CounterFrequency.load()));
}

}  // namespace

void TXMLCollectionPool::Add(Ref<IXMLCollection2> Collection, TPoolCollectionMarks Marks) {
  Marks.Busy = false;
  Marks.ToBeRemoved = false;
  Marks.Request = nullptr;
  {
    std::lock_guard guard(lock_);
    slots_.push_back(std::make_unique<Slot>(Slot{std::move(Collection), std::move(Marks)}));
    ++freeCount_;
  }
  freed_.notify_all();
}

std::vector<Ref<IXMLCollection2>> TXMLCollectionPool::Collections() const {
  std::lock_guard guard(lock_);
  std::vector<Ref<IXMLCollection2>> result;
  result.reserve(slots_.size());
  for (const auto& slot : slots_) result.push_back(slot->Collection);
  return result;
}

int TXMLCollectionPool::GetCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(slots_.size());
}

TXMLCollectionPool::Slot& TXMLCollectionPool::At(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(slots_.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *slots_[static_cast<std::size_t>(Index)];
}

TXMLCollectionPool::Slot* TXMLCollectionPool::Find(const IXMLCollection2* Collection) const {
  for (const auto& slot : slots_)
    if (slot->Collection.get() == Collection) return slot.get();
  return nullptr;
}

Ref<IXMLCollection2> TXMLCollectionPool::GetXMLCollection(int Index) const {
  std::lock_guard guard(lock_);
  return At(Index).Collection;
}

TPoolCollectionMarks TXMLCollectionPool::GetMarks(int Index) const {
  std::lock_guard guard(lock_);
  return At(Index).Marks;
}

int TXMLCollectionPool::GetFreeCount() const {
  std::lock_guard guard(lock_);
  return freeCount_;
}

// ---- borrowing and returning ----

Ref<IXMLCollection2> TXMLCollectionPool::GetAvailableXMLCollection(const Ref<IXMLRequest>& Request) {
  try {
    Request2(Request).SetWaitStartTicks(NowTicks());
    WaitingQueue.Enqueue(Request);
    Ref<IXMLCollection2> collection;
    try {
      collection = WaitForAvailableXMLCollection(Request);
    } catch (...) {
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

Ref<IXMLCollection2> TXMLCollectionPool::WaitForAvailableXMLCollection(const Ref<IXMLRequest>& Request) {
  try {
    IXMLRequest2& request = Request2(Request);
    const int budget = std::max(request.GetMaxWaitingTime(), 0);
    const bool async = request.GetAsync();
    const std::int64_t start = request.GetWaitStartTicks();
    auto remaining = std::chrono::milliseconds(budget);
    std::unique_lock lock(lock_);
    for (;;) {
      // An asynchronous request has no limit: it wakes now and then to look at its kill flag.
      const auto slice = async ? std::max(remaining, kRetryPause) : remaining;
      if (!freed_.wait_for(lock, slice, [this] { return freeCount_ > 0; })) {
        if (!async) throw EVOXAExit("WAIT_TIMEOUT");
        if (request.GetKilled2()) throw EVOXAExit("RequestKilled");
        continue;
      }
      if (!async) {
        const double elapsed = MillisecondsSince(start);
        if (elapsed > budget) throw EVOXAExit("Timeout");
        remaining = std::chrono::milliseconds(budget - static_cast<std::int64_t>(std::trunc(elapsed)));
      }
      if (request.GetKilled2()) throw EVOXAExit("RequestKilled");
      if (Ref<IXMLCollection2> collection = TakeAvailable(Request)) return collection;
      // Free collections exist but none is enabled: look again after a pause (or a return).
      freed_.wait_for(lock, kRetryPause);
    }
  } catch (const Exception&) {
    if (Request) Request->LogError("TXMLApplication.GetAvailableXMLCollection.WaitForAvailableXMLCollection");
    throw;
  }
}

Ref<IXMLCollection2> TXMLCollectionPool::TakeAvailable(const Ref<IXMLRequest>& Request) {
  for (const auto& slot : slots_) {
    TPoolCollectionMarks& marks = slot->Marks;
    if (!marks.Enabled || marks.Busy || marks.ToBeRemoved) continue;
    marks.AcquisitionTicks = NowTicks();
    marks.Busy = true;
    marks.Request = Request;
    --freeCount_;
    if (StatsEnabled.load(std::memory_order_relaxed)) {
      IXMLRequest2& request = Request2(Request);
      const std::int64_t waited = marks.AcquisitionTicks - request.GetWaitStartTicks();
      marks.TotalWaitTicks += waited;
      totalWaitTicks_ += waited;
      UpdateStatsTime(WaitStats, StartTicks(request));
    }
    return slot->Collection;
  }
  return nullptr;
}

void TXMLCollectionPool::UnacquireXMLCollection(const Ref<IXMLCollection2>& Collection, const Ref<IXMLRequest>&) {
  if (!Collection) return;
  Ref<IXMLCollection2> removed;
  try {
    {
      std::lock_guard guard(lock_);
      Slot* slot = Find(Collection.get());
      if (!slot) throw Exception("The collection is not in pool " + name_);
      slot->Marks.Request = nullptr;
      if (slot->Marks.ToBeRemoved) {
        removed = Take(slot);
      } else {
        if (!slot->Marks.Busy) throw Exception("The collection was not borrowed");
        slot->Marks.Busy = false;
        ++freeCount_;
      }
    }
    if (removed)
      Free(removed);
    else
      freed_.notify_one();
  } catch (const Exception& e) {
    LogError(Logger, nullptr, "TXMLApplication", "UnacquireXMLCollection - " + e.Message());
    RaiseWithContext(e, "TXMLApplication.UnacquireXMLCollection");
  }
}

// ---- removal and administration ----

Ref<IXMLCollection2> TXMLCollectionPool::Take(const Slot* Slot) {
  const auto found =
      std::find_if(slots_.begin(), slots_.end(), [Slot](const auto& slot) { return slot.get() == Slot; });
  Ref<IXMLCollection2> collection = (*found)->Collection;
  if (!(*found)->Marks.Busy) --freeCount_;
  slots_.erase(found);
  return collection;
}

void TXMLCollectionPool::Free(const Ref<IXMLCollection2>& Collection) {
  if (FreeCollection)
    FreeCollection(Collection);
  else if (auto* collection = dynamic_cast<TXMLCollection*>(Collection.get()))
    collection->Free();
}

void TXMLCollectionPool::RemoveXMLCollection(const Ref<IXMLCollection2>& Collection) {
  Ref<IXMLCollection2> removed;
  {
    std::lock_guard guard(lock_);
    if (const Slot* slot = Find(Collection.get())) removed = Take(slot);
  }
  if (removed) Free(removed);
}

void TXMLCollectionPool::KillModule(int Index) {
  Ref<IXMLCollection2> removed;
  {
    std::lock_guard guard(lock_);
    Slot& slot = At(Index);
    if (slot.Marks.Busy)
      slot.Marks.ToBeRemoved = true;
    else
      removed = Take(&slot);
  }
  if (removed) Free(removed);
}

void TXMLCollectionPool::KillRequest(int Index) {
  Ref<IXMLRequest> request;
  {
    std::lock_guard guard(lock_);
    const Slot& slot = At(Index);
    if (slot.Marks.Busy) request = slot.Marks.Request;
  }
  if (request) request->Kill();
}

void TXMLCollectionPool::SetModuleStatus(int Index, bool Enabled) {
  {
    std::lock_guard guard(lock_);
    At(Index).Marks.Enabled = Enabled;
  }
  if (Enabled) freed_.notify_all();
}

void TXMLCollectionPool::SetSuspended(int Index, bool Suspended) {
  std::lock_guard guard(lock_);
  At(Index).Marks.Suspended = Suspended;
}

}  // namespace voxa
