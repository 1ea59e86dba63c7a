// TXMLHTTP and the scanner's HttpClient over https against private nginx servers on 127.0.0.1
// whose certificates come from a test authority made for this run (scripts/make-test-ca); and
// redirect chains across servers, which carry no credentials away from the first one.
// Servers: nginx
#include <gtest/gtest.h>

#include "net/XMLHTTP.h"
#include "platform/http/HttpClient.h"
#include "tests/net/nginx_server.h"
#include "tests/support/TestCA.h"

namespace voxa {
namespace {

using voxa::testing::NginxServer;
using voxa::testing::TestCA;

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"server", "wrongname", "rogue"}) tls_.push_back(new NginxServer("tls", {TestCA().string(), name}));
    origin_ = new NginxServer();
    other_ = new NginxServer();
    for (NginxServer* server : Servers()) {
      if (server->Running()) server->AddFile("hello.txt", "hello world\n");
    }
  }
  static void TearDownTestSuite() {
    for (NginxServer* server : Servers()) delete server;
    tls_.clear();
    origin_ = other_ = nullptr;
  }
  void SetUp() override {
    for (NginxServer* server : Servers()) VOXA_REQUIRE_NGINX(*server);
  }
  static std::vector<NginxServer*> Servers() {
    std::vector<NginxServer*> all = tls_;
    for (NginxServer* server : {origin_, other_})
      if (server) all.push_back(server);
    return all;
  }
  static std::string CAFile() { return (TestCA() / "ca.pem").string(); }
  static std::string Https(int which, const std::string& path, const std::string& host = "localhost") {
    return "https://" + host + ":" + std::to_string(tls_[static_cast<std::size_t>(which)]->Port()) + path;
  }

  static std::vector<NginxServer*> tls_;  // a good certificate, one for another name, one of an unknown authority
  static NginxServer* origin_;
  static NginxServer* other_;
};
std::vector<NginxServer*> TlsTest::tls_;
NginxServer* TlsTest::origin_ = nullptr;
NginxServer* TlsTest::other_ = nullptr;

TEST_F(TlsTest, CertificatesAreCheckedAgainstTheCAFile) {
  TXMLHTTP http;
  http.CAFile = CAFile();
  EXPECT_EQ(http.Get(Https(0, "/hello.txt")), "hello world\n");
  EXPECT_EQ(http.Get(Https(0, "/hello.txt", "127.0.0.1")), "hello world\n");  // the address is in the certificate too

  const struct {
    std::string url, caFile, message;
  } failures[] = {
      {Https(1, "/hello.txt"), CAFile(),
       "Unable to send request to localhost (The host name in the certificate is invalid or does not match: "},
      {Https(2, "/hello.txt"), CAFile(),
       "Unable to send request to localhost (The certificate authority is invalid or incorrect: "},
      // The system's store does not know the test authority.
      {Https(0, "/hello.txt"), "",
       "Unable to send request to localhost (The certificate authority is invalid or incorrect: "},
  };
  for (const auto& f : failures) {
    TXMLHTTP client;
    client.CAFile = f.caFile;
    try {
      client.Get(f.url);
      ADD_FAILURE() << f.url << " passed";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().substr(0, f.message.size()), f.message) << e.Message();
    }
  }

  // The scanner's client checks the same way.
  HttpClient scanner;
  scanner.Options().CAFile = CAFile();
  EXPECT_EQ(scanner.Get(Https(0, "/hello.txt")).Body, "hello world\n");
  EXPECT_THROW(scanner.Get(Https(2, "/hello.txt")), EHttpError);
  scanner.Options().CAFile.clear();
  EXPECT_THROW(scanner.Get(Https(0, "/hello.txt")), EHttpError);
}

TEST_F(TlsTest, RedirectsToAnotherServerCarryNoCredentials) {
  const std::string home = origin_->Base();
  const std::string port = std::to_string(origin_->Port());
  const struct {
    std::string url;
    bool post, kept;
  } cases[] = {
      // The layer below follows a GET; FollowRedirect sends a POST again.
      {home + "/goto?to=/headers", false, true},
      {home + "/goto?to=http://localhost:" + port + "/headers", false, false},      // another host
      {home + "/goto?to=" + other_->Base() + "/headers", false, false},             // another port
      {home + "/goto?to=" + Https(0, "/headers", "127.0.0.1"), false, false},       // another scheme
      {home + "/goto-307?to=/headers", true, true},
      {home + "/goto-307?to=http://localhost:" + port + "/headers", true, false},
      {home + "/goto-307?to=" + other_->Base() + "/headers", true, false},
  };
  for (const auto& c : cases) {
    // Credentials from the fields, and an Authorization line of the caller's own.
    for (const bool line : {false, true}) {
      TXMLHTTP http;
      http.CAFile = CAFile();
      http.FollowRedirects = true;
      http.RequestHeaders.Add("Cookie: session=s1");
      if (line) {
        http.RequestHeaders.Add("Authorization: Bearer t1");
      } else {
        http.UserName = "user";
        http.Password = "secret";
      }
      if (c.post) http.FormFields.Add("a=1");
      const std::string echo = c.post ? http.Post(c.url) : http.Get(c.url);
      const std::string auth = line ? "Bearer t1" : "Basic dXNlcjpzZWNyZXQ=";
      const std::string expected = c.kept ? ";auth=" + auth + ";cookie=session=s1\n" : ";auth=;cookie=\n";
      EXPECT_NE(echo.find(expected), std::string::npos) << c.url << (line ? " (line)" : " (fields)") << ": " << echo;
      // The client's own settings stay for its next request.
      EXPECT_EQ(http.RequestHeaders.GetCount(), line ? 2 : 1);
    }
  }
}

}  // namespace
}  // namespace voxa
