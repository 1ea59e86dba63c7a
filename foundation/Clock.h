// The clock base and the performance counter: the time stamps of the trace log, the statistics
// and the unique file names all derive from them. They sit below the trace log and trace nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"

namespace voxa {

/// Clock base set once by the host before anything else runs (ProcessSetup). CounterFrequency 0
/// means "no clock base": the routines that divide by it fail, the trace log writes nothing.
inline std::atomic<std::int64_t> CounterFrequency{0};
inline std::atomic<std::int64_t> StartCounter{0};
inline std::atomic<TDateTime> StartTime{0.0};

/// Replaces the counter's clock while set (tests use it to control elapsed time); null: CLOCK_MONOTONIC.
inline std::atomic<std::int64_t (*)() noexcept> PerformanceCounterSource{nullptr};
/// The high-resolution counter (CLOCK_MONOTONIC in units of 1 / CounterFrequency s).
std::int64_t GetPerformanceCounter() noexcept;
/// Current counter minus `start`.
std::int64_t PerfCounterElapsed(std::int64_t start) noexcept;
/// PerfCounterElapsed in seconds.
double PerfCounterSeconds(std::int64_t start) noexcept;
/// The current local date and time in ticks since 1899-12-30 00:00, from the clock base.
std::int64_t NowTicks() noexcept;
/// `seconds` as "hh:nn:ss mmm.uuu" (hours not wrapped at 24, each part truncated): elapsed times
/// and the trace log's time of day.
std::string FormatElapsed(double seconds);

}  // namespace voxa
