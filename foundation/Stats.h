// Timing statistics: the TStats record, the process-wide records and the update routines, over
// the clock base (Clock.h); the processor count and the affinity divisor.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "foundation/Clock.h"
#include "platform/Interface.h"
#include "platform/Object.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

class IXMLCursor;

/// Durations of one measured operation, in counter ticks. Each update is one indivisible
/// step under the record's lock; Read() returns a consistent copy.
class TStats : public TObject {
 public:
  struct Values {
    std::int64_t Total = 0;
    std::int64_t Last = 0;
    std::int64_t Min = std::numeric_limits<std::int64_t>::max();
    std::int64_t Max = 0;
    std::int32_t Count = 0;
  };

  /// Counter value at the start of a timing in progress; the update routines ignore it.
  std::atomic<std::int64_t> Start{0};
  /// A counter the callers increment themselves; the update routines ignore it.
  std::atomic<std::int32_t> Fetches{0};

  /// A consistent copy of the record.
  Values Read() const;
  /// Records one duration (Last, Count, Total, Max, Min).
  void Record(std::int64_t ticks);
  /// Adds a duration to Total alone: more time for a call already counted.
  void AddTime(std::int64_t ticks);

 private:
  mutable std::mutex lock_;
  Values values_;
};

/// Process-wide switches and records; a null record means "not timed".
inline std::atomic<bool> StatsEnabled{true};
inline std::atomic<bool> CursorStatsEnabled{true};
inline std::atomic<TStats*> FileStats{nullptr};
inline std::atomic<TStats*> GZipStats{nullptr};
inline std::atomic<TStats*> CursorStats{nullptr};

/// Records the time elapsed since counter value `start`.
void UpdateStats(TStats& stats, std::int64_t start);
/// Records a duration the caller measured.
void UpdateStatsValue(TStats& stats, std::int64_t ticks);
/// Adds the time elapsed since counter value `start` to the record's Total without counting a call.
void AddStatsTime(TStats& stats, std::int64_t start);
/// Records the time elapsed since `startTicks`, a NowTicks value taken when the operation began.
void UpdateStatsTime(TStats& stats, std::int64_t startTicks);

/// `ticks` / `divisor` in milliseconds: whole milliseconds, or "0.xyz" below one; empty for 0.
std::string GetAverageTime(std::int32_t divisor, std::int64_t ticks);
/// `ticks` as whole days and a blank (when any), then "hh:nn:ss" (when at least one second).
std::string GetCPUTime(std::int64_t ticks);
/// Writes the record as child elements "CPUTime", "RequestCount" (when counted), "LastCPUTime",
/// "MinCPU", "MaxCPU" and "AverageTime" of a new element `name` under the cursor's node (of the
/// cursor's node itself when `name` is empty); returns the node written to.
Ref<IXMLCursor> StatsToXML(const Ref<IXMLCursor>& cursor, const std::string& name, const TStats& stats, bool asAverage);
/// The number of processors the system reports.
std::int32_t GetProcessorCount() noexcept;
/// Divisor of the default processor-affinity mask of the dispatch threads: 0 until the host sets
/// it; whoever uses it needs it to be at least 1.
inline std::atomic<std::int32_t> AffinityDivisor{0};

}  // namespace voxa
