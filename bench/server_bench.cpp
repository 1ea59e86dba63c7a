// The whole road of a page request through voxa-server (HTTP, pool, collection, service, a small
// gram, XSLT to HTML of a 200-row table that the stylesheet sorts and formats), loaded by wrk at
// 8 connections, beside, in the same run and on the same rows and stylesheet:
//   (a) the transformation alone through libxslt in 8 threads, in this process;
//   (b) nginx with its XSLT filter (8 worker processes) applying the stylesheet to the rows as
//       an XML file per request, the server a user would pick for XSLT pages;
//   (c) nginx serving the rendered page as a static file.
// Every side runs for kSeconds per repetition after a warm-up. Prints requests per second and
// the p50/p99 latencies of each side and the table rows: the road's time per request (1 / rps)
// and p99 against (b)'s, and its time per request against (a)'s. bench/data/server/ is the
// application's folder (its configuration, gram, rows and stylesheet); the servers run on a
// copy of it in a temporary folder.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/SideBySide.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using voxa::testing::ReadFile;
using voxa::testing::RunProgram;
using voxa::testing::TempDir;
using voxa::testing::WriteFile;

constexpr int kConnections = 8;
constexpr int kSeconds = 5;
const fs::path kData = fs::path(VOXA_SOURCE_DIR) / "bench" / "data" / "server";

// What one load run measured.
struct TLoad {
  double RequestsPerSecond = 0;
  double P50 = 0;  // seconds
  double P99 = 0;
};

void Record(const std::string& side, const TLoad& load) {
  voxa::bench::RecordSeconds(side, 1 / load.RequestsPerSecond);
  voxa::bench::RecordSeconds(side + " p50", load.P50);
  voxa::bench::RecordSeconds(side + " p99", load.P99);
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// ---- wrk ----

// A wrk duration ("850.00us", "1.23ms", "1.01s", "1.50m") in seconds.
double WrkSeconds(const std::string& text) {
  char* unit = nullptr;
  const double value = std::strtod(text.c_str(), &unit);
  const std::string_view u(unit);
  return value * (u == "us" ? 1e-6 : u == "ms" ? 1e-3 : u == "m" ? 60 : u == "h" ? 3600 : 1);
}

// Runs wrk against url for `seconds`; nothing when it failed or a response was not 2xx.
std::optional<TLoad> Wrk(const std::string& url, int seconds, std::string& error) {
  std::string out, err;
  const int status = RunProgram({"/usr/bin/wrk", "-t" + std::to_string(kConnections), "-c" + std::to_string(kConnections),
                                 "-d" + std::to_string(seconds) + "s", "--latency", url},
                                out, err);
  if (status != 0) {
    error = "wrk failed: " + err + out;
    return std::nullopt;
  }
  if (out.find("Non-2xx") != std::string::npos || out.find("Socket errors") != std::string::npos) {
    error = "wrk saw failed requests: " + out;
    return std::nullopt;
  }
  TLoad load;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "Requests/sec:") load.RequestsPerSecond = std::strtod(second.c_str(), nullptr);
    if (first == "50%") load.P50 = WrkSeconds(second);
    if (first == "99%") load.P99 = WrkSeconds(second);
  }
  if (load.RequestsPerSecond <= 0 || load.P99 <= 0) {
    error = "wrk printed no figures: " + out;
    return std::nullopt;
  }
  return load;
}

// ---- the servers ----

