// Request context set and get by name beside std::unordered_map with case-folded keys, at 10,
// 100 and 10,000 entries; the growth of the time per entry at 100,000 and 1,000,000; and the
// peak memory of 1,000,000 entries. Ends with the table rows of bench/SideBySide.h.
#include <benchmark/benchmark.h>

#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "bench/SideBySide.h"
#include "foundation/XMLContext.h"

namespace {

using namespace voxa;
using bench::Clock;
using bench::Measure;

// Both containers do the same two jobs, filling a fresh container with n names and finding n names
// in a filled one, and Measure keeps their seconds under names made by Side. After the benchmarks
// have run, PrintRows makes the same names again to find the figures, so Side ties the two halves
// together. Memory goes another way: the program starts itself again, and the new process runs one
// work out of bench::MemoryWorks, which must be filled by then.
constexpr double kGoal = 1.2;
constexpr double kGrowthGoal = 1.5;
constexpr double kMemoryGoal = 1.5;
// Keep the sizes ascending, since PrintGrowthRows takes the last as its base. These vectors must
// also stay above the BENCHMARK lines, which call Sizes while the file's globals are still being
// initialised in order.
const std::vector<int> kSizes = {10, 100, 10000};
const std::vector<int> kGrowthSizes = {100000, 1000000};
constexpr int kMemoryEntries = 1000000;

std::string Name(int i) { return "Request.Param_" + std::to_string(i); }

std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; ++i) names.push_back(Name(i));
  return names;
}

// Only ASCII letters change, by 32 ('a' 97 becomes 'A' 65), and other bytes stay:
// "Request.Param_7" gives "REQUEST.PARAM_7".
std::string Fold(const std::string& s) {
  std::string k = s;
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

// The same names as the callers' code often spells them: another letter case.
std::vector<std::string> Upper(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& s : names) out.push_back(Fold(s));
  return out;
}

// Side("map", "get", 100) gives "map get 100".
std::string Side(const char* side, const char* op, std::int64_t n) { return std::string(side) + " " + op + " " + std::to_string(n); }

void ContextSet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  // The string made by Side lives until Measure returns, so its c_str stays valid for the whole
  // measurement. A new context per run makes each SetValue add an entry rather than replace one.
  Measure(state, Side("context", "set", state.range(0)).c_str(), 0, [&] {
    Ref<IXMLContext3> context = MakeRef<TXMLContext>();
    for (const std::string& n : names) context->SetValue(n, "value");
    benchmark::DoNotOptimize(context.get());
  }, Clock::ThreadCpu);
}

void MapSet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  Measure(state, Side("map", "set", state.range(0)).c_str(), 0, [&] {
    std::unordered_map<std::string, std::string> map;
    // Folding is timed on purpose: it is the price of a map that ignores case.
    for (const std::string& n : names) map[Fold(n)] = "value";
    benchmark::DoNotOptimize(map.size());
  }, Clock::ThreadCpu);
}

void ContextGet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  // The lookups differ from the stored names in case, so the context has to match across case.
  // They are built before the timing starts.
  const auto lookups = Upper(names);
  Ref<IXMLContext3> context = MakeRef<TXMLContext>();
  for (const std::string& n : names) context->SetValue(n, "value");
  Measure(state, Side("context", "get", state.range(0)).c_str(), 0, [&] {
    for (const std::string& n : lookups) benchmark::DoNotOptimize(context->GetValue(n));
  }, Clock::ThreadCpu);
}

void MapGet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  const auto lookups = Upper(names);
  std::unordered_map<std::string, std::string> map;
  for (const std::string& n : names) map[Fold(n)] = "value";
  Measure(state, Side("map", "get", state.range(0)).c_str(), 0, [&] {
    for (const std::string& n : lookups) {
      auto it = map.find(Fold(n));
      // The conditional yields a std::string by value, so a hit pays for a copy of the stored
      // text.
      benchmark::DoNotOptimize(it != map.end() ? it->second : std::string());
    }
  }, Clock::ThreadCpu);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
  for (int n : kGrowthSizes) b->Arg(n);
}

BENCHMARK(ContextSet)->Apply(Sizes);
BENCHMARK(MapSet)->Apply(Sizes);
BENCHMARK(ContextGet)->Apply(Sizes);
BENCHMARK(MapGet)->Apply(Sizes);

void RegisterMemoryWorks() {
  bench::MemoryWorks()["context"] = [] {
    Ref<IXMLContext3> context = MakeRef<TXMLContext>();
    // The names are made one at a time; a vector from Names would add its own memory to the peak.
    for (int i = 0; i < kMemoryEntries; ++i) context->SetValue(Name(i), "value");
    benchmark::DoNotOptimize(context.get());
  };
  bench::MemoryWorks()["map"] = [] {
    std::unordered_map<std::string, std::string> map;
    for (int i = 0; i < kMemoryEntries; ++i) map[Fold(Name(i))] = "value";
    benchmark::DoNotOptimize(map.size());
  };
}


// The time per entry at each growth size against the largest of the compared sizes; the
// floor's own growth is shown beside it, without a goal.
void PrintGrowthRows(const char* op) {
  const auto& seconds = bench::SecondsPerRun();
  const int base = kSizes.back();
  for (const auto& [side, label, goal] : {std::tuple{"context", "TXMLContext", kGrowthGoal},
                                          std::tuple{"map", "std::unordered_map, folded keys,", bench::kNoGoal}}) {
    // A benchmark filter may have left this size out; the check in the loop then skips the row.
    const auto small = seconds.find(Side(side, op, base));
    for (int n : kGrowthSizes) {
      const auto large = seconds.find(Side(side, op, n));
      if (small == seconds.end() || large == seconds.end()) continue;
      // Seconds per run become seconds per entry. If 10,000 entries take 0.001 s and 1,000,000
      // take 0.2 s, the figures are 1e-7 and 2e-7, and the ratio of 2 misses the goal of 1.5.
      bench::PrintRow(std::string(label) + " " + op + ", time per entry at " + bench::Thousands(n), "at " + bench::Thousands(base),
                      large->second / n, small->second / base, "s/item", goal);
    }
  }
}

void PrintRows() {
  for (const char* op : {"set", "get"}) {
    for (int n : kSizes)
      bench::PrintRow("TXMLContext " + std::string(op) + ", " + bench::Thousands(n) + " entries", "std::unordered_map, folded keys",
                      Side("context", op, n), Side("map", op, n), kGoal);
    PrintGrowthRows(op);
  }
  // This row needs no benchmark to have run: it starts up to six processes for each of the two
  // works.
  bench::PrintMemoryRow("TXMLContext, peak memory of " + bench::Thousands(kMemoryEntries) + " entries",
                        "std::unordered_map, folded keys", "context", "map", kMemoryGoal);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMemoryWorks();
  // This must come before the argument check below, which would reject "--peak-memory=" as unknown
  // and end the child with 1. The child exits in here, so its output is just the work's figure.
  bench::RunMemoryWorkIfAsked(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRows();
  return 0;
}
