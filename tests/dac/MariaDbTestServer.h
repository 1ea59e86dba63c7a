// A private MariaDB server for the tests of one program: started once through
// scripts/start-mariadb in a temporary folder on a free 127.0.0.1 port, stopped at the end.
// The tests connect as the user "voxa" with the random password the script made.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/WideStrings.h"

namespace voxa::testing {

class MariaDbTestServer : public ::testing::Environment {
 public:
  /// The server of this program (registered as a gtest environment by the test file).
  static MariaDbTestServer*& Instance() {
    static MariaDbTestServer* server = nullptr;
    return server;
  }

  void SetUp() override {
    if (!std::filesystem::exists("/usr/sbin/mariadbd") || !std::filesystem::exists("/usr/bin/mariadb-install-db")) {
      error_ = "MariaDB is not installed (/usr/sbin/mariadbd, mariadb-install-db)";
      missing_ = true;
      return;
    }
    char pattern[] = "/tmp/voxa-mariadb-XXXXXX";
    if (!mkdtemp(pattern)) {
      error_ = "cannot create a temporary folder";
      return;
    }
    dir_ = pattern;
    std::string out;
    const int status = Run({VOXA_SOURCE_DIR "/scripts/start-mariadb", dir_}, out);
    port_ = status == 0 ? std::atoi(out.c_str()) : 0;
    if (port_ <= 0) {
      error_ = "scripts/start-mariadb failed (status " + std::to_string(status) + ")";
      return;
    }
    std::ifstream file(dir_ + "/password");
    std::stringstream text;
    text << file.rdbuf();
    password_ = text.str();
  }

  void TearDown() override {
    if (dir_.empty()) return;
    std::string out;
    Run({VOXA_SOURCE_DIR "/scripts/stop-mariadb", dir_}, out);
    dir_.clear();
  }

  bool Running() const { return port_ > 0; }
  /// The server binary is missing (a skip outside CI).
  bool Missing() const { return missing_; }
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  const std::string& Password() const { return password_; }

  /// The driver parameters (a comma text) that reach the test database as the test user.
  std::string Params(const std::string& Extra = {}) const {
    TWideStrings params;
    params.Add("Host=127.0.0.1");
    params.Add("Port=" + std::to_string(port_));
    params.Add("User=voxa");
    params.Add("Password=" + password_);
    params.Add("Database=voxa_test");
    if (!Extra.empty()) params.Add(Extra);
    return params.GetCommaText();
  }

 private:
  // Runs a program without a shell and gives its output.
  static int Run(const std::vector<std::string>& argv, std::string& out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  std::string error_;
  std::string password_;
  bool missing_ = false;
  int port_ = 0;
};

/// Registers the program's server; call once, at namespace scope, in the test file.
inline bool RegisterMariaDbTestServer() {
  MariaDbTestServer::Instance() = new MariaDbTestServer;
  ::testing::AddGlobalTestEnvironment(MariaDbTestServer::Instance());
  return true;
}

}  // namespace voxa::testing

/// Ends the test when the server is not running: a failure under CI=true or when the server
/// could not start, a skip when MariaDB is not installed.
#define VOXA_REQUIRE_MARIADB_SERVER()                                                         \
  do {                                                                                        \
    auto* server_ = ::voxa::testing::MariaDbTestServer::Instance();                           \
    if (server_->Running()) break;                                                            \
    const char* ci_ = std::getenv("CI");                                                      \
    if (server_->Missing() && !(ci_ && std::string(ci_) == "true")) GTEST_SKIP() << server_->Error(); \
    FAIL() << "MariaDB test server: " << server_->Error();                                    \
  } while (false)
