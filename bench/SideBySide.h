// Helpers of the side-by-side benchmarks: the seconds one run of each named side took (the
// median over repetitions), the ratio of two sides, and the rows of the table that
// scripts/run-bench gathers from every benchmark program's output.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace voxa::bench {

/// Seconds per run of each measured side, by name (the median of its samples).
inline std::map<std::string, double>& SecondsPerRun() {
  static std::map<std::string, double> seconds;
  return seconds;
}

/// Every sample of seconds per run taken of each side, one per repetition, by name.
inline std::map<std::string, std::vector<double>>& SecondsSamples() {
  static std::map<std::string, std::vector<double>> samples;
  return samples;
}

/// The median of `values` (the mean of the middle two when their number is even); 0 when empty.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

/// Adds a sample of seconds per run to side `name` and makes its median the side's figure.
inline void RecordSeconds(const std::string& name, double seconds) {
  auto& samples = SecondsSamples()[name];
  samples.push_back(seconds);
  SecondsPerRun()[name] = Median(samples);
}

/// What Measure times: the wall clock (work that waits for other processes: servers, files,
/// programs) or the CPU time of the measuring thread (work done in this thread alone, where a
/// busy machine should not count).
enum class Clock { Wall, ThreadCpu };

/// The current reading of `clock` in seconds.
inline double Now(Clock clock) {
  if (clock == Clock::Wall)
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// Runs `body` for every iteration of `state`, records the side's seconds per run under `name`
/// and reports `bytesPerRun` bytes processed per run.
template <class Body>
void Measure(benchmark::State& state, const char* name, std::int64_t bytesPerRun, Body body, Clock clock = Clock::Wall) {
  const double start = Now(clock);
  std::int64_t runs = 0;
  for (auto _ : state) {
    body();
    ++runs;
  }
  if (runs == 0) return;
  RecordSeconds(name, (Now(clock) - start) / runs);
  state.SetBytesProcessed(runs * bytesPerRun);
}

/// n with its thousands set apart by commas, for the names of rows ("1,000,000").
inline std::string Thousands(long long n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-') out += ',';
    out += digits[i];
  }
  return out;
}

/// The goal of a row that has none: the table shows its ratio and marks nothing.
inline constexpr double kNoGoal = 0;

/// Prints one row of the benchmark table, a line of eight tab-separated fields:
///
///   table-row  WORK  FLOOR  OURS  FLOOR_VALUE  UNIT  RATIO  GOAL
///
/// WORK names what was measured and FLOOR what it was measured against (free text without
/// tabs or line breaks). OURS and FLOOR_VALUE are figures in UNIT where lower is better:
/// "s" (seconds per run), "s/item", "B" (bytes) or any other word. RATIO is OURS / FLOOR_VALUE.
/// GOAL is the highest ratio that meets the goal, or "-" for a row without one.
/// A growth row is the same line with the largest size as OURS and the smallest as FLOOR.
inline void PrintRow(std::string_view work, std::string_view floor, double ours, double floorValue, std::string_view unit,
                     double goal) {
  const auto clean = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
  };
  const double ratio = floorValue > 0 ? ours / floorValue : NAN;
  char goalText[32] = "-";
  if (goal > 0) std::snprintf(goalText, sizeof goalText, "%.2f", goal);
  std::printf("table-row\t%s\t%s\t%.6g\t%.6g\t%s\t%.3f\t%s\n", clean(work).c_str(), clean(floor).c_str(), ours, floorValue,
              clean(unit).c_str(), ratio, goalText);
  std::fflush(stdout);
}

/// Prints the row of two sides measured through `Measure` (seconds per run), when both ran.
inline void PrintRow(std::string_view work, std::string_view floor, const std::string& ours, const std::string& peer,
                     double goal) {
  const auto& seconds = SecondsPerRun();
  const auto a = seconds.find(ours), b = seconds.find(peer);
  if (a != seconds.end() && b != seconds.end()) PrintRow(work, floor, a->second, b->second, "s", goal);
}

/// Prints "ratio LABEL: ours / peer" and its table row without a goal, when both sides were measured.
inline void PrintRatio(const char* label, const std::string& ours, const std::string& peer) {
  auto& seconds = SecondsPerRun();
  if (!seconds.count(ours) || !seconds.count(peer)) return;
  std::printf("ratio %s: %.3f\n", label, seconds[ours] / seconds[peer]);
  PrintRow(label, peer, ours, peer, kNoGoal);
}

/// Works whose peak resident memory the program can measure, by name (see PeakResidentBytes).
inline std::map<std::string, std::function<void()>>& MemoryWorks() {
  static std::map<std::string, std::function<void()>> works;
  return works;
}

/// The peak resident KiB of this process's memory since it started its program (VmHWM: a
/// spawning parent's own peak, which the kernel's maxrss counts in, stays out of it).
inline long PeakResidentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

/// Call first in main: with the argument "--peak-memory=NAME" the program runs only the work
/// NAME (nothing for an empty NAME), prints its peak resident KiB and exits.
inline void RunMemoryWorkIfAsked(int argc, char** argv) {
  constexpr std::string_view flag = "--peak-memory=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, flag.size()) != flag) continue;
    const auto work = MemoryWorks().find(std::string(arg.substr(flag.size())));
    if (work != MemoryWorks().end()) work->second();
    std::printf("%ld\n", PeakResidentKiB());
    std::exit(0);
  }
}

/// Peak resident bytes of one run of work `name` in a new process of this program, less the
/// peak of a run that does nothing; the median of three such runs. 0 when a run fails.
inline double PeakResidentBytes(const std::string& name) {
  const auto peakKiB = [](const std::string& work) -> double {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = "/proc/self/exe", arg = "--peak-memory=" + work;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text.c_str(), nullptr);
  };
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const double base = peakKiB(""), peak = peakKiB(name);
    if (base <= 0 || peak <= 0) {
      std::fprintf(stderr, "peak memory of %s: a run failed\n", name.c_str());
      return 0;
    }
    runs.push_back((peak - base) * 1024);
  }
  return Median(runs);
}

/// Prints the row of the peak memory of two works registered in MemoryWorks.
inline void PrintMemoryRow(std::string_view work, std::string_view floor, const std::string& ours, const std::string& peer,
                           double goal) {
  PrintRow(work, floor, PeakResidentBytes(ours), PeakResidentBytes(peer), "B", goal);
}

}  // namespace voxa::bench
