// The HTTP layer over libcurl (the client and the streamed exchange), against the scripted fake web application on 127.0.0.1
// (tests/support/fake_webapp.py; no real dealer web application exists).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/http/HttpClient.h"
#include "platform/http/HttpStream.h"
#include "platform/http/UrlEncoding.h"
#include "tests/support/fake_webapp.h"

namespace voxa {
namespace {

using voxa::testing::FakeWebApp;

std::filesystem::path BaseDir() {
  return std::filesystem::temp_directory_path() / ("voxa-http-" + std::to_string(getpid()));
}

std::filesystem::path WorkDir(const std::string& name) {
  auto dir = BaseDir() / name;
  std::filesystem::remove_all(dir);
  return dir;
}

// Removes the fakes' folders once every test has run.
class TempFolders : public ::testing::Environment {
 public:
  void TearDown() override { std::filesystem::remove_all(BaseDir()); }
};
const auto* const kTempFolders = ::testing::AddGlobalTestEnvironment(new TempFolders);

TEST(HttpClient, SendsHeadersAndKeepsCookiesForLaterRequests) {
  FakeWebApp app(WorkDir("cookies"), {"--set-cookie", "VOXA_Session=abc123"});
  HttpClient client;
  client.Options().UserAgent = "Agent/1.0";

  HttpResponse first = client.Get(app.BaseUrl() + "ReportSPL?GetXml=1", {"Accept: text/html, */*"});
  EXPECT_EQ(first.StatusCode, 200);
  EXPECT_EQ(first.StatusLine.substr(0, 5), "HTTP/");
  EXPECT_EQ(first.HeaderValue("content-type"), "text/xml");
  EXPECT_NE(first.Body.find("<document>"), std::string::npos);
  client.Get(app.BaseUrl() + "ReportSPL?GetXml=1");

  const auto requests = app.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Field("h.user-agent"), "Agent/1.0");
  EXPECT_EQ(requests[0].Field("h.accept"), "text/html, */*");
  EXPECT_EQ(requests[0].Field("h.cookie"), "");
  EXPECT_EQ(requests[1].Field("h.cookie"), "VOXA_Session=abc123");
  ASSERT_EQ(client.Cookies().Lines().size(), 1u);
  EXPECT_NE(client.Cookies().Lines()[0].find("VOXA_Session\tabc123"), std::string::npos);

  // A second client on the same jar sends the cookie too; a cleared jar sends nothing.
  HttpClient sibling(std::shared_ptr<HttpCookieJar>(&client.Cookies(), [](HttpCookieJar*) {}));
  sibling.Get(app.BaseUrl() + "ReportSPL?GetXml=1");
  client.Cookies().Clear();
  client.Get(app.BaseUrl() + "ReportSPL?GetXml=1");
  const auto later = app.Requests();
  ASSERT_EQ(later.size(), 4u);
  EXPECT_EQ(later[2].Field("h.cookie"), "VOXA_Session=abc123");
  EXPECT_EQ(later[3].Field("h.cookie"), "");
}

TEST(HttpClient, AnErrorStatusIsAnAnswer) {
  FakeWebApp app(WorkDir("status"), {"--status", "500"});
  HttpClient client;
  HttpResponse r = client.Get(app.BaseUrl() + "ReportSPL?GetXml=1");
  EXPECT_EQ(r.StatusCode, 500);
  EXPECT_NE(r.StatusLine.find("500"), std::string::npos);
  EXPECT_NE(r.Body.find("<html>"), std::string::npos);
}

TEST(HttpClient, TransferFailuresRaise) {
  FakeWebApp slow(WorkDir("slow"), {"--delay", "5"});
  HttpClient client;
  client.Options().TotalTimeout = std::chrono::milliseconds(300);
  EXPECT_THROW(client.Get(slow.BaseUrl() + "ReportSPL?GetXml=1"), EHttpError);

  FakeWebApp app(WorkDir("cap"));
  HttpClient capped;
  capped.Options().MaxBodySize = 16;
  try {
    capped.Get(app.BaseUrl() + "ReportSPL?GetXml=1");
    FAIL() << "an oversized body was accepted";
  } catch (const EHttpError& e) {
    EXPECT_NE(e.Message().find("exceeds 16 bytes"), std::string::npos) << e.Message();
  }

  // A block sink that says stop cancels the transfer; one that takes everything gets the body.
  HttpRequest request;
  request.Url = app.BaseUrl() + "ReportSPL?GetXml=1";
  request.OnData = [](std::string_view) { return false; };
  EXPECT_THROW(HttpClient().Send(request), EHttpError);
  std::string streamed;
  request.OnData = [&](std::string_view block) {
    streamed += block;
    return true;
  };
  HttpResponse r = HttpClient().Send(request);
  EXPECT_TRUE(r.Body.empty());
  EXPECT_NE(streamed.find("<document>"), std::string::npos);

  // A sink that throws stops the transfer; the exception comes out after it, never through
  // libcurl, and an allocation failure as the system's exception.
  request.OnData = [](std::string_view) -> bool { throw EConvertError("sink failed"); };
  EXPECT_THROW(HttpClient().Send(request), EConvertError);
  request.OnData = [](std::string_view) -> bool { throw std::bad_alloc(); };
  try {
    HttpClient().Send(request);
    ADD_FAILURE() << "no exception";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.Message(), "HttpClient - out of memory");
  }

