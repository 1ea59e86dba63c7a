// The semaphore and event stand-ins over a mutex and a condition variable.
#include "platform/Sync.h"

namespace voxa {

namespace {

// Waits on `cv` until `ready` holds or the time is up; true when it holds.
template <class Ready>
bool WaitUntilReady(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::int64_t milliseconds,
                    Ready ready) {
  // Any negative time waits without limit, not just INFINITE_WAIT.
  if (milliseconds < 0) {
    cv.wait(lock, ready);
    return true;
  }
  // The predicate is tested again after each wake-up and at the time-out, so a spurious wake-up
  // cannot end the wait early.
  return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

}  // namespace

TSemaphore::TSemaphore(std::int32_t InitialCount, std::int32_t MaximumCount)
    : count_(InitialCount), maximum_(MaximumCount) {}

TWaitResult TSemaphore::WaitFor(std::int64_t Milliseconds) {
  std::unique_lock lock(lock_);
  if (!WaitUntilReady(changed_, lock, Milliseconds, [&] { return count_ > 0; })) return TWaitResult::wrTimeout;
  // The lock is still held since the predicate saw a positive count, so no other waiter can take
  // this one first.
  --count_;
  return TWaitResult::wrSignaled;
}

bool TSemaphore::Release(std::int32_t Count) {
  {
    std::lock_guard lock(lock_);
    // Subtracting from the maximum avoids overflowing count_ + Count: with maximum 5 and count 4,
    // releasing 2 tests 4 > 3 and is refused.
    if (Count <= 0 || count_ > maximum_ - Count) return false;
    count_ += Count;
  }
  // Several counts may serve several waiters; those that find none left wait again.
  changed_.notify_all();
  return true;
}

std::int32_t TSemaphore::Count() const {
  std::lock_guard lock(lock_);
  return count_;
}

TEvent::TEvent(bool ManualReset, bool InitialState) : manualReset_(ManualReset), signalled_(InitialState) {}

TWaitResult TEvent::WaitFor(std::int64_t Milliseconds) {
  std::unique_lock lock(lock_);
  if (!WaitUntilReady(changed_, lock, Milliseconds, [&] { return signalled_; })) return TWaitResult::wrTimeout;
  // Resetting under the same lock lets just one waiter consume an automatic event.
  if (!manualReset_) signalled_ = false;
  return TWaitResult::wrSignaled;
}

void TEvent::SetEvent() {
  {
    std::lock_guard lock(lock_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(lock_);
  signalled_ = false;
}

}  // namespace voxa
