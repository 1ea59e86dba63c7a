// The performance counter and the clock base's local time.
#include "foundation/Clock.h"

#include <ctime>

namespace voxa {

std::int64_t GetPerformanceCounter() noexcept {
  if (const auto source = PerformanceCounterSource.load(std::memory_order_relaxed)) return source();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 10,000,000 ticks per second: one tick is 100 ns.
  return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

std::int64_t PerfCounterElapsed(std::int64_t start) noexcept { return GetPerformanceCounter() - start; }

double PerfCounterSeconds(std::int64_t start) noexcept {
  return static_cast<double>(PerfCounterElapsed(start)) / static_cast<double>(CounterFrequency.load());
}

std::int64_t NowTicks() noexcept {
  const double base = StartTime.load() * 24.0 * 3600.0 * static_cast<double>(CounterFrequency.load());
  return PerfCounterElapsed(StartCounter.load()) + static_cast<std::int64_t>(base);
}

}  // namespace voxa
