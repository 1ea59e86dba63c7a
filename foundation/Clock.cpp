// The performance counter and the clock base's local time.
#include "foundation/Clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace voxa {

std::int64_t GetPerformanceCounter() noexcept {
  // The pointer is loaded once, so the test and the call use the same value even if another thread
  // clears the source in between.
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
  // StartTime is in days; 1.5 days at 10,000,000 ticks per second gives 1,296,000,000,000. Only
  // elapsed counter ticks are added to this base, so later changes to the system clock do not
  // show.
  const double base = StartTime.load() * 24.0 * 3600.0 * static_cast<double>(CounterFrequency.load());
  return PerfCounterElapsed(StartCounter.load()) + static_cast<std::int64_t>(base);
}

// For example, 3725.0625 gives "01:02:05 062.500". Truncating each part keeps a fraction just
// below one second from showing as 1000 milliseconds.
std::string FormatElapsed(double seconds) {
  const double whole = std::trunc(seconds);
  const double fraction = seconds - whole;
  const auto t = static_cast<std::int64_t>(whole);
  const double msValue = fraction * 1000.0;
  const auto ms = static_cast<int>(std::trunc(msValue));
  const auto us = static_cast<int>(std::trunc((msValue - std::trunc(msValue)) * 1000.0));
  char text[64];
  std::snprintf(text, sizeof text, "%.2lld:%.2d:%.2d %.3d.%.3d", static_cast<long long>(t / 3600),
                static_cast<int>((t % 3600) / 60), static_cast<int>(t % 60), ms, us);
  return text;
}

}  // namespace voxa
