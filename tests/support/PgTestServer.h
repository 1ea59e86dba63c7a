// A private PostgreSQL server for the tests of one program: started once through
// scripts/start-postgres in a temporary folder on a free 127.0.0.1 port, stopped at the end.
// Its superuser's password holds a blank, a quote and a backslash, so that every connection the
// tests make also proves that connection strings quote their values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/WideStrings.h"
#include "tests/support/ScriptServerEnvironment.h"

namespace voxa::testing {

inline constexpr const char* kPgTestPassword = "pw with 'quote\\ and blank";

class PgTestServer : public ScriptServerEnvironment {
 public:
  PgTestServer() : ScriptServerEnvironment("postgres", {kPgTestPassword}) {}

  /// The server of this program (registered as a gtest environment by the test file).
  static PgTestServer*& Instance() {
    static PgTestServer* server = nullptr;
    return server;
  }

  /// The driver parameters (a comma text) that reach database DbName as the superuser.
  std::string Params(const std::string& DbName = "postgres", const std::string& Password = kPgTestPassword) const {
    TWideStrings params;
    params.Add("host=127.0.0.1");
    params.Add("port=" + std::to_string(Port()));
    params.Add("dbname=" + DbName);
    params.Add("user=voxa");
    params.Add("password=" + Password);
    return params.GetCommaText();
  }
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
#define VOXA_REQUIRE_PG_SERVER() \
  VOXA_REQUIRE_SCRIPT_SERVER(*::voxa::testing::PgTestServer::Instance(), "PostgreSQL test server")
