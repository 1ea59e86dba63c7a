// TXMLHTTP (block reads over libcurl's multi interface, multipart uploads in 8 KiB blocks)
// side by side with a plain libcurl easy transfer (HttpClient) of the same bytes, against a
// private nginx on 127.0.0.1 (scripts/start-nginx). Prints the ratios.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/SideBySide.h"
#include "net/XMLHTTP.h"
#include "platform/http/HttpClient.h"
#include "platform/rtl/Streams.h"
#include "tests/net/nginx_server.h"

namespace voxa {
namespace {

constexpr std::size_t kSize = 4u << 20;

voxa::testing::NginxServer& Server() {
  static auto* server = [] {
    auto* s = new voxa::testing::NginxServer();
    if (s->Port() != 0) s->AddFile("data.bin", std::string(kSize, 'd'));
    return s;
  }();
  return *server;
}


template <class Body>
void Measure(benchmark::State& state, const char* name, Body body) {
  if (Server().Port() == 0) {
    state.SkipWithError("nginx did not start");
    return;
  }
  bench::Measure(state, name, kSize, body);
}

void BM_TXMLHTTP_Get(benchmark::State& state) {
  TXMLHTTP http;
  Measure(state, "xmlhttp get", [&] { benchmark::DoNotOptimize(http.Get(Server().Base() + "/data.bin")); });
}

void BM_curl_easy_Get(benchmark::State& state) {
  HttpClient client;
  client.Options().MaxBodySize = kSize * 2;
  Measure(state, "curl get", [&] { benchmark::DoNotOptimize(client.Get(Server().Base() + "/data.bin")); });
}

void BM_TXMLHTTP_Upload(benchmark::State& state) {
  TMemoryStream stream;
  const std::string data(kSize, 'u');
  stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
  TXMLHTTP http;
  http.UploadStreams.AddObject("data.bin", &stream);
  Measure(state, "xmlhttp upload", [&] { benchmark::DoNotOptimize(http.Post(Server().Base() + "/upload")); });
}

void BM_curl_easy_Post(benchmark::State& state) {
  HttpClient client;
  HttpRequest request;
  request.Method = "POST";
  request.Body = std::string(kSize, 'u');
  Measure(state, "curl post", [&] {
    request.Url = Server().Base() + "/upload";
    benchmark::DoNotOptimize(client.Send(request));
  });
}

BENCHMARK(BM_TXMLHTTP_Get)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl_easy_Get)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TXMLHTTP_Upload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl_easy_Post)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxa

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  voxa::bench::PrintRatio("TXMLHTTP.Get / libcurl easy GET", "xmlhttp get", "curl get");
  voxa::bench::PrintRatio("TXMLHTTP multipart upload / libcurl easy POST", "xmlhttp upload", "curl post");
  delete &voxa::Server();
  return 0;
}
