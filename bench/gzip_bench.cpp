// Gzip of 16 MiB of text: our framing (GZipCompressStream, and GZOpenStream/GZRead over a memory
// callback) beside zlib itself making and reading the same gzip member at the same level (its
// own gzip wrapper, the whole input in one buffer). Prints the table rows.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "foundation/GZip.h"
#include "platform/rtl/Streams.h"

namespace {

using voxa::bench::Measure;
using voxa::bench::PrintRow;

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

// zlib's gzip wrapper (window bits 15 + 16), as our framing writes it: level 6, default strategy.
constexpr int kGzipWindowBits = MAX_WBITS + 16;
constexpr std::size_t kReadBlock = 65536;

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

void BM_ZlibDeflate(benchmark::State& state) {
  const std::string& text = Text();
  std::vector<unsigned char> out;
  Measure(state, "zlib deflate", kSize, [&] {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&z, kSize));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
    benchmark::DoNotOptimize(z.total_out);
    deflateEnd(&z);
  });
}

void BM_GZRead(benchmark::State& state) {
  const std::string packed = Compressed();
  std::vector<char> buffer(kReadBlock);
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

void BM_ZlibInflate(benchmark::State& state) {
  const std::string packed = Compressed();
  std::vector<unsigned char> buffer(kReadBlock);
  Measure(state, "zlib inflate", kSize, [&] {
    z_stream z{};
    inflateInit2(&z, kGzipWindowBits);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = inflate(&z, Z_NO_FLUSH);
    }
    if (rc != Z_STREAM_END || z.total_out != kSize) state.SkipWithError("bad round trip");
    inflateEnd(&z);
  });
}

BENCHMARK(BM_GZipCompressStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GZRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRow("gzip compress, 16 MiB (GZipCompressStream)", "zlib deflate, gzip wrapper", "compress", "zlib deflate", 1.05);
  PrintRow("gzip decompress, 16 MiB (GZRead)", "zlib inflate, gzip wrapper", "decompress", "zlib inflate", 1.05);
  return 0;
}
