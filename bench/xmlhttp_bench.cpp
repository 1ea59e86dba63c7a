// TXMLHTTP (block reads over libcurl's multi interface) side by side with raw libcurl: one easy
// handle reused for every request, with the options our layer sets (those of the libcurl core and
// the per-request ones of HttpStream), against a private nginx on 127.0.0.1 (scripts/start-nginx).
// 2,000 keep-alive GETs of 64 KiB each side and 100 uploads of 4 MiB (a multipart body sent in
// 8 KiB blocks beside one plain POST of the same size), the sides alternating request by
// request. Prints each side's requests per second (of its median request) and the table rows.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "net/XMLHTTP.h"
#include "platform/rtl/Streams.h"
#include "tests/net/nginx_server.h"

namespace voxa {
namespace {

constexpr std::size_t kPageSize = 64u << 10;
constexpr int kGets = 2000;
constexpr std::size_t kUploadSize = 4u << 20;
constexpr int kUploads = 100;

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
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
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
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 300000L);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, 300000L);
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

// Runs the two sides in turn, one request each per iteration (each side first every other time),
// and times every request on its own. A side's figure is its median request: a machine busy
// with other work stalls single requests of either side, and the median sees past them.
template <class Ours, class Theirs>
void Alternate(benchmark::State& state, const char* ours, Ours runOurs, const char* theirs, Theirs runTheirs) {
  if (Server().Port() == 0) {
    state.SkipWithError("nginx did not start");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> oursSeconds, theirSeconds;
  auto timed = [](std::vector<double>& seconds, auto& run) {
    const auto start = Clock::now();
    run();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  };
  for (auto _ : state) {
    if (oursSeconds.size() % 2 == 0) {
      timed(oursSeconds, runOurs);
      timed(theirSeconds, runTheirs);
    } else {
      timed(theirSeconds, runTheirs);
      timed(oursSeconds, runOurs);
    }
  }
  auto median = [](std::vector<double> seconds) {
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2), seconds.end());
    return seconds[seconds.size() / 2];
  };
  const double oursMedian = median(oursSeconds), theirMedian = median(theirSeconds);
  bench::RecordSeconds(ours, oursMedian);
  bench::RecordSeconds(theirs, theirMedian);
  state.counters[std::string(ours) + " requests/s"] = 1 / oursMedian;
  state.counters[std::string(theirs) + " requests/s"] = 1 / theirMedian;
}

void BM_Get(benchmark::State& state) {
  TXMLHTTP http;
  RawCurl curl;
  const std::string url = Server().Base() + "/page.bin";
  auto check = [&](std::size_t size) {
    if (size != kPageSize) state.SkipWithError("short body");
  };
  Alternate(state, "xmlhttp", [&] { check(http.Get(url).size()); }, "curl", [&] { check(curl.Get(url).size()); });
}

void BM_Upload(benchmark::State& state) {
  const std::string data(kUploadSize, 'u');
  TMemoryStream stream;
  stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
  TXMLHTTP http;
  http.UploadStreams.AddObject("data.bin", &stream);
  RawCurl curl;
  const std::string url = Server().Base() + "/upload";
  Alternate(state, "xmlhttp upload", [&] { benchmark::DoNotOptimize(http.Post(url)); }, "curl post",
            [&] { benchmark::DoNotOptimize(curl.Post(url, data)); });
}

BENCHMARK(BM_Get)->Iterations(kGets)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Upload)->Iterations(kUploads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace voxa

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  voxa::bench::PrintRow("TXMLHTTP GET, 64 KiB keep-alive (median request)", "libcurl, one easy handle reused", "xmlhttp",
                        "curl", 1.2);
  voxa::bench::PrintRatio("TXMLHTTP multipart upload / raw libcurl POST (4 MiB)", "xmlhttp upload", "curl post");
  delete &voxa::Server();
  return 0;
}
