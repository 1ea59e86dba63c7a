// Timing statistics.
#include "foundation/Stats.h"

#include <ctime>

namespace voxa {

TStats::Values TStats::Read() const {
  std::lock_guard guard(lock_);
  return values_;
}

void TStats::Record(std::int64_t ticks) {
  std::lock_guard guard(lock_);
  values_.Last = ticks;
  values_.Count = static_cast<std::int32_t>(static_cast<std::uint32_t>(values_.Count) + 1u);
  values_.Total = static_cast<std::int64_t>(static_cast<std::uint64_t>(values_.Total) + static_cast<std::uint64_t>(ticks));
  if (ticks > values_.Max) values_.Max = ticks;
  if (ticks < values_.Min) values_.Min = ticks;
}

std::int64_t GetPerformanceCounter() noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 10,000,000 ticks per second: one tick is 100 ns.
  return static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

std::int64_t PerfCounterElapsed(std::int64_t start) noexcept { return GetPerformanceCounter() - start; }

double PerfCounterSeconds(std::int64_t start) noexcept {
  return static_cast<double>(PerfCounterElapsed(start)) / static_cast<double>(CounterFrequency.load());
}

void UpdateStats(TStats& stats, std::int64_t start) { stats.Record(PerfCounterElapsed(start)); }

void UpdateStatsValue(TStats& stats, std::int64_t ticks) { stats.Record(ticks); }

}  // namespace voxa
