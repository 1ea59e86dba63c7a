// Security through the server started from a configuration folder (as voxa-server starts it),
// over HTTP on 127.0.0.1: the GLOBAL level with a login on the fly and a session cookie, a
// protected service allowed and denied, a by-passed action whose next action is protected, and
// guests at the GUEST level with their identifier cookie.
// Labels: threads
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "server/ServerStartup.h"
#include "server/XMLApplication.h"
#include "tests/server/CurlFetch.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;
using testing::Fetch;

class SecurityWebTest : public ::testing::Test {
 protected:
  SecurityWebTest() {
    fs::copy(fs::path(VOXA_SOURCE_DIR) / "tests/server/data/security", dir.Path(), fs::copy_options::recursive);
    server = std::make_unique<TServer>(dir.Path().string(), "127.0.0.1:0");
  }

  testing::TFetched Get(const std::string& Path, const std::string& Cookies = "") {
    return Fetch("http://127.0.0.1:" + std::to_string(server->Port()) + "/voxa/" + Path,
                 Cookies.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Cookie: " + Cookies});
  }

  testing::TempDir dir{"voxa-security"};
  std::unique_ptr<TServer> server;
};

TEST_F(SecurityWebTest, GlobalLevelChecksUsersAndTheirServices) {
  const struct {
    const char* path;
    const char* cookies;
    const char* expected;  // in the body
  } cases[] = {
      {"Hello", "", "VOXA_AUTHENTICATION_REQUIRED"},
      {"Hello?VOXA_UserName=alice&VOXA_Password=secret", "", "Hello page"},
      {"Hello?VOXA_UserName=alice&VOXA_Password=wrong", "", "VOXA_AUTHENTICATION_REQUIRED"},
      {"Secret", "VOXA_UserName=alice; VOXA_Session=S-alice", "Secret page"},
      {"Secret", "VOXA_UserName=frank; VOXA_Session=S-frank", "Secret page"},
      {"Secret", "VOXA_UserName=george; VOXA_Session=S-george", "VOXA_ACCESS_DENIED"},
      // What the client says of itself counts for nothing.
      {"Secret?VOXA_UserID=12&VOXA_Authenticated=1&IsAdmin=1", "VOXA_UserName=george; VOXA_Session=S-george",
       "VOXA_ACCESS_DENIED"},
      {"Secret?VOXA_ByPass=1", "", "VOXA_AUTHENTICATION_REQUIRED"},
      // Login needs no login; Secret, where it leads, does.
      {"Login", "", "VOXA_AUTHENTICATION_REQUIRED"},
      {"Login", "VOXA_UserName=alice; VOXA_Session=S-alice", "Secret page"},
  };
  for (const auto& c : cases) {
    const testing::TFetched answer = Get(c.path, c.cookies);
    EXPECT_NE(answer.Body.find(c.expected), std::string::npos) << c.path << " " << c.cookies << "\n" << answer.Body;
    if (std::string(c.expected).rfind("VOXA_", 0) == 0) {
      EXPECT_EQ(answer.Body.find("page</p>"), std::string::npos) << c.path << " " << c.cookies;
    }
  }
}

TEST_F(SecurityWebTest, GuestsGetAnIdentifierCookieAndKeepIt) {
  server->Application().InitParams->SetValue("VOXA_SecurityLevel", "GUEST");
  const testing::TFetched first = Get("Hello");
  EXPECT_NE(first.Body.find("Hello page"), std::string::npos) << first.Body;
  EXPECT_NE(first.Head.find("VOXA_UserID=101"), std::string::npos) << first.Head;
  EXPECT_NE(first.Head.find("VOXA_Guest=1"), std::string::npos) << first.Head;

  const testing::TFetched again = Get("Hello", "VOXA_UserID=101; VOXA_Guest=1");
  EXPECT_NE(again.Body.find("Hello page"), std::string::npos) << again.Body;
  EXPECT_EQ(again.Head.find("Set-Cookie"), std::string::npos) << again.Head;

  // A guest is not authenticated: a protected service asks for a login.
  const testing::TFetched secret = Get("Secret", "VOXA_UserID=101; VOXA_Guest=1");
  EXPECT_NE(secret.Body.find("VOXA_AUTHENTICATION_REQUIRED"), std::string::npos) << secret.Body;
  // The identifier given out is the generators file's.
  EXPECT_NE(testing::ReadFile(dir / "Generators.xml").find("<Current>101</Current>"), std::string::npos);
}

}  // namespace
}  // namespace voxa
