// A private MariaDB server for the tests of one program: started once through
// scripts/start-mariadb in a temporary folder on a free 127.0.0.1 port, stopped at the end.
// The tests connect as the user "voxa" with the random password the script made.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/WideStrings.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptServerEnvironment.h"

namespace voxa::testing {

class MariaDbTestServer : public ScriptServerEnvironment {
 public:
  MariaDbTestServer() : ScriptServerEnvironment("mariadb") {}

  /// The server of this program (registered as a gtest environment by the test file).
  static MariaDbTestServer*& Instance() {
    static MariaDbTestServer* server = nullptr;
    return server;
  }

  void SetUp() override {
    ScriptServerEnvironment::SetUp();
    if (Running()) password_ = ReadFile(Dir() / "password");
  }

  /// The test user's password.
  const std::string& Password() const { return password_; }

  /// The driver parameters (a comma text) that reach the test database as the test user.
  std::string Params(const std::string& Extra = {}) const {
    TWideStrings params;
    params.Add("Host=127.0.0.1");
    params.Add("Port=" + std::to_string(Port()));
    params.Add("User=voxa");
    params.Add("Password=" + password_);
    params.Add("Database=voxa_test");
    if (!Extra.empty()) params.Add(Extra);
    return params.GetCommaText();
  }

 private:
  std::string password_;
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
#define VOXA_REQUIRE_MARIADB_SERVER() \
  VOXA_REQUIRE_SCRIPT_SERVER(*::voxa::testing::MariaDbTestServer::Instance(), "MariaDB test server")
