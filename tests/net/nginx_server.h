// A private nginx on 127.0.0.1 for one test program, started through scripts/start-nginx
// (origin server or forward proxy) in a temporary folder and stopped when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

namespace voxa::testing {

class NginxServer {
 public:
  /// Starts a server of `kind` ("origin", "proxy", "proxy-auth"); Port() is 0 when it failed.
  explicit NginxServer(const std::string& kind = "origin") {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("voxa-nginx-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir_);
    const std::string command =
        std::string(VOXA_SOURCE_DIR) + "/scripts/start-nginx '" + dir_.string() + "' " + kind + " 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[512] = {};
      std::string output;
      while (fgets(line, sizeof line, pipe)) output += line;
      if (pclose(pipe) == 0) port_ = std::atoi(output.c_str());
      else error_ = output;
    }
  }
  ~NginxServer() {
    const std::string command = std::string(VOXA_SOURCE_DIR) + "/scripts/stop-nginx '" + dir_.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "stop-nginx failed for %s\n", dir_.c_str());
    std::filesystem::remove_all(dir_);
  }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  /// Whether nginx is installed at all.
  static bool Installed() { return access("/usr/sbin/nginx", X_OK) == 0; }
  int Port() const { return port_; }
  const std::string& Error() const { return error_; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& Dir() const { return dir_; }

  /// Writes a static file served at "/" + name.
  void AddFile(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / "www" / name, std::ios::binary) << content;
  }
  /// The access log, one line per request: "METHOD URI|type|VOXAFields|encoding|length|body file|proxy auth".
  std::vector<std::string> Log() const {
    std::ifstream in(dir_ / "access.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  /// The number of logged requests whose line contains `text`, waiting up to 3 s for `expected`
  /// of them (nginx writes a line once the answer has gone).
  std::size_t CountRequests(const std::string& text, std::size_t expected) const {
    std::size_t count = 0;
    for (int attempt = 0; attempt < 150; ++attempt) {
      count = 0;
      for (const std::string& line : Log()) count += line.find(text) != std::string::npos;
      if (count >= expected) break;
      usleep(20000);
    }
    return count;
  }
  /// A text no other request of this process uses (for query strings).
  static std::string UniqueId() {
    static int counter = 0;
    return std::to_string(getpid()) + "-" + std::to_string(++counter);
  }
  /// The request bodies nginx stored, oldest first.
  std::vector<std::string> Bodies() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "body"))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> bodies;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      bodies.push_back(text.str());
    }
    return bodies;
  }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  std::string error_;
};

}  // namespace voxa::testing

/// Starts `server` or ends the test: a failure under CI, a skip elsewhere when nginx is missing.
#define VOXA_REQUIRE_NGINX(server)                                                           \
  do {                                                                                       \
    if ((server).Port() != 0) break;                                                         \
    const char* ci = std::getenv("CI");                                                      \
    if ((!ci || std::string(ci) != "true") && !voxa::testing::NginxServer::Installed())      \
      GTEST_SKIP() << "nginx is not installed (/usr/sbin/nginx)";                            \
    FAIL() << "nginx did not start: " << (server).Error();                                   \
  } while (0)
