// Request context set/get by name beside std::unordered_map with case-folded keys, for 10,
// 100 and 10,000 entries. Prints the time ratio (context / map) for each case at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/XMLContext.h"

namespace {

using namespace voxa;

std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; ++i) names.push_back("Request.Param_" + std::to_string(i));
  return names;
}

// The same names as the callers' code often spells them: another letter case.
std::vector<std::string> Upper(const std::vector<std::string>& names) {
  std::vector<std::string> out = names;
  for (std::string& s : out)
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string Fold(const std::string& s) {
  std::string k = s;
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return k;
}

void ContextSet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Ref<IXMLContext3> context = MakeRef<TXMLContext>();
    for (const std::string& n : names) context->SetValue(n, "value");
    benchmark::DoNotOptimize(context.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MapSet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    for (const std::string& n : names) map[Fold(n)] = "value";
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ContextGet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  const auto lookups = Upper(names);
  Ref<IXMLContext3> context = MakeRef<TXMLContext>();
  for (const std::string& n : names) context->SetValue(n, "value");
  for (auto _ : state)
    for (const std::string& n : lookups) benchmark::DoNotOptimize(context->GetValue(n));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void MapGet(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  const auto lookups = Upper(names);
  std::unordered_map<std::string, std::string> map;
  for (const std::string& n : names) map[Fold(n)] = "value";
  for (auto _ : state) {
    for (const std::string& n : lookups) {
      auto it = map.find(Fold(n));
      benchmark::DoNotOptimize(it != map.end() ? it->second : std::string());
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(ContextSet)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(MapSet)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(ContextGet)->Arg(10)->Arg(100)->Arg(10000);
BENCHMARK(MapGet)->Arg(10)->Arg(100)->Arg(10000);

// Keeps each run's time per iteration so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median stands for the case.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      times_[r.run_name.str()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nratio TXMLContext / unordered_map (time per iteration; above 1 = context slower)\n");
    for (const char* op : {"Set", "Get"}) {
      for (const char* n : {"10", "100", "10000"}) {
        const auto c = times_.find(std::string("Context") + op + "/" + n);
        const auto m = times_.find(std::string("Map") + op + "/" + n);
        if (c == times_.end() || m == times_.end() || m->second == 0) continue;
        std::printf("%s %6s entries: %.2f\n", op, n, c->second / m->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
