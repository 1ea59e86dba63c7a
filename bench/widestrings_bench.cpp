// TWideStrings beside a plain std::vector<std::string> doing the same work: Add, IndexOf
// (beside a linear ASCII case-insensitive search), GetCommaText and SetCommaText, on 10^4
// and 10^5 items. After the run the ratio of each pair (list time / vector time) is printed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WideStrings.h"

namespace {

using voxa::TWideStrings;

std::vector<std::string> MakeItems(std::size_t n) {
  std::vector<std::string> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    items.push_back((i % 3 == 0 ? "Customer_" : (i % 3 == 1 ? "vehicle-" : "Invoice ")) + std::to_string(i * 7919 % n));
  return items;
}

// --- the plain vector's versions of the same work ---

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int VectorIndexOf(const std::vector<std::string>& items, std::string_view s) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (EqualsIgnoreCase(items[i], s)) return static_cast<int>(i);
  return -1;
}

std::string VectorCommaText(const std::vector<std::string>& items) {
  std::string out;
  out.reserve(items.size() * 16);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& s = items[i];
    bool quote = false;
    for (char c : s)
      if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',') quote = true;
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      out += c;
      if (c == '"') out += '"';
    }
    out += '"';
  }
  return out;
}

std::vector<std::string> VectorSetCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t p = 0;
  while (p < text.size()) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < text.size() && text[p] != ',') ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    if (p < text.size() && text[p] == ',') ++p;
  }
  return items;
}

// --- benchmarks ---

void BM_List_Add(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TWideStrings list;
    for (const auto& s : items) list.Add(s);
    benchmark::DoNotOptimize(list.GetCount());
  }
}

void BM_Vector_Add(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::string> list;
    for (const auto& s : items) list.push_back(s);
    benchmark::DoNotOptimize(list.size());
  }
}

// Looks up the last item in upper case: a full scan with a case-insensitive match at the end.
void BM_List_IndexOf(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  TWideStrings list;
  for (const auto& s : items) list.Add(s);
  const std::string key = voxa::WideUpperCase(items.back());
  for (auto _ : state) benchmark::DoNotOptimize(list.IndexOf(key));
}

void BM_Vector_IndexOf(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  const std::string key = voxa::WideUpperCase(items.back());
  for (auto _ : state) benchmark::DoNotOptimize(VectorIndexOf(items, key));
}

void BM_List_GetCommaText(benchmark::State& state) {
  TWideStrings list;
  for (const auto& s : MakeItems(static_cast<std::size_t>(state.range(0)))) list.Add(s);
  for (auto _ : state) benchmark::DoNotOptimize(list.GetCommaText());
}

void BM_Vector_GetCommaText(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(VectorCommaText(items));
}

void BM_List_SetCommaText(benchmark::State& state) {
  const std::string text = VectorCommaText(MakeItems(static_cast<std::size_t>(state.range(0))));
  TWideStrings list;
  for (auto _ : state) {
    list.SetCommaText(text);
    benchmark::DoNotOptimize(list.GetCount());
  }
}

void BM_Vector_SetCommaText(benchmark::State& state) {
  const std::string text = VectorCommaText(MakeItems(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(VectorSetCommaText(text).size());
}

BENCHMARK(BM_List_Add)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector_Add)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List_IndexOf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector_IndexOf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List_GetCommaText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector_GetCommaText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List_SetCommaText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vector_SetCommaText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

/// Console output as usual, plus the time of every run kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the mean, reported after the single runs, is the one kept.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
  }

  void PrintRatios() const {
    std::printf("\nratio TWideStrings / std::vector (time; below 1 is faster)\n");
    for (const auto& [name, time] : times_) {
      if (name.rfind("BM_List_", 0) != 0) continue;
      const auto peer = times_.find("BM_Vector_" + name.substr(8));
      if (peer == times_.end() || peer->second <= 0) continue;
      std::printf("  %-28s %6.2f\n", name.substr(8).c_str(), time / peer->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the heap: otherwise whichever side runs first decides, through
  // glibc's adaptive mmap threshold, whether the other pays page faults on every iteration.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
