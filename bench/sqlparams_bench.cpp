// Growth of the named-parameter preprocessing (PreprocessSQL with its duplicate check) over
// statements of 100, 1,000 and 10,000 distinct parameters: the time per parameter at the larger
// sizes beside the smallest. Prints the table rows (goal: within 1.5 of the smallest size).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/SideBySide.h"
#include "dac/SqlParams.h"
#include "foundation/WideStrings.h"

namespace {

using voxa::bench::Measure;

// An INSERT of `count` values, each its own ":name", as a generated form would send it.
std::string Statement(int count) {
  std::string sql = "INSERT INTO wide_rows VALUES (";
  for (int i = 0; i < count; ++i) sql += (i ? ", :Field" : ":Field") + std::to_string(i);
  return sql + ")";
}

std::string Side(int count) { return "preprocess " + std::to_string(count); }

void BM_PreprocessSQL(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string sql = Statement(count);
  Measure(state, Side(count).c_str(), static_cast<std::int64_t>(sql.size()), [&] {
    voxa::TWideStrings params;
    benchmark::DoNotOptimize(voxa::PreprocessSQL(sql, params, true));
    if (params.GetCount() != count) state.SkipWithError("parameters lost");
  });
}

BENCHMARK(BM_PreprocessSQL)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& seconds = voxa::bench::SecondsPerRun();
  const auto perItem = [&](int count) { return seconds.at(Side(count)) / count; };
  if (seconds.count(Side(100)) == 0) return 0;
  for (int count : {1000, 10000})
    if (seconds.count(Side(count)))
      voxa::bench::PrintRow("PreprocessSQL with duplicate check, " + std::to_string(count) + " parameters (time per parameter)",
                            "the same at 100 parameters", perItem(count), perItem(100), "s/item", 1.5);
  return 0;
}
