// TXMLHTTP (block reads over libcurl's multi interface) side by side with raw libcurl: one easy
// handle reused for every request, with the options our layer sets (CurlOptions.h and the
// per-request ones of HttpStream), against a private nginx on 127.0.0.1 (scripts/start-nginx).
// 2,000 keep-alive GETs of 64 KiB each side, and 4 MiB uploads (a multipart body sent in 8 KiB
// blocks beside one plain POST of the same size), five repetitions a side, alternating. Prints
// requests per second and the ratios of the best repetitions.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <map>
#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "net/XMLHTTP.h"
#include "platform/http/CurlOptions.h"
#include "platform/rtl/Streams.h"
#include "tests/net/nginx_server.h"

namespace voxa {
namespace {

constexpr std::size_t kPageSize = 64u << 10;
constexpr int kGets = 2000;
constexpr std::size_t kUploadSize = 4u << 20;

voxa::testing::NginxServer& Server() {
  static auto* server = [] {
    auto* s = new voxa::testing::NginxServer();
    if (s->Port() != 0) s->AddFile("page.bin", std::string(kPageSize, 'd'));
    return s;
  }();
  return *server;
}

// The libcurl floor: one easy handle, the same options as our exchange, body kept in a string.
class RawCurl {
 public:
  RawCurl() : easy_(curl_easy_init()) {
    SetFixedCurlOptions(easy_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &RawCurl::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &RawCurl::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &headers_);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
    curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, CURLAUTH_NONE);
    SetCurlTransferOptions(easy_, "", 300000, 300000);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, 300L);
    lines_ = curl_slist_append(curl_slist_append(nullptr, "Expect:"), "Content-Type:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, lines_);
  }
  ~RawCurl() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(lines_);
  }
  const std::string& Get(const std::string& url) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    return Perform(url);
  }
  const std::string& Post(const std::string& url, const std::string& body) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return Perform(url);
  }

 private:
  const std::string& Perform(const std::string& url) {
    body_.clear();
    headers_.clear();
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    if (curl_easy_perform(easy_) != CURLE_OK) throw std::runtime_error("curl failed");
    return body_;
  }
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
  }
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* headers) {
    static_cast<std::vector<std::string>*>(headers)->emplace_back(data, size * count);
    return size * count;
  }
  CURL* easy_;
  curl_slist* lines_ = nullptr;
  std::string body_;
  std::vector<std::string> headers_;
};

// Measures one repetition of a side; the ratio takes each side's best repetition, since the
// repetitions of the two sides alternate and a busy machine slows some of them down.
template <class Body>
void Measure(benchmark::State& state, const char* name, std::int64_t bytes, Body body) {
  if (Server().Port() == 0) {
    state.SkipWithError("nginx did not start");
    return;
  }
  static std::map<std::string, double> best;
  bench::Measure(state, name, bytes, body);
  double& seconds = bench::SecondsPerRun()[name];
  if (best.count(name) && best[name] < seconds) seconds = best[name];
  best[name] = seconds;
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TXMLHTTP_Get(benchmark::State& state) {
  TXMLHTTP http;
  const std::string url = Server().Base() + "/page.bin";
  Measure(state, "xmlhttp get", kPageSize, [&] {
    if (http.Get(url).size() != kPageSize) state.SkipWithError("short body");
  });
}

void BM_curl_Get(benchmark::State& state) {
  RawCurl curl;
  const std::string url = Server().Base() + "/page.bin";
  Measure(state, "curl get", kPageSize, [&] {
    if (curl.Get(url).size() != kPageSize) state.SkipWithError("short body");
  });
}

void BM_TXMLHTTP_Upload(benchmark::State& state) {
  TMemoryStream stream;
  const std::string data(kUploadSize, 'u');
  stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
  TXMLHTTP http;
  http.UploadStreams.AddObject("data.bin", &stream);
  const std::string url = Server().Base() + "/upload";
  Measure(state, "xmlhttp upload", kUploadSize, [&] { benchmark::DoNotOptimize(http.Post(url)); });
}

void BM_curl_Post(benchmark::State& state) {
  RawCurl curl;
  const std::string body(kUploadSize, 'u');
  const std::string url = Server().Base() + "/upload";
  Measure(state, "curl post", kUploadSize, [&] { benchmark::DoNotOptimize(curl.Post(url, body)); });
}

constexpr int kRepetitions = 5;
BENCHMARK(BM_TXMLHTTP_Get)->Iterations(kGets)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_curl_Get)->Iterations(kGets)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TXMLHTTP_Upload)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl_Post)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxa

int main(int argc, char** argv) {
  // The repetitions of the two sides alternate (unless the caller says otherwise).
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  voxa::bench::PrintRatio("TXMLHTTP.Get / raw libcurl GET (64 KiB, keep-alive)", "xmlhttp get", "curl get");
  voxa::bench::PrintRatio("TXMLHTTP multipart upload / raw libcurl POST (4 MiB)", "xmlhttp upload", "curl post");
  delete &voxa::Server();
  return 0;
}
