// A private DNS server (dnsmasq) for the resolver tests, started on 127.0.0.1 with a free
// port through scripts/start-dns and stopped when the object goes. Under CI=true a server
// that cannot start fails the test; elsewhere a missing dnsmasq skips it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace voxa::testing {

class DnsServer {
 public:
  // Starts dnsmasq with the given record options ("--mx-host=...").
  explicit DnsServer(const std::vector<std::string>& options) {
    dir_ = (std::filesystem::temp_directory_path() / ("voxa-dns-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter_++)))
               .string();
    std::string command = Quote(std::string(VOXA_SOURCE_DIR) + "/scripts/start-dns") + " " + Quote(dir_);
    for (const std::string& option : options) command += " " + Quote(option);
    command += " 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) {
      error_ = "cannot run scripts/start-dns";
      return;
    }
    std::string text;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, out)) text += chunk;
    const int status = ::pclose(out);
    if (status == 0) {
      port_ = std::atoi(text.c_str());
    } else {
      error_ = "scripts/start-dns failed: " + text;
      missing_ = WIFEXITED(status) && WEXITSTATUS(status) == 2;
    }
  }
  ~DnsServer() {
    const std::string command = Quote(std::string(VOXA_SOURCE_DIR) + "/scripts/stop-dns") + " " + Quote(dir_);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "stop-dns failed for %s\n", dir_.c_str());
  }
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;

  // The server's port; 0 when it did not start.
  int Port() const { return port_; }
  // "127.0.0.1:port", as a server entry of the resolver.
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Error() const { return error_; }
  // Outside CI, only a missing dnsmasq binary is a reason to skip.
  bool MaySkip() const {
    const char* ci = std::getenv("CI");
    return missing_ && !(ci && std::string(ci) == "true");
  }

 private:
  static std::string Quote(const std::string& s) {
    std::string quoted = "'";
    for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

  static inline int counter_ = 0;
  std::string dir_;
  std::string error_;
  bool missing_ = false;
  int port_ = 0;
};

}  // namespace voxa::testing

/// Skips (outside CI, dnsmasq missing) or fails the test when `server` did not start.
#define REQUIRE_DNS_SERVER(server)                                         \
  do {                                                                     \
    if ((server).Port() != 0) break;                                       \
    if ((server).MaySkip()) GTEST_SKIP() << (server).Error();              \
    FAIL() << (server).Error();                                            \
  } while (false)
