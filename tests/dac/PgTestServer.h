// A private PostgreSQL server for the tests of one program: started once through
// scripts/start-postgres in a temporary folder on a free 127.0.0.1 port, stopped at the end.
// Its superuser's password holds a blank, a quote and a backslash, so that every connection the
// tests make also proves that connection strings quote their values.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/WideStrings.h"

namespace voxa::testing {

inline constexpr const char* kPgTestPassword = "pw with 'quote\\ and blank";

class PgTestServer : public ::testing::Environment {
 public:
  /// The server of this program (registered as a gtest environment by the test file).
  static PgTestServer*& Instance() {
    static PgTestServer* server = nullptr;
    return server;
  }

  void SetUp() override {
    if (!std::filesystem::exists("/usr/lib/postgresql/15/bin/initdb")) {
      error_ = "PostgreSQL 15 is not installed (/usr/lib/postgresql/15/bin/initdb)";
      missing_ = true;
      return;
    }
    char pattern[] = "/tmp/voxa-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
      error_ = "cannot create a temporary folder";
      return;
    }
    dir_ = pattern;
    std::string out;
    const int status = Run({VOXA_SOURCE_DIR "/scripts/start-postgres", dir_, kPgTestPassword}, out);
    port_ = status == 0 ? std::atoi(out.c_str()) : 0;
    if (port_ <= 0) error_ = "scripts/start-postgres failed (status " + std::to_string(status) + ")";
  }

  void TearDown() override {
    if (dir_.empty()) return;
    std::string out;
    Run({VOXA_SOURCE_DIR "/scripts/stop-postgres", dir_}, out);
    dir_.clear();
  }

  bool Running() const { return port_ > 0; }
  /// The server binary is missing (a skip outside CI).
  bool Missing() const { return missing_; }
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }

  /// The driver parameters (a comma text) that reach database DbName as the superuser.
  std::string Params(const std::string& DbName = "postgres", const std::string& Password = kPgTestPassword) const {
    TWideStrings params;
    params.Add("host=127.0.0.1");
    params.Add("port=" + std::to_string(port_));
    params.Add("dbname=" + DbName);
    params.Add("user=voxa");
    params.Add("password=" + Password);
    return params.GetCommaText();
  }

 private:
  // Runs a program without a shell (the password holds shell characters) and gives its output.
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
  bool missing_ = false;
  int port_ = 0;
};

/// Registers the program's server; call once, at namespace scope, in the test file.
inline bool RegisterPgTestServer() {
  PgTestServer::Instance() = new PgTestServer;
  ::testing::AddGlobalTestEnvironment(PgTestServer::Instance());
  return true;
}

}  // namespace voxa::testing

/// Ends the test when the server is not running: a failure under CI=true or when the server
/// could not start, a skip when PostgreSQL is not installed.
#define VOXA_REQUIRE_PG_SERVER()                                                             \
  do {                                                                                       \
    auto* server_ = ::voxa::testing::PgTestServer::Instance();                               \
    if (server_->Running()) break;                                                           \
    const char* ci_ = std::getenv("CI");                                                     \
    if (server_->Missing() && !(ci_ && std::string(ci_) == "true")) GTEST_SKIP() << server_->Error(); \
    FAIL() << "PostgreSQL test server: " << server_->Error();                                \
  } while (false)
