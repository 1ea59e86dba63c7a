// A private nginx on 127.0.0.1 for one test program, started through scripts/start-nginx
// (origin server or forward proxy) in a temporary folder and stopped when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Files.h"
#include "tests/support/ScriptServer.h"

namespace voxa::testing {

class NginxServer : public ScriptServer {
 public:
  /// Starts a server of `kind` ("origin", "proxy", "proxy-auth", or "tls" with the arguments
  /// CADIR and a certificate name); Port() is 0 when it failed.
  explicit NginxServer(const std::string& kind = "origin", const std::vector<std::string>& args = {})
      : ScriptServer("nginx", Arguments(kind, args)) {}

  /// Whether nginx is installed at all.
  static bool Installed() { return access("/usr/sbin/nginx", X_OK) == 0; }
  /// "http://127.0.0.1:port".
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port()); }
  /// "127.0.0.1:port".
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(Port()); }

  /// Writes a static file served at "/" + name.
  void AddFile(const std::string& name, const std::string& content) const {
    WriteFile(Dir() / "www" / name, content);
  }
  /// The access log, one line per request: "METHOD URI|type|VOXAFields|encoding|length|body file|proxy auth".
  std::vector<std::string> Log() const {
    std::ifstream in(Dir() / "access.log");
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
  /// The script's arguments: the kind, then the others.
  static std::vector<std::string> Arguments(const std::string& kind, std::vector<std::string> args) {
    args.insert(args.begin(), kind);
    return args;
  }
  /// A text no other request of this process uses (for query strings).
  static std::string UniqueId() {
    static int counter = 0;
    return std::to_string(getpid()) + "-" + std::to_string(++counter);
  }
  /// The request bodies nginx stored, oldest first.
  std::vector<std::string> Bodies() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir() / "body"))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> bodies;
    for (const auto& file : files) bodies.push_back(ReadFile(file));
    return bodies;
  }
};

}  // namespace voxa::testing

/// Starts `server` or ends the test: a failure under CI, a skip elsewhere when nginx is missing.
#define VOXA_REQUIRE_NGINX(server) VOXA_REQUIRE_SCRIPT_SERVER(server, "nginx did not start")
