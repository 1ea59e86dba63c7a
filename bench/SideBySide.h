// Helpers of the side-by-side benchmarks: the seconds one run of each named side took, and
// the ratio of two sides printed after the benchmarks have run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace voxa::bench {

/// Seconds per run of each measured side, by name.
inline std::map<std::string, double>& SecondsPerRun() {
  static std::map<std::string, double> seconds;
  return seconds;
}

/// Runs `body` for every iteration of `state`, records the side's seconds per run under `name`
/// and reports `bytesPerRun` bytes processed per run.
template <class Body>
void Measure(benchmark::State& state, const char* name, std::int64_t bytesPerRun, Body body) {
  const auto start = std::chrono::steady_clock::now();
  std::int64_t runs = 0;
  for (auto _ : state) {
    body();
    ++runs;
  }
  if (runs == 0) return;
  SecondsPerRun()[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  state.SetBytesProcessed(runs * bytesPerRun);
}

/// Prints "ratio LABEL: ours / peer" when both sides were measured.
inline void PrintRatio(const char* label, const std::string& ours, const std::string& peer) {
  auto& seconds = SecondsPerRun();
  if (seconds.count(ours) && seconds.count(peer)) std::printf("ratio %s: %.3f\n", label, seconds[ours] / seconds[peer]);
}

}  // namespace voxa::bench
