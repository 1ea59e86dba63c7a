// A performance counter that tests control: while a SteppingClock lives, every reading of the
// counter moves it on by a fixed step, so a timed operation lasts a known, non-zero time
// however fast the build runs it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Clock.h"

namespace voxa::testing {

class SteppingClock {
 public:
  /// Installs the clock; each reading advances it by Step ticks.
  explicit SteppingClock(std::int64_t Step) {
    step_ = Step;
    now_ = GetPerformanceCounter();
    PerformanceCounterSource = &Read;
  }
  ~SteppingClock() { PerformanceCounterSource = nullptr; }
  SteppingClock(const SteppingClock&) = delete;
  SteppingClock& operator=(const SteppingClock&) = delete;

 private:
  static std::int64_t Read() noexcept { return now_.fetch_add(step_) + step_; }
  static inline std::atomic<std::int64_t> now_{0};
  static inline std::int64_t step_ = 0;
};

}  // namespace voxa::testing
