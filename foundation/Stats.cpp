// Timing statistics: record updates and the text forms of durations.
#include "foundation/Stats.h"

#include <unistd.h>

#include <cmath>
#include <ctime>

#include "foundation/TraceLog.h"
#include "interfaces/IXMLCursor.h"
#include "foundation/RaiseWithContext.h"
#include "platform/Exception.h"
#include "platform/rtl/FormatDateTime.h"

namespace voxa {

namespace {

// Accumulates durations in counter ticks and turns them into text. Updates end either in Record,
// which counts a call, or in AddTime, which only lengthens the total; both hold the record's lock,
// as Read does. StatsToXML formats one copy through GetAverageTime and GetCPUTime, which convert
// ticks with the clock base's frequency.
constexpr std::int64_t kUnsetMin = std::numeric_limits<std::int64_t>::max();


// Ticks in seconds; without a clock base this is a division by zero, as in the original.
double TicksToSeconds(std::int64_t ticks) {
  const std::int64_t frequency = CounterFrequency.load(std::memory_order_relaxed);
  if (frequency == 0) throw Exception("Floating point division by zero");
  return static_cast<double>(ticks) / static_cast<double>(frequency);
}

}  // namespace

TStats::Values TStats::Read() const {
  std::lock_guard guard(lock_);
  return values_;
}

void TStats::Record(std::int64_t ticks) {
  std::lock_guard guard(lock_);
  values_.Last = ticks;
  // Unsigned arithmetic makes an overflow wrap instead of being undefined: after 2147483647 the
  // count becomes negative.
  values_.Count = static_cast<std::int32_t>(static_cast<std::uint32_t>(values_.Count) + 1u);
  values_.Total = static_cast<std::int64_t>(static_cast<std::uint64_t>(values_.Total) + static_cast<std::uint64_t>(ticks));
  if (ticks > values_.Max) values_.Max = ticks;
  // Not an "else" of the test above: the first duration normally has to set both Max and Min.
  if (ticks < values_.Min) values_.Min = ticks;
}

void TStats::AddTime(std::int64_t ticks) {
  std::lock_guard guard(lock_);
  // The count stays, so the average rises: 300 ticks over 3 calls plus 60 more gives 120 a call,
  // not 100.
  values_.Total = static_cast<std::int64_t>(static_cast<std::uint64_t>(values_.Total) + static_cast<std::uint64_t>(ticks));
}

void UpdateStats(TStats& stats, std::int64_t start) {
  if (LogDebugEnabled.load(std::memory_order_relaxed)) LogDebug(Logger, nullptr, "VOXA_Stats", "UpdateStats");
  stats.Record(PerfCounterElapsed(start));
}

void UpdateStatsValue(TStats& stats, std::int64_t ticks) { stats.Record(ticks); }

void AddStatsTime(TStats& stats, std::int64_t start) { stats.AddTime(PerfCounterElapsed(start)); }

void UpdateStatsTime(TStats& stats, std::int64_t startTicks) {
  if (LogDebugEnabled.load(std::memory_order_relaxed)) LogDebug(Logger, nullptr, "VOXA_Stats", "UpdateStatsTime");
  stats.Record(NowTicks() - startTicks);
}

std::string GetAverageTime(std::int32_t divisor, std::int64_t ticks) {
  try {
    // Min still holds this value when nothing was recorded; it then shows as empty text.
    if (ticks == kUnsetMin) ticks = 0;
    // A zero divisor is a record without calls, whose average is empty rather than a division by
    // zero.
    if (ticks == 0 || divisor == 0) return {};
    const double ms = TicksToSeconds(ticks) / divisor * 1000.0;
    const double whole = std::trunc(ms);
    // The fraction is cut, not rounded: at 10,000,000 ticks a second, 25,000 ticks are 2.5 ms and
    // give "2".
    if (whole > 0) return std::to_string(static_cast<std::int64_t>(whole));
    const auto micro = static_cast<std::int64_t>(std::trunc(ms * 1000.0));
    if (micro <= 0) return {};
    if (micro < 10) return "0.00" + std::to_string(micro);
    // Zeros pad the microseconds to three decimals: 50 becomes "0.050".
    if (micro < 100) return "0.0" + std::to_string(micro);
    return "0." + std::to_string(micro);
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.GetAverageTime");
  }
}

std::string GetCPUTime(std::int64_t ticks) {
  try {
    if (ticks == kUnsetMin) ticks = 0;
    // Unlike GetAverageTime, zero ticks are converted too, so this raises whenever the clock base
    // is unset.
    const double days = TicksToSeconds(ticks) / 3600.0 / 24.0;
    std::string result;
    if (std::trunc(days) > 0) result = std::to_string(static_cast<std::int64_t>(std::trunc(days))) + " ";
    // Tests the whole duration, while the format shows only the part within the day: 1.5 days give
    // "1 12:00:00".
    if (std::trunc(days * 24.0 * 60.0 * 60.0) > 0) result += FormatDateTime("hh:nn:ss", days);
    return result;
  } catch (const Exception& e) {
    RaiseWithContext(e, "XMLUtils.GetCPUTime");
  }
}

Ref<IXMLCursor> StatsToXML(const Ref<IXMLCursor>& cursor, const std::string& name, const TStats& stats, bool asAverage) {
  const Ref<IXMLCursor> node = name.empty() ? cursor : cursor->AppendChild(name, "");
  const TStats::Values v = stats.Read();  // one consistent snapshot for all values
  // `asAverage` changes this element alone; the divisor 1 makes GetAverageTime show the total in
  // milliseconds.
  node->SetValue("CPUTime", asAverage ? GetAverageTime(1, v.Total) : GetCPUTime(v.Total));
  if (v.Count > 0) node->SetValue("RequestCount", std::to_string(v.Count));
  node->SetValue("LastCPUTime", GetAverageTime(1, v.Last));
  node->SetValue("MinCPU", GetAverageTime(1, v.Min));
  node->SetValue("MaxCPU", GetAverageTime(1, v.Max));
  node->SetValue("AverageTime", GetAverageTime(v.Count, v.Total));
  return node;
}

std::int32_t GetProcessorCount() noexcept {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure; the result is then 1, so it is at least 1 in every case.
  return count > 0 ? static_cast<std::int32_t>(count) : 1;
}

}  // namespace voxa