  // Schemes other than http and https are refused before any transfer.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"})
    EXPECT_THROW(capped.Get(url), EHttpError) << url;
}

TEST(HttpStream, TheBodyCapHoldsForTheStreamedExchange) {
  FakeWebApp app(WorkDir("streamcap"));
  HttpStream stream;
  HttpStreamRequest request;
  request.Url = app.BaseUrl() + "ReportSPL?GetXml=1";
  request.MaxBodySize = 16;
  // The head arrives; the announced body beyond the cap fails the read, not the open.
  stream.Open(request);
  EXPECT_EQ(stream.StatusCode(), 200);
  try {
    stream.Read(4096);
    FAIL() << "an oversized body was read";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.Message(), "HttpStream - the response body exceeds 16 bytes");
  }
  EXPECT_TRUE(stream.BodyTooLarge());
  EXPECT_EQ(stream.LastErrorCode(), 63);  // CURLE_FILESIZE_EXCEEDED
  // Within the default cap the same stream reads the whole body.
  request.MaxBodySize = HttpStreamRequest().MaxBodySize;
  stream.Open(request);
  std::string body;
  for (std::string_view block; !(block = stream.Read(4096)).empty();) body += block;
  EXPECT_NE(body.find("</document>"), std::string::npos);
  EXPECT_FALSE(stream.BodyTooLarge());
}

TEST(HttpClient, LineBreaksInHeaderTextAreRefusedUnsent) {
  FakeWebApp app(WorkDir("inject"));
  const std::string url = app.BaseUrl() + "ReportSPL?GetXml=1";
  HttpClient agent;
  agent.Options().UserAgent = "Agent/1.0\r\nX-Injected: 1";
  EXPECT_THROW(agent.Get(url), EHttpError);
  HttpClient client;
  EXPECT_THROW(client.Get(url, {"Accept: */*\nX-Injected: 1"}), EHttpError);
  HttpRequest request;
  request.Url = url;
  request.Method = "GET / HTTP/1.0\r\nX-Injected: 1\r\nX:";
  EXPECT_THROW(client.Send(request), EHttpError);
  EXPECT_TRUE(app.Requests().empty());
  // The same client goes on with text that is fine.
  EXPECT_EQ(client.Get(url, {"Accept: */*"}).StatusCode, 200);
}

TEST(HttpClient, TheEnvironmentsProxyIsIgnored) {
  FakeWebApp app(WorkDir("proxy"));
  // A proxy that does not exist: were it used, the request would fail.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  HttpClient client;
  HttpResponse r = client.Get(app.BaseUrl() + "ReportSPL?GetXml=1");
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  EXPECT_EQ(r.StatusCode, 200);
}

TEST(UrlEncoding, ValuesCannotChangeTheQueryStructure) {
  struct Case {
    const char* raw;
    const char* encoded;
  };
  const Case cases[] = {
      {"a&b=c%d", "a%26b%3Dc%25d"},
      {"x y+z#w?", "x%20y%2Bz%23w%3F"},
      {"/home/spool/A-1_b.spl:~", "/home/spool/A-1_b.spl:~"},
      {"\xC3\xA9\xE2\x82\xAC", "%C3%A9%E2%82%AC"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncodeValue(c.raw), c.encoded) << c.raw;
    EXPECT_EQ(UrlDecode(UrlEncodeValue(c.raw)), c.raw) << c.raw;
  }
  EXPECT_EQ(UrlEscapeUnsafe("http://h/a b/\xC3\xA9?x=%41\t"), "http://h/a%20b/%C3%A9?x=%41%09");
  EXPECT_EQ(UrlDecode("a+b%2"), "a+b%2");
  EXPECT_EQ(UrlDecode("a+b%zz", true), "a b%zz");
}

TEST(UrlEncoding, FormValuesKeepTheFormMarksAndTurnBlanksIntoPlus) {
  const std::string raw = "two words!$'()*-.@_&=+/~:\xC3\xA9";
  const std::string encoded = UrlEncodeFormValue(raw);
  EXPECT_EQ(encoded, "two+words!$'()*-.@_%26%3d%2b%2f%7e%3a%c3%a9");
  EXPECT_EQ(UrlDecode(encoded, true), raw);
}

}  // namespace
}  // namespace voxa
