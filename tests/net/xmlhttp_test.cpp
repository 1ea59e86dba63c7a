// TXMLHTTP against a private nginx on 127.0.0.1: URLs, headers, credentials, redirects, gzip,
// progress and cancelling, errors and the one-shot routines; and against a scripted fake peer
// (tests/net/canned_server.h) for broken answers that no real server sends on purpose.
// Servers: nginx
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "net/XMLHTTP.h"
#include "platform/rtl/Streams.h"
#include "tests/net/canned_server.h"
#include "tests/net/nginx_server.h"

namespace voxa {
namespace {

using voxa::testing::NginxServer;

class XMLHTTPTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new NginxServer();
    if (server_->Port() == 0) return;
    server_->AddFile("hello.txt", "hello world\n");
    server_->AddFile("big.txt", std::string(100000, 'a') + std::string(50000, 'b'));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { VOXA_REQUIRE_NGINX(*server_); }
  static std::string Url(const std::string& path) { return server_->Base() + path; }
  static NginxServer* server_;
};
NginxServer* XMLHTTPTest::server_ = nullptr;

TEST_F(XMLHTTPTest, AbsoluteThenRelativeUrlReusesHostAndPort) {
  TXMLHTTP http;
  EXPECT_EQ(http.Get(Url("/hello.txt?x=1")), "hello world\n");
  EXPECT_EQ(http.Host, "127.0.0.1");
  EXPECT_EQ(http.Port, server_->Port());
  EXPECT_EQ(http.Scheme, "http");
  EXPECT_EQ(http.ResponseHeaders.Get(0), "HTTP/1.1 200 OK");
  EXPECT_EQ(TXMLHTTP::HeaderValue("Content-Length:", http.ResponseHeaders.GetTextStr()), " 12");

  // A relative path goes to the previous request's server, query and all.
  EXPECT_EQ(http.Get("/big.txt").size(), 150000u);
  EXPECT_EQ(http.Get("/headers?x=1#top").substr(0, 22), "uri=/headers?x=1;ua=;r");
}

TEST_F(XMLHTTPTest, SendsRequestHeadersReferrerAndUrlCredentials) {
  TXMLHTTP http;
  http.RequestHeaders.Add("User-Agent: VoxaTest/1");
  http.RequestHeaders.Add("X-Test: 42");
  http.Referrer = "http://referrer.example/";
  EXPECT_EQ(http.Get(Url("/headers")), "uri=/headers;ua=VoxaTest/1;ref=http://referrer.example/;x=42;ae=;auth=;cookie=\n");

  // Credentials from the URL open the protected folder and stay for later requests.
  server_->AddFile("index.html", "");
  std::filesystem::create_directories(server_->Dir() / "www" / "secret");
  std::ofstream(server_->Dir() / "www" / "secret" / "a.txt") << "classified";
  TXMLHTTP secure;
  EXPECT_EQ(secure.Get("http://user:secret@127.0.0.1:" + std::to_string(server_->Port()) + "/secret/a.txt"),
            "classified");
  EXPECT_EQ(secure.UserName, "user");
  EXPECT_EQ(secure.Password, "secret");
  EXPECT_EQ(secure.Get("/secret/a.txt"), "classified");

  // Wrong credentials give the server's 401 page as the body, not an exception.
  TXMLHTTP wrong;
  wrong.UserName = "user";
  wrong.Password = "nope";
  wrong.Get(Url("/secret/a.txt"));
  EXPECT_EQ(wrong.ResponseHeaders.Get(0), "HTTP/1.1 401 Unauthorized");
}

TEST_F(XMLHTTPTest, GzipResponseIsDecompressed) {
  TXMLHTTP http;
  http.GzipDownload = true;
  int blocks = 0;
  http.OnReceiveData = [&](TObject*, const void*, std::int32_t count, bool&) {
    EXPECT_LE(count, 4096);
    ++blocks;
  };
  EXPECT_EQ(http.Get(Url("/big.txt")), std::string(100000, 'a') + std::string(50000, 'b'));
  EXPECT_NE(http.ResponseHeaders.GetTextStr().find("Content-Encoding: gzip"), std::string::npos);
  EXPECT_GT(blocks, 30);
  // The line asking for it went with the request only; a reused client asks once per request.
  EXPECT_EQ(http.RequestHeaders.GetCount(), 0);
  EXPECT_NE(http.Get(Url("/headers")).find(";ae=gzip;"), std::string::npos);
  http.GzipDownload = false;
  EXPECT_NE(http.Get(Url("/headers")).find(";ae=;"), std::string::npos);
}

TEST_F(XMLHTTPTest, GzipUploadSendsCompressedFormBody) {
  TXMLHTTP http;
  http.GzipUpload = true;
  http.FormFields.Add("a=1");
  http.FormFields.Add("b=two");
  // The echo is: stored|type|VOXAFields|encoding|length.
  const std::string echo = http.Post(Url("/upload"));
  EXPECT_EQ(echo.substr(0, echo.rfind('|')), "stored|||gzip");
  const auto bodies = server_->Bodies();
  ASSERT_FALSE(bodies.empty());
  const std::string& body = bodies.back();
  ASSERT_GE(body.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x1f);
  // Inflate it back with zlib's own gzip reader.
  char out[64] = {};
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = sizeof out;
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  EXPECT_STREQ(out, "a=1&b=two");
}

TEST_F(XMLHTTPTest, ProgressEventsAndChunkSize) {
  TXMLHTTP http;
  http.ReadChunkSize = 1000;
  std::int32_t announced = -1;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  bool complete = false;
  http.OnDownloadStart = [&](TObject*, std::int32_t length) { announced = length; };
  http.OnReceiveData = [&](TObject*, const void*, std::int32_t count, bool& handled) {
    EXPECT_LE(count, 1000);
    handled = progress.size() % 2 == 1;  // every other block stays out of the result
  };
  http.OnDownloadProgress = [&](TObject*, std::int64_t position, std::int64_t total) {
    progress.emplace_back(position, total);
  };
  http.OnDownloadComplete = [&](TObject*) { complete = true; };
  const std::string body = http.Get(Url("/big.txt"));
  EXPECT_EQ(announced, 150000);
  EXPECT_TRUE(complete);
  ASSERT_GE(progress.size(), 150u);
  EXPECT_EQ(progress.back().first, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(progress.back().second, 150000);
  EXPECT_LT(body.size(), 150000u / 2 + 1000);

  // A chunk size outside 1..16384 is kept inside it.
  for (const std::int32_t size : {0, -5, 100000}) {
    TXMLHTTP other;
    other.ReadChunkSize = size;
    std::int32_t largest = 0;
    other.OnReceiveData = [&](TObject*, const void*, std::int32_t count, bool&) { largest = std::max(largest, count); };
    EXPECT_EQ(other.Get(Url(size > 0 ? "/big.txt" : "/hello.txt")).size(), size > 0 ? 150000u : 12u);
    EXPECT_LE(largest, size > 0 ? 16384 : 1);
  }
}

TEST_F(XMLHTTPTest, CancelDownloadStopsWithMessageReportedTwice) {
  TXMLHTTP http;
  std::vector<std::string> errors;
  http.OnError = [&](TObject*, const std::string& text) { errors.push_back(text); };
  http.OnReceiveData = [&](TObject*, const void*, std::int32_t, bool&) { http.CancelDownload = true; };
  try {
    http.Get(Url("/big.txt"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TXMLHTTP.GetResponse - Download cancelled");
  }
  EXPECT_EQ(errors, std::vector<std::string>(2, "TXMLHTTP.GetResponse - Download cancelled"));
  // The flag is cleared by the next read.
  http.OnReceiveData = nullptr;
  EXPECT_EQ(http.Get(Url("/hello.txt")), "hello world\n");
}

TEST_F(XMLHTTPTest, RedirectsFollowedByThePlatformOrOnRequest) {
  TXMLHTTP http;
  // A GET redirect within its scheme is followed below the client.
  EXPECT_EQ(http.Get(Url("/redirect")), "hello world\n");
  EXPECT_EQ(http.Get(Url("/redirect-abs")), "hello world\n");

  // Every redirect status: a GET is followed below the client; a POST needs FollowRedirects and
  // then goes again, with its method and fields, to the target.
  for (const char* code : {"301", "302", "303", "307", "308"}) {
    const std::string path = std::string("/moved-") + code;
    EXPECT_EQ(http.Get(Url(path)), "stored||||") << code;
    TXMLHTTP post;
    post.FormFields.Add("k=v");
    EXPECT_THROW(post.Post(Url(path)), Exception) << code;
    EXPECT_EQ(post.LastErrorCode(), ERROR_HTTP_REDIRECT_NEEDS_CONFIRMATION) << code;
    post.FollowRedirects = true;
    EXPECT_EQ(post.Post(Url(path)), "stored||||3") << code;
    EXPECT_EQ(server_->Bodies().back(), "k=v") << code;
  }

  // A POST redirect needs consent: refused without FollowRedirects...
  TXMLHTTP post;
  post.FormFields.Add("k=v");
  try {
    post.Post(Url("/post-redirect"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to send request to 127.0.0.1 (The redirection requires user confirmation)");
  }
  // ...and sent again to the target with the same method and fields with it.
  post.FollowRedirects = true;
  EXPECT_EQ(post.Post(Url("/post-redirect")), "stored||||3");
  EXPECT_EQ(server_->Bodies().back(), "k=v");
  EXPECT_EQ(post.RedirectCount, 0);

  // An endless chain ends after MaxRedirects with an empty result and no exception.
  TXMLHTTP loop;
  loop.FollowRedirects = true;
  loop.MaxRedirects = 3;
  loop.FormFields.Add("k=v");
  const std::string id = NginxServer::UniqueId();
  EXPECT_EQ(loop.Post(Url("/loop?id=" + id)), "");
  EXPECT_EQ(server_->CountRequests("POST /loop?id=" + id + "|", 4), 4u);
}

TEST_F(XMLHTTPTest, LongHeaderBlockIsReadWhole) {
  TXMLHTTP http;
  EXPECT_EQ(http.Get(Url("/long-headers")), "long\n");
  EXPECT_EQ(TXMLHTTP::HeaderValue("X-Long: ", http.ResponseHeaders.GetTextStr()), std::string(3000, 'x'));
}

TEST_F(XMLHTTPTest, ProxyAuthenticationAnswerIsRetriedThreeTimes) {
  TXMLHTTP http;
  std::vector<std::string> errors;
  int asked = 0;
  http.OnError = [&](TObject*, const std::string& text) { errors.push_back(text); };
  http.OnProxyAuthenticate = [&](std::string& user, std::string& password) {
    ++asked;
    user = "u";
    password = "p";
  };
  const std::string id = NginxServer::UniqueId();
  EXPECT_EQ(http.Get(Url("/proxy-auth?id=" + id)), "proxy auth\n");
  EXPECT_EQ(server_->CountRequests("GET /proxy-auth?id=" + id + "|", 4), 4u);
  EXPECT_EQ(asked, 1);  // the answers are kept for the later retries
  EXPECT_EQ(http.ProxyUserName, "u");
  EXPECT_EQ(errors, std::vector<std::string>{"Max authentication retries"});
}

TEST(XMLHTTP, FailuresNameTheCause) {
  struct Case {
    std::string url;
    std::string message;
  } cases[] = {
      // A port nothing listens on (the port of a socket bound but never listening).
      {"http://127.0.0.1:1/", "Unable to send request to 127.0.0.1 (A connection with the server could not be established"},
      {"http://[::1/", "Error 12005 (The URL is invalid) cracking URL http://[::1/"},
      {"ftp://127.0.0.1/x", "Unable to send request to 127.0.0.1 (The URL does not use a recognized protocol"},
  };
  for (const Case& c : cases) {
    TXMLHTTP http;
    http.TimeOut = 2000;
    std::vector<std::string> errors;
    http.OnError = [&](TObject*, const std::string& text) { errors.push_back(text); };
    try {
      http.Get(c.url);
      ADD_FAILURE() << c.url;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message().substr(0, c.message.size()), c.message) << e.Message();
    }
    EXPECT_FALSE(errors.empty());
  }
}

TEST(XMLHTTP, HeaderValueMatchesWholeNamesIgnoringCase) {
  const std::string headers =
      "HTTP/1.1 200 OK\r\nX-Original-Content-Length: 99\r\nContent-Type: text/xml\r\ncontent-length: 5\r\n"
      "X-Note: Content-Encoding: gzip\r\nContent-Encoding-Hint: gzip\r\n";
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"Content-Type:", " text/xml"},  // the blank after the colon stays
      {"Content-Length:", " 5"},       // any case, and never inside X-Original-Content-Length
      {"CONTENT-TYPE:", " text/xml"},
      {"Content-Encoding:", ""},  // neither inside another header's value nor as a longer name's start
      {"Content-Encoding", ""},
      {"content-length", " 5"},  // without its colon the name must still end at one
      {"Missing:", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TXMLHTTP::HeaderValue(c.name, headers), c.value) << c.name;
  EXPECT_EQ(TXMLHTTP::HeaderValue("A:", "A: 1\nB: 2"), " 1");  // bare LF line ends
}

TEST_F(XMLHTTPTest, CallHTTPAndHTTPGet) {
  std::string result = "unchanged";
  CallHTTP("PUT", Url("/hello.txt"), "", "", "", "", result);
  EXPECT_EQ(result, "unchanged");
  CallHTTP("POST", Url("/upload"), "", "", "x=1\r\ny=2", "X-Test: 1", result);
  EXPECT_EQ(result, "stored||||7");
  EXPECT_EQ(server_->Bodies().back(), "x=1&y=2");
  HTTPGet(Url("/hello.txt"), result);
  EXPECT_EQ(result, "hello world\n");

}

TEST_F(XMLHTTPTest, CredentialsAndBodiesNeverShowInMessagesOrTraces) {
  std::vector<std::string> texts;
  auto record = [&](TObject*, const std::string& text) { texts.push_back(text); };
  std::vector<std::string> messages;
  for (const std::string url : {"http://user:topsecret@[::1/x", "http://user:topsecret@127.0.0.1:1/x"}) {
    TXMLHTTP http;
    http.OnError = record;
    http.OnTrace = record;
    try {
      http.Get(url);
      ADD_FAILURE() << url;
    } catch (const Exception& e) {
      messages.push_back(e.Message());
    }
    try {
      std::string result;
      HTTPGet(url, result);
      ADD_FAILURE() << url;
    } catch (const Exception& e) {
      messages.push_back(e.Message());
    }
  }
  EXPECT_EQ(messages[0], "Error 12005 (The URL is invalid) cracking URL http://*****@[::1/x");
  EXPECT_EQ(messages[3].rfind("Cannot invoke http action (URL=http://*****:*****@127.0.0.1:1/x) Unable to send request", 0), 0u)
      << messages[3];

  // A form body (which may hold a password) is traced by its length.
  TXMLHTTP http;
  http.OnTrace = record;
  http.FormFields.Add("password=topsecret");
  http.Post(Url("/upload"));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "PostData: 18 bytes"), texts.end());
  for (const auto& text : messages) EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
  for (const auto& text : texts) EXPECT_EQ(text.find("topsecret"), std::string::npos) << text;
}

TEST_F(XMLHTTPTest, HeaderLineWithLineBreakIsRefused) {
  TXMLHTTP http;
  http.RequestHeaders.Add("X-Test: a");
  http.RequestHeaders.Put(0, "X-Test: a\r\nX-Injected: b");
  try {
    http.Get(Url("/headers"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error 87 (The parameter is incorrect) adding post headers");
  }
}

}  // namespace
}  // namespace voxa

namespace voxa {
namespace {

using voxa::testing::CannedServer;

std::string Gzipped(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(XMLHTTPCanned, GzipInAnyCaseOfNameAndValueIsDecoded) {
  const std::string packed = Gzipped("packed text");
  CannedServer server({
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(packed.size()) + "\r\nContent-Encoding: x-gzip\r\n\r\n" + packed,
      "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(packed.size()) + "\r\ncontent-encoding: gzip\r\n\r\n" + packed,
  });
  TXMLHTTP http;
  EXPECT_EQ(http.Get(server.Url()), "packed text");
  EXPECT_EQ(http.Get(server.Url()), "packed text");
}

TEST(XMLHTTPCanned, DamagedOrCutBodiesFailInsteadOfLookingComplete) {
  CannedServer server({
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(60, 'x'),
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8b\x08" + std::string(40, '\x55'),
  });
  TXMLHTTP http;
  std::int64_t lastTotal = 0;
  http.OnDownloadProgress = [&](TObject*, std::int64_t, std::int64_t total) { lastTotal = total; };
  try {
    http.Get(server.Url());
    ADD_FAILURE() << "a cut body was taken as complete";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Error 12030 (", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find(") reading URL http://127.0.0.1:"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(lastTotal, 100);
  try {
    http.Get(server.Url());
    ADD_FAILURE() << "a damaged gzip body was taken as complete";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TXMLHTTP.GetResponse.ProcessGunzipDownload - gzCloseCallBack");
  }
}

TEST(XMLHTTPCanned, RequestLineVersionAndBody) {
  CannedServer server({"HTTP/1.0 200 OK\r\n\r\nfine", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  TXMLHTTP http;
  http.HTTPVersion = "HTTP/1.0";
  EXPECT_EQ(http.Get(server.Url("/v?x=1")), "fine");
  http.HTTPVersion.clear();
  http.FormFields.Add("a=1");
  EXPECT_EQ(http.Get(server.Url("/g")), "ok");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /v?x=1 HTTP/1.0");
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /g HTTP/1.1");
  // A GET carries no body and so no length.
  EXPECT_EQ(requests[1].find("Content-Length"), std::string::npos);
}

TEST(XMLHTTPCanned, RelativeLocationIsTakenFromTheAnsweringRequest) {
  CannedServer server({"HTTP/1.1 307 Temporary Redirect\r\nLocation: next?b=2\r\nContent-Length: 0\r\n\r\n",
                       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"});
  TXMLHTTP http;
  http.FollowRedirects = true;
  http.FormFields.Add("a=1");
  EXPECT_EQ(http.Post(server.Url("/dir/first")), "done");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "POST /dir/next?b=2 HTTP/1.1");
}

}  // namespace
}  // namespace voxa

namespace voxa {
namespace {

using voxa::testing::CannedServer;

// The message of the exception that `request` raises ("" when none), and what OnError received.
template <class Request>
std::string FailureOf(TXMLHTTP& http, Request request, std::vector<std::string>* errors = nullptr) {
  if (errors) http.OnError = [errors](TObject*, const std::string& text) { errors->push_back(text); };
  try {
    request();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

TEST(XMLHTTPCanned, PerRequestLinesNeverEnterTheCallersList) {
  const std::string ok = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok";
  CannedServer server(std::vector<std::string>(5, ok));
  TMemoryStream file;
  file.Write("abc", 3);
  TXMLHTTP http;
  http.RequestHeaders.Add("Content-Type: text/plain");
  http.FormFields.Add("a=1");
  http.GzipUpload = true;
  http.Post(server.Url());  // 1: compressed and labelled
  http.GzipUpload = false;
  http.Post(server.Url());  // 2: plain, not labelled
  http.FormContentType = "application/x-www-form-urlencoded";
  http.Post(server.Url());  // 3: the form's type replaces the caller's
  http.UploadStreams.AddObject("f.bin", &file);
  http.Post(server.Url());  // 4: multipart, one Content-Type
  TXMLHTTP empty;
  empty.GzipUpload = true;
  empty.Post(server.Url());  // 5: nothing to compress, nothing claimed
  EXPECT_EQ(http.RequestHeaders.GetTextStr(), "Content-Type: text/plain\r\n");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  auto lines = [&](std::size_t i, const std::string& name) {
    std::vector<std::string> found;
    std::istringstream in(requests[i]);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(name + ":", 0) == 0) found.push_back(line.substr(0, line.find('\r')));
    return found;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines(0, "Content-Encoding"), Lines{"Content-Encoding: gzip"});
  EXPECT_EQ(lines(1, "Content-Encoding"), Lines{});
  EXPECT_EQ(lines(1, "Content-Type"), Lines{"Content-Type: text/plain"});
  EXPECT_EQ(lines(2, "Content-Type"), Lines{"Content-Type: application/x-www-form-urlencoded"});
  ASSERT_EQ(lines(3, "Content-Type").size(), 1u);
  EXPECT_EQ(lines(3, "Content-Type")[0].rfind("Content-Type: multipart/form-data; boundary=", 0), 0u);
  EXPECT_EQ(lines(4, "Content-Encoding"), Lines{});
  EXPECT_EQ(lines(4, "Content-Length"), Lines{"Content-Length: 0"});
}

TEST(XMLHTTPCanned, LineBreaksInTheReferrerOrMethodAreRefusedUnsent) {
  CannedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  TXMLHTTP referred;
  referred.Referrer = "http://r/\r\nX-Injected-Referrer: 1";
  EXPECT_EQ(FailureOf(referred, [&] { referred.Get(server.Url()); }).rfind("Unable to send request to 127.0.0.1 (The parameter is incorrect", 0), 0u);
  TXMLHTTP method;
  EXPECT_EQ(FailureOf(method, [&] { method.DoRequest(server.Url(), "GET / HTTP/1.1\r\nX-Injected: 1\r\nX:"); })
                .rfind("Unable to send request to 127.0.0.1 (The parameter is incorrect", 0),
            0u);
  EXPECT_TRUE(server.Requests().empty());
}

TEST(XMLHTTPCanned, BodiesBeyondTheCapsFailClearly) {
  const std::string bomb = Gzipped(std::string(4u << 20, '\0'));
  const struct {
    std::string answer, trailer;
    std::int64_t plainCap, inflatedCap;
    std::string message;
  } cases[] = {
      // An announced length beyond the cap fails before anything is read or reserved.
      {"HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\nabc", "", kDefaultMaxBodySize, kDefaultMaxBodySize,
       "TXMLHTTP.GetResponse - Response larger than 33554432 bytes"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\nab", "", kDefaultMaxBodySize, kDefaultMaxBodySize,
       "TXMLHTTP.GetResponse - Response larger than 33554432 bytes"},
      // Within a large cap the announced length reserves nothing: the cut body is reported.
      {"HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\nabc", "", 4'000'000'000, kDefaultMaxBodySize,
       "Error 12030 ("},
      // A body without an end stops at the cap.
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(65536, 'x'), 1 << 20, kDefaultMaxBodySize,
       "TXMLHTTP.GetResponse - Response larger than 1048576 bytes"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "10000\r\n" + std::string(65536, 'x') + "\r\n", 1 << 20,
       kDefaultMaxBodySize, "TXMLHTTP.GetResponse - Response larger than 1048576 bytes"},
      // A small compressed body that inflates beyond its own cap.
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" + bomb,
       "", kDefaultMaxBodySize, 1 << 20,
       "TXMLHTTP.GetResponse.ProcessGunzipDownload - Decompressed response larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    CannedServer server({c.answer}, c.trailer);
    TXMLHTTP http;
    http.MaxResponseSize = c.plainCap;
    http.MaxDecompressedSize = c.inflatedCap;
    std::vector<std::string> errors;
    const std::string message = FailureOf(http, [&] { http.Get(server.Url()); }, &errors);
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.answer.substr(0, 60);
    EXPECT_EQ(errors.size(), 2u) << message;  // from GetResponse and from DoRequest
  }
}

TEST(XMLHTTPCanned, TotalTimeOutEndsATricklingBody) {
  // Two bytes every 50 ms: never silent long enough for the connect time-out's silence rule.
  CannedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"}, "ab", 50);
  TXMLHTTP http;
  http.TotalTimeOut = 400;
  const std::string message = FailureOf(http, [&] { http.Get(server.Url()); });
  EXPECT_EQ(message.rfind("Error 12002 (The operation timed out", 0), 0u) << message;
}

TEST(XMLHTTPCanned, AllocationFailureBecomesTheSystemsException) {
  CannedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
  TXMLHTTP http;
  http.OnReceiveData = [](TObject*, const void*, std::int32_t, bool&) { throw std::bad_alloc(); };
  std::vector<std::string> errors;
  EXPECT_EQ(FailureOf(http, [&] { http.Get(server.Url()); }, &errors), "Out of memory");
  EXPECT_EQ(errors, std::vector<std::string>(2, "Out of memory"));
}

}  // namespace
}  // namespace voxa
