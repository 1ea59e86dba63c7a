// MD5 of 64 MiB: our MD5String beside OpenSSL's EVP digest called directly and beside the
// md5sum program (its time includes reading the file from the page cache). Prints the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/SideBySide.h"
#include "foundation/MD5.h"

namespace {

using voxa::bench::Measure;
using voxa::bench::PrintRatio;

constexpr std::size_t kSize = 64u << 20;

const std::string& Data() {
  static const std::string data = [] {
    std::string s(kSize, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return s;
  }();
  return data;
}



void BM_MD5String(benchmark::State& state) {
  const std::string& data = Data();
  Measure(state, "MD5String", kSize, [&] { benchmark::DoNotOptimize(voxa::MD5String(data)); });
}

void BM_OpenSSL_EVP(benchmark::State& state) {
  const std::string& data = Data();
  Measure(state, "OpenSSL", kSize, [&] {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  });
}

void BM_md5sum(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "md5_bench.bin";
  std::ofstream(path, std::ios::binary).write(Data().data(), static_cast<std::streamsize>(kSize));
  const std::string command = "md5sum '" + path.string() + "' > /dev/null";
  Measure(state, "md5sum", kSize, [&] { benchmark::DoNotOptimize(std::system(command.c_str())); });
  std::filesystem::remove(path);
}

BENCHMARK(BM_MD5String)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSSL_EVP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_md5sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio("MD5String / OpenSSL EVP", "MD5String", "OpenSSL");
  PrintRatio("MD5String / md5sum", "MD5String", "md5sum");
  return 0;
}
