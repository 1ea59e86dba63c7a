// Gzip of 16 MiB of text: our framing (GZipCompressStream, and GZOpenStream/GZRead over a memory
// callback) beside the gzip program on the same data at the same level (its time includes
// starting the process and reading the file from the page cache). Prints the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "foundation/GZip.h"
#include "platform/rtl/Streams.h"

namespace {

using voxa::bench::Measure;
using voxa::bench::PrintRatio;

constexpr std::size_t kSize = 16u << 20;

// Invoice-like lines with varying numbers: compresses about as well as real responses.
const std::string& Text() {
  static const std::string text = [] {
    static const char* words[] = {"invoice", "credit", "note", "vehicle", "customer", "workshop", "total", "<Row>",
                                  "</Row>",  "VAT",    "EUR",  "Garage",  "Sud",      "brake",    "oil",   "\r\n"};
    std::string s;
    s.reserve(kSize + 64);
    std::uint32_t x = 12345;
    while (s.size() < kSize) {
      x = x * 1103515245u + 12345u;
      s += words[(x >> 16) % 16];
      s += ' ';
      if ((x & 7) == 0) s += std::to_string(x % 100000);
    }
    s.resize(kSize);
    return s;
  }();
  return text;
}

std::string Compressed() {
  voxa::TStringStream source(Text());
  voxa::TMemoryStream dest;
  voxa::GZipCompressStream(source, dest, '6');
  return std::string(static_cast<const char*>(dest.Memory()), static_cast<std::size_t>(dest.Size()));
}

std::string TempFile(const std::string& name, const std::string& data) {
  const auto path = std::filesystem::temp_directory_path() / ("gzip_bench_" + std::to_string(getpid()) + name);
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return path.string();
}



struct MemorySource {
  const std::string* data;
  std::size_t pos = 0;
};

int ReadMemory(bool write, void* context, void* buffer, int count) {
  auto* s = static_cast<MemorySource*>(context);
  if (write) return -1;
  const std::size_t n = std::min(static_cast<std::size_t>(count), s->data->size() - s->pos);
  std::memcpy(buffer, s->data->data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

void BM_GZipCompressStream(benchmark::State& state) {
  const std::string& text = Text();
  Measure(state, "compress", kSize, [&] {
    voxa::TStringStream source(text);
    voxa::TMemoryStream dest;
    voxa::GZipCompressStream(source, dest, '6');
    benchmark::DoNotOptimize(dest.Size());
  });
}

void BM_gzip_c(benchmark::State& state) {
  const std::string path = TempFile(".txt", Text());
  const std::string command = "/bin/gzip -6 -c '" + path + "' > /dev/null";
  Measure(state, "gzip -c", kSize, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
  std::filesystem::remove(path);
}

void BM_GZRead(benchmark::State& state) {
  const std::string packed = Compressed();
  std::vector<char> buffer(65536);
  Measure(state, "decompress", kSize, [&] {
    MemorySource source{&packed};
    voxa::TGZState* gz = voxa::GZOpenStream(&source, ReadMemory, "r", 0);
    std::size_t total = 0;
    int n = 0;
    while ((n = voxa::GZRead(&source, ReadMemory, gz, static_cast<int>(buffer.size()), buffer.data())) > 0)
      total += static_cast<std::size_t>(n);
    if (voxa::GZClose(&source, ReadMemory, gz) != 0 || total != kSize) state.SkipWithError("bad round trip");
  });
}

void BM_gzip_dc(benchmark::State& state) {
  const std::string path = TempFile(".gz", Compressed());
  const std::string command = "/bin/gzip -dc '" + path + "' > /dev/null";
  Measure(state, "gzip -dc", kSize, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
  std::filesystem::remove(path);
}

BENCHMARK(BM_GZipCompressStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gzip_c)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GZRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gzip_dc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio("GZipCompressStream / gzip -c", "compress", "gzip -c");
  PrintRatio("GZRead / gzip -dc", "decompress", "gzip -dc");
  return 0;
}
