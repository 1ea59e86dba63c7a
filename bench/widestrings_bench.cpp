// TWideStrings beside a plain std::vector<std::string> doing the same work: Add, IndexOf
// (beside a linear search with the same comparison, and with a plain ASCII one), GetCommaText
// and SetCommaText (beside a hand-written split), on 10,000 and 100,000 items; the growth of
// the time per item at 1,000,000; the peak memory of 1,000,000 items. Ends with the table rows
// of bench/SideBySide.h.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bench/SideBySide.h"
#include "foundation/WideStrings.h"
#include "platform/Unicode.h"

namespace {

using voxa::TWideStrings;
using voxa::bench::Clock;

// Runs the same work on the tested list and on a vector, over identical generated strings, and
// compares the two by name. MakeItems makes the input, each BM_ function hands its body to
// Measure, and Side forms the name, such as "list add 10000", that PrintRows must form again in
// the same way to find the time. Memory takes a separate path: RegisterMemoryWorks puts one body
// per side into a shared map, and main fills that map before it calls RunMemoryWorkIfAsked.
// PrintRows comes last because it reads what the benchmark runs have recorded.
constexpr double kGoal = 1.2;
constexpr double kGrowthGoal = 1.5;
constexpr double kMemoryGoal = 1.5;
// Must stay above the BENCHMARK lines: they call Sizes during static initialization, which follows
// definition order within a file, so a vector defined below them would be read before it is
// constructed.
const std::vector<int> kSizes = {10000, 100000};
constexpr int kGrowthSize = 1000000;
constexpr int kMemoryItems = 1000000;

// The prefix follows i % 3 and the number is i * 7919 % n, so i = 4 with n = 10,000 gives
// "vehicle-1676". 7919 shares no factor with the powers of ten used as n, so the numbers are a
// permutation of 0 to n - 1 and no item repeats. The product needs std::size_t: at a million items
// it reaches about 7.9 billion, past a 32-bit int.
std::string MakeItem(std::size_t i, std::size_t n) {
  return (i % 3 == 0 ? "Customer_" : (i % 3 == 1 ? "vehicle-" : "Invoice ")) + std::to_string(i * 7919 % n);
}

std::vector<std::string> MakeItems(std::size_t n) {
  std::vector<std::string> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) items.push_back(MakeItem(i, n));
  return items;
}

// --- the plain vector's versions of the same work ---

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Items of another length are rejected before a character is read, which makes this scan cheap
  // on mixed lengths. Only A to Z are folded below; other bytes must be equal as they stand.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int VectorIndexOfAscii(const std::vector<std::string>& items, std::string_view s) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (EqualsIgnoreCase(items[i], s)) return static_cast<int>(i);
  return -1;
}

// The list's own comparison: the locale's collation, ignoring case.
int VectorIndexOf(const std::vector<std::string>& items, std::string_view s) {
  // Built once per lookup and reused for every item, so the cost of preparing the key is not
  // multiplied by the item count.
  const voxa::UnicodeMatcher matcher(s, true);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (matcher.Matches(items[i])) return static_cast<int>(i);
  return -1;
}

std::string VectorCommaText(const std::vector<std::string>& items) {
  std::string out;
  // Enough for the generated items even at 1,000,000: with six digits, the three prefixes take at
  // most 16, 15 and 17 bytes including comma and quotes, which averages 16, so the string does not
  // have to grow.
  out.reserve(items.size() * 16);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& s = items[i];
    bool quote = false;
    // The cast matters where char is signed: a UTF-8 byte above 127 would be negative there, pass
    // the <= 32 test and force quotes. Of the generated items only those starting with "Invoice "
    // are quoted, for their space.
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

// Splits at commas and undoes the quoting of VectorCommaText: a,"b ""c""" gives a and b "c".
// Spaces outside quotes belong to the item, an unclosed quote runs to the end of the text, and a
// comma at the very end adds no further item.
std::vector<std::string> VectorSetCommaText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t p = 0;
  while (p < text.size()) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          // A doubled quote stands for one quote inside the item. The bounds check comes first, so
          // a quote in the last position counts as the closing one.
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
    // Stepping over the comma is also what moves p past an empty item: in ",a" the first item
    // starts on the comma and takes no characters, so without this step the loop would never
    // advance.
    if (p < text.size() && text[p] == ',') ++p;
  }
  return items;
}

