// Test helper: starts tests/support/fake_webapp.py (a scripted fake of the dealer web
// application; no real one exists) on 127.0.0.1, waits for its port, reads its request log
// and stops it with SIGTERM when the helper goes out of scope.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace voxa::testing {

/// One request as the fake logged it.
struct LoggedRequest {
  /// Every field of the log line ("seq", "path", "query", "h.cookie", "p.Site", ...).
  std::map<std::string, std::string> Fields;
  /// The decoded query parameters in the order they were sent.
  std::vector<std::pair<std::string, std::string>> Params;

  std::string Field(const std::string& key) const {
    auto it = Fields.find(key);
    return it == Fields.end() ? std::string() : it->second;
  }
};

/// The fake web application as a child process; `args` are its behaviour switches.
class FakeWebApp {
 public:
  explicit FakeWebApp(std::filesystem::path workDir, std::vector<std::string> args = {}) : dir_(std::move(workDir)) {
    std::filesystem::create_directories(dir_);
    const auto portFile = dir_ / "fake.port";
    std::filesystem::remove(portFile);
    std::vector<std::string> argv{"python3", std::string(VOXA_SOURCE_DIR) + "/tests/support/fake_webapp.py",
                                  "--port-file", portFile.string(), "--log", LogFile().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start python3 for the fake web application");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(portFile)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error("the fake web application ended at start-up");
      }
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the fake web application did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream(portFile) >> port_;
  }

  ~FakeWebApp() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  FakeWebApp(const FakeWebApp&) = delete;
  FakeWebApp& operator=(const FakeWebApp&) = delete;

  int Port() const { return port_; }
  /// The base address as the scanner's host field holds it.
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/lumoBin/lumo.dll/"; }
  std::filesystem::path LogFile() const { return dir_ / "fake.log"; }

  /// The requests logged so far, in arrival order.
  std::vector<LoggedRequest> Requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream in(LogFile());
    std::string line;
    while (std::getline(in, line)) {
      LoggedRequest r;
      std::stringstream fields(line);
      std::string field;
      while (std::getline(fields, field, '\t')) {
        const auto eq = field.find('=');
        if (eq == std::string::npos) continue;
        std::string key = field.substr(0, eq);
        std::string value = Unescape(field.substr(eq + 1));
        if (key.rfind("p.", 0) == 0) r.Params.emplace_back(key.substr(2), value);
        r.Fields[key] = std::move(value);
      }
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  static std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\\' || i + 1 == s.size()) {
        out += s[i];
        continue;
      }
      const char c = s[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
  }

  std::filesystem::path dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace voxa::testing