// A program started in the background, its output into a file; stopped with SIGTERM.
class TChild {
 public:
  TChild(const std::vector<std::string>& argv, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = 0;
};

// Waits until the file's text holds `what` (at most 10 s); gives the text.
std::string WaitForText(const fs::path& file, const std::string& what, const TChild& child) {
  for (int i = 0; i < 200; ++i) {
    const std::string text = ReadFile(file);
    if (text.find(what) != std::string::npos || !child.Running()) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ReadFile(file);
}

// nginx with 8 workers: /rows.xml through the XSLT filter, /page.html as a static file.
class TNginx {
 public:
  TNginx(const fs::path& dir, const fs::path& app, const std::string& page) {
    const int port = FreePort();
    fs::create_directories(dir / "logs");
    WriteFile(dir / "page.html", page);
    WriteFile(dir / "nginx.conf", R"(load_module /usr/lib/nginx/modules/ngx_http_xslt_filter_module.so;
daemon off;
worker_processes 8;
pid )" + (dir / "nginx.pid").string() + R"(;
error_log )" + (dir / "logs" / "error.log").string() + R"(;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path )" + (dir / "body").string() + R"(;
  types { text/xml xml; text/html html; }
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:)" + std::to_string(port) + R"(;
    location = /rows.xml { root )" + app.string() + R"(; xslt_stylesheet )" + (app / "table.xsl").string() + R"(; }
    location = /page.html { root )" + dir.string() + R"(; }
  }
}
)");
    child_.emplace(std::vector<std::string>{"/usr/sbin/nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(),
                                            "-e", (dir / "logs" / "error.log").string()},
                   dir / "logs" / "output");
    for (int i = 0; i < 100 && port_ == 0; ++i) {
      std::string out, err;
      if (RunProgram({"/usr/bin/curl", "-sf", "--noproxy", "*", "-o", "/dev/null",
                      "http://127.0.0.1:" + std::to_string(port) + "/page.html"},
                     out, err) == 0)
        port_ = port;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  int Port() const { return port_; }

 private:
  std::optional<TChild> child_;
  int port_ = 0;
};

// voxa-server of this build folder with the benchmark's configuration.
class TVoxaServer {
 public:
  TVoxaServer(const fs::path& dir, const fs::path& app) {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "voxa-server";
    const fs::path output = dir / "voxa-server.out";
    child_.emplace(std::vector<std::string>{program.string(), "--config", app.string(), "--listen",
                                            "127.0.0.1:0"},
                   output);
    const std::string text = WaitForText(output, "listening on 127.0.0.1:", *child_);
    if (const auto at = text.find("listening on 127.0.0.1:"); at != std::string::npos)
      port_ = std::atoi(text.c_str() + at + 23);
    else
      error_ = "voxa-server did not start: " + text;
  }
  int Port() const { return port_; }
  const std::string& Error() const { return error_; }

 private:
  std::optional<TChild> child_;
  int port_ = 0;
  std::string error_;
};

// ---- libxslt alone ----

class TStylesheet {
 public:
  TStylesheet() : style_(xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>((kData / "table.xsl").c_str()))) {}
  ~TStylesheet() {
    if (style_) xsltFreeStylesheet(style_);
  }
  // The page for doc, as the servers send it.
  std::string Render(xmlDocPtr doc) const {
    xmlDocPtr result = xsltApplyStylesheet(style_, doc, nullptr);
    xmlChar* text = nullptr;
    int length = 0;
    xsltSaveResultToString(&text, &length, result, style_);
    std::string page(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    xmlFree(text);
    xmlFreeDoc(result);
    return page;
  }
  bool Valid() const { return style_ != nullptr; }

 private:
  xsltStylesheetPtr style_;
};

const TStylesheet& Stylesheet() {
  static const TStylesheet style;
  return style;
}

xmlDocPtr ReadRows() { return xmlReadFile((kData / "rows.xml").c_str(), nullptr, XML_PARSE_NONET); }

// kConnections threads transform for `seconds`, each on its own parsed copy of the rows.
TLoad TransformAlone(int seconds) {
  std::vector<std::vector<double>> times(kConnections);
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  for (int t = 0; t < kConnections; ++t)
    threads.emplace_back([&, t] {
      xmlDocPtr doc = ReadRows();
      while (std::chrono::steady_clock::now() < end) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Stylesheet().Render(doc));
        times[t].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
      }
      xmlFreeDoc(doc);
    });
  for (std::thread& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  std::sort(all.begin(), all.end());
  TLoad load;
  load.RequestsPerSecond = static_cast<double>(all.size()) / elapsed;
  load.P50 = all[all.size() / 2];
  load.P99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return load;
}

// ---- the sides ----

// The servers of the run, started once; a side whose server is missing reports why.
struct TServers {
  TempDir Dir{"voxa-server-bench"};
  std::string Page;  // the rendered page, as (c) serves it
  std::optional<TNginx> Nginx;
  std::optional<TVoxaServer> Voxa;
  std::string Error;