// --- benchmarks ---

std::string Side(const char* side, const char* op, std::int64_t n) { return std::string(side) + " " + op + " " + std::to_string(n); }

template <class Body>
void Measure(benchmark::State& state, const char* side, const char* op, Body body) {
  // state.range(0) is the item count set by Sizes and becomes the end of the name. The temporary
  // string lives until this call returns, so its c_str() stays valid throughout.
  voxa::bench::Measure(state, Side(side, op, state.range(0)).c_str(), 0, body, Clock::ThreadCpu);
}

void BM_List_Add(benchmark::State& state) {
  // Made outside the measured body, so generating the strings is not charged to Add. The list
  // itself is built and destroyed inside the body on every run.
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  Measure(state, "list", "add", [&] {
    TWideStrings list;
    for (const auto& s : items) list.Add(s);
    benchmark::DoNotOptimize(list.GetCount());
  });
}

void BM_Vector_Add(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  Measure(state, "vector", "add", [&] {
    // No reserve, so the vector pays for its growth just as the list does when it is filled one
    // Add at a time.
    std::vector<std::string> list;
    for (const auto& s : items) list.push_back(s);
    benchmark::DoNotOptimize(list.size());
  });
}

// Looks up the last item in upper case: a full scan with a case-insensitive match at the end.
void BM_List_IndexOf(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  TWideStrings list;
  for (const auto& s : items) list.Add(s);
  // At 10,000 items the last one is "Customer_2081" and the key "CUSTOMER_2081". As no item
  // repeats, the scan cannot stop earlier.
  const std::string key = voxa::WideUpperCase(items.back());
  Measure(state, "list", "indexof", [&] { benchmark::DoNotOptimize(list.IndexOf(key)); });
}

void BM_Vector_IndexOf(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  const std::string key = voxa::WideUpperCase(items.back());
  Measure(state, "vector", "indexof", [&] { benchmark::DoNotOptimize(VectorIndexOf(items, key)); });
}

void BM_Vector_IndexOfAscii(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  const std::string key = voxa::WideUpperCase(items.back());
  // The extra word in the name keeps this time apart from the collation search; PrintRows reads it
  // for a second IndexOf row that carries no goal.
  Measure(state, "vector", "indexof ascii", [&] { benchmark::DoNotOptimize(VectorIndexOfAscii(items, key)); });
}

void BM_List_GetCommaText(benchmark::State& state) {
  TWideStrings list;
  // The vector returned by MakeItems is kept alive for the whole loop by the range-for itself.
  for (const auto& s : MakeItems(static_cast<std::size_t>(state.range(0)))) list.Add(s);
  Measure(state, "list", "getcommatext", [&] { benchmark::DoNotOptimize(list.GetCommaText()); });
}

void BM_Vector_GetCommaText(benchmark::State& state) {
  const auto items = MakeItems(static_cast<std::size_t>(state.range(0)));
  Measure(state, "vector", "getcommatext", [&] { benchmark::DoNotOptimize(VectorCommaText(items)); });
}

void BM_List_SetCommaText(benchmark::State& state) {
  // Both sides split this same text, written by VectorCommaText, so neither depends on the other's
  // quoting.
  const std::string text = VectorCommaText(MakeItems(static_cast<std::size_t>(state.range(0))));
  // Lives across runs: from the second run on, SetCommaText meets a list that still holds the
  // previous result, while the vector side returns a new vector each time.
  TWideStrings list;
  Measure(state, "list", "setcommatext", [&] {
    list.SetCommaText(text);
    benchmark::DoNotOptimize(list.GetCount());
  });
}

void BM_Vector_SetCommaText(benchmark::State& state) {
  const std::string text = VectorCommaText(MakeItems(static_cast<std::size_t>(state.range(0))));
  Measure(state, "vector", "setcommatext", [&] { benchmark::DoNotOptimize(VectorSetCommaText(text).size()); });
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int n : kSizes) b->Arg(n);
  // The growth size is kept out of kSizes, so it gets only the time per item row and no
  // side-by-side row.
  b->Arg(kGrowthSize);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_List_Add)->Apply(Sizes);
