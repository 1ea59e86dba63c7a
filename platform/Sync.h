// Small stand-ins for the Windows synchronisation objects: a counting semaphore and an event
// (manual or automatic reset), both with waits that time out. Waits report why they ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace voxa {

/// How a wait ended (the Windows wait results that callers test).
enum class TWaitResult { wrSignaled, wrTimeout };

/// A wait time meaning "no time-out".
inline constexpr std::int64_t INFINITE_WAIT = -1;

/// A counting semaphore with a maximum count.
class TSemaphore {
 public:
  /// A semaphore holding InitialCount of at most MaximumCount.
  TSemaphore(std::int32_t InitialCount, std::int32_t MaximumCount);
  /// Takes one count, waiting up to Milliseconds (INFINITE_WAIT: no limit).
  TWaitResult WaitFor(std::int64_t Milliseconds);
  /// Gives back Count counts; false (and nothing changes) when that would pass the maximum.
  bool Release(std::int32_t Count = 1);
  /// The counts available now.
  std::int32_t Count() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::int32_t count_;
  std::int32_t maximum_;
};

/// An event: signalled by SetEvent; a manual-reset event stays signalled until ResetEvent,
/// an automatic one lets one waiter through and resets itself.
class TEvent {
 public:
  TEvent(bool ManualReset, bool InitialState);
  /// Waits up to Milliseconds (INFINITE_WAIT: no limit) for the event.
  TWaitResult WaitFor(std::int64_t Milliseconds);
  void SetEvent();
  void ResetEvent();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool manualReset_;
  bool signalled_;
};

}  // namespace voxa