  TServers() {
    if (!Stylesheet().Valid()) {
      Error = "table.xsl does not compile";
      return;
    }
    xmlDocPtr doc = ReadRows();
    Page = Stylesheet().Render(doc);
    xmlFreeDoc(doc);
    fs::copy(kData, Dir / "app", fs::copy_options::recursive);
    Nginx.emplace(Dir / "nginx", Dir / "app", Page);
    Voxa.emplace(Dir.Path(), Dir / "app");
  }
};

std::unique_ptr<TServers> servers;

// The servers, started on first use.
TServers& Servers() {
  if (!servers) servers = std::make_unique<TServers>();
  return *servers;
}

// The page of url must be the table the stylesheet makes of the 200 rows.
bool CheckPage(const std::string& url, std::string& error) {
  std::string out, err;
  RunProgram({"/usr/bin/curl", "-s", "--noproxy", "*", url}, out, err);
  const std::string& page = Servers().Page;
  const auto body = [](const std::string& html) {
    const auto from = html.find("<h1>"), to = html.find("</table>");
    return from == std::string::npos || to == std::string::npos ? std::string() : html.substr(from, to - from);
  };
  if (!body(page).empty() && body(out) == body(page)) return true;
  error = url + " is not the table: " + out.substr(0, 600);
  return false;
}

// Loads the page at path with wrk; its first run checks the page and warms the server up.
void Load(benchmark::State& state, const char* side, int port, const std::string& path) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  static std::map<std::string, std::string> checked;  // side: why it cannot run ("" when it can)
  if (!checked.count(side)) {
    std::string& why = checked[side];
    if (CheckPage(url, why)) Wrk(url, 1, why);
  }
  if (!checked[side].empty()) {
    state.SkipWithError(checked[side].c_str());
    return;
  }
  std::string error;
  for (auto _ : state) {
    const auto load = Wrk(url, kSeconds, error);
    if (!load) {
      state.SkipWithError(error.c_str());
      return;
    }
    Record(side, *load);
    state.counters["rps"] = load->RequestsPerSecond;
    state.counters["p50_ms"] = load->P50 * 1e3;
    state.counters["p99_ms"] = load->P99 * 1e3;
  }
}

void Road(benchmark::State& state) {
  TServers& servers = Servers();
  const std::string error = servers.Error.empty() ? servers.Voxa->Error() : servers.Error;
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  Load(state, "road", servers.Voxa->Port(), "/voxa/Invoices");
}

// Loads path of the benchmark's nginx.
void LoadNginx(benchmark::State& state, const char* side, const std::string& path) {
  TServers& servers = Servers();
  if (!servers.Nginx || servers.Nginx->Port() == 0) {
    state.SkipWithError("nginx did not start");
    return;
  }
  Load(state, side, servers.Nginx->Port(), path);
}

void NginxXslt(benchmark::State& state) { LoadNginx(state, "nginx xslt", "/rows.xml"); }

void NginxStatic(benchmark::State& state) { LoadNginx(state, "nginx static", "/page.html"); }

void XsltAlone(benchmark::State& state) {
  if (!Stylesheet().Valid()) {
    state.SkipWithError("table.xsl does not compile");
    return;
  }
  for (auto _ : state) {
    const TLoad load = TransformAlone(kSeconds);
    Record("libxslt", load);
    state.counters["rps"] = load.RequestsPerSecond;
    state.counters["p50_ms"] = load.P50 * 1e3;
    state.counters["p99_ms"] = load.P99 * 1e3;
  }
}

BENCHMARK(Road)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(NginxXslt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(NginxStatic)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(XsltAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void PrintFigures(const char* label, const std::string& side) {
  auto& seconds = voxa::bench::SecondsPerRun();
  if (!seconds.count(side)) return;
  std::printf("%-36s %9.0f requests/s   p50 %7.3f ms   p99 %7.3f ms\n", label, 1 / seconds[side],
              seconds[side + " p50"] * 1e3, seconds[side + " p99"] * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();  // before the threads of (a)
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintFigures("road (voxa-server)", "road");
  PrintFigures("(a) libxslt alone, 8 threads", "libxslt");
  PrintFigures("(b) nginx XSLT filter, 8 workers", "nginx xslt");
  PrintFigures("(c) nginx static page", "nginx static");
  using voxa::bench::PrintRow;
  const std::string at = ", " + std::to_string(kConnections) + " connections";
  PrintRow("voxa-server page road, time per request (1/rps)" + at, "nginx XSLT filter, 8 workers", "road", "nginx xslt",
           1 / 0.9);
  PrintRow("voxa-server page road, p99 latency" + at, "nginx XSLT filter p99", "road p99", "nginx xslt p99", 1.2);
  PrintRow("voxa-server page road, time per request (1/rps)" + at, "libxslt alone, 8 threads", "road", "libxslt", 1.2);
  PrintRow("voxa-server page road, p50 latency" + at, "nginx XSLT filter p50", "road p50", "nginx xslt p50",
           voxa::bench::kNoGoal);
  PrintRow("voxa-server page road, time per request (1/rps)" + at, "nginx static page", "road", "nginx static",
           voxa::bench::kNoGoal);
  servers.reset();
  return 0;
}