BENCHMARK(BM_Vector_Add)->Apply(Sizes);
BENCHMARK(BM_List_IndexOf)->Apply(Sizes);
BENCHMARK(BM_Vector_IndexOf)->Apply(Sizes);
BENCHMARK(BM_Vector_IndexOfAscii)->Apply(Sizes);
BENCHMARK(BM_List_GetCommaText)->Apply(Sizes);
BENCHMARK(BM_Vector_GetCommaText)->Apply(Sizes);
BENCHMARK(BM_List_SetCommaText)->Apply(Sizes);
BENCHMARK(BM_Vector_SetCommaText)->Apply(Sizes);

void RegisterMemoryWorks() {
  voxa::bench::MemoryWorks()["list"] = [] {
    TWideStrings list;
    // Each item is made on the fly, since a prepared input vector would add its own memory to the
    // peak of both sides.
    for (int i = 0; i < kMemoryItems; ++i) list.Add(MakeItem(static_cast<std::size_t>(i), kMemoryItems));
    benchmark::DoNotOptimize(list.GetCount());
  };
  voxa::bench::MemoryWorks()["vector"] = [] {
    std::vector<std::string> list;
    for (int i = 0; i < kMemoryItems; ++i) list.push_back(MakeItem(static_cast<std::size_t>(i), kMemoryItems));
    benchmark::DoNotOptimize(list.size());
  };
}


void PrintRows() {
  using voxa::bench::PrintRow;
  const auto& seconds = voxa::bench::SecondsPerRun();
  const std::tuple<const char*, const char*, const char*> works[] = {
      {"add", "Add", "std::vector<std::string> push_back"},
      {"indexof", "IndexOf", "std::vector<std::string>, the same comparison"},
      {"getcommatext", "GetCommaText", "std::vector<std::string>, hand-written join"},
      {"setcommatext", "SetCommaText", "hand-written split into a std::vector"},
  };
  for (const auto& [op, label, floor] : works) {
    for (int n : kSizes) {
      const std::string work = std::string("TWideStrings ") + label + ", " + voxa::bench::Thousands(n) + " items";
      PrintRow(work, floor, Side("list", op, n), Side("vector", op, n), kGoal);
      if (std::string_view(op) == "indexof")
        PrintRow(work, "std::vector<std::string>, plain ASCII comparison", Side("list", op, n),
                 Side("vector", "indexof ascii", n), voxa::bench::kNoGoal);
    }
    const int base = kSizes.front();
    // Either time can be missing, for instance when a filter left that benchmark out, and then the
    // row is dropped. Dividing by the item count makes linear work come out near 1: 100 us at
    // 10,000 is 10 ns per item, 15 ms at 1,000,000 is 15 ns, a ratio of 1.5.
    const auto small = seconds.find(Side("list", op, base)), large = seconds.find(Side("list", op, kGrowthSize));
    if (small != seconds.end() && large != seconds.end())
      PrintRow(std::string("TWideStrings ") + label + ", time per item at " + voxa::bench::Thousands(kGrowthSize), "at " + voxa::bench::Thousands(base),
               large->second / kGrowthSize, small->second / base, "s/item", kGrowthGoal);
  }
  voxa::bench::PrintMemoryRow("TWideStrings, peak memory of " + voxa::bench::Thousands(kMemoryItems) + " items",
                              "std::vector<std::string>", "list", "vector", kMemoryGoal);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMemoryWorks();
  // Needs the works registered above, and sees the arguments before benchmark::Initialize removes
  // the flags it knows. It also precedes the mallopt calls, so a memory work runs under the
  // default malloc settings.
  voxa::bench::RunMemoryWorkIfAsked(argc, argv);
  // Keep freed memory in the heap: otherwise whichever side runs first decides, through
  // glibc's adaptive mmap threshold, whether the other pays page faults on every iteration.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  // Free memory at the top of the heap is returned to the system only above 1 GiB, so pages freed
  // by one iteration stay mapped for the next.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRows();
  return 0;
}
