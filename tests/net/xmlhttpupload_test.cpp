// TXMLHTTP's request bodies against a private nginx on 127.0.0.1, which stores every body it
// receives: form bodies, multipart uploads, single-stream uploads, progress and cancelling.
// Servers: nginx
#include <gtest/gtest.h>

#include <regex>

#include "net/XMLHTTP.h"
#include "platform/rtl/Streams.h"
#include "tests/net/nginx_server.h"

namespace voxa {
namespace {

using voxa::testing::NginxServer;

// A space becomes "+", and a byte outside the safe set becomes "%" with two upper-case hex digits,
// one byte at a time: \xE9 gives %E9. The text ends at its first NUL, so the five bytes of
// "ab\0cd" encode as "ab"; that case passes an explicit length because a plain literal would
// already lose the tail on construction.
TEST(FormEncode, KeepsTheSafeSetAndEscapesTheRest) {
  const struct {
    std::string text, encoded;
  } cases[] = {
      {"a b&c=d/\xE9", "a+b%26c%3Dd%2F%E9"},
      {"$@!*'()-._", "$@!*'()-._"},
      {"x,y~\x01", "x%2Cy%7E%01"},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormEncode(c.text), c.encoded) << c.text;
}

// One server serves the whole suite, so stored bodies from earlier posts are still there; a test
// reads Bodies().back() straight after its own Post to get the right one.
class UploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new NginxServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { VOXA_REQUIRE_NGINX(*server_); }
  static std::string Url() { return server_->Base() + "/upload"; }
  // The server's echo of a stored upload: "stored", type, VOXAFields, encoding, length.
  static std::vector<std::string> Echo(const std::string& response) {
    // Empty fields are kept, so the indexes stay fixed: "stored||||9" splits into "stored", three
    // empty strings and "9", with the length at index 4.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = response.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(response.substr(start, bar - start));
    // The last field has no bar after it, so the loop leaves it for this line; a response without
    // bars comes back as a single field.
    fields.push_back(response.substr(start));
    return fields;
  }
  static NginxServer* server_;
};
NginxServer* UploadTest::server_ = nullptr;

TEST_F(UploadTest, FormBodyWithAndWithoutEncoding) {
  TXMLHTTP http;
  http.FormFields.Add("a=x y");
  http.FormFields.Add("b=1");
  std::vector<std::string> traces;
  http.OnTrace = [&](TObject*, const std::string& text) { traces.push_back(text); };
  EXPECT_EQ(http.Post(Url()), "stored||||9");  // no content type unless one is set
  EXPECT_EQ(server_->Bodies().back(), "a=x y&b=1");
  EXPECT_NE(std::find(traces.begin(), traces.end(), "PostData: 9 bytes"), traces.end());

  // The same client posts again with its fields still in place; only the space changes, to "+".
  http.EncodeFormValues = true;
  http.FormContentType = "application/x-www-form-urlencoded";
  const auto echo = Echo(http.Post(Url()));
  EXPECT_EQ(server_->Bodies().back(), "a=x+y&b=1");
  EXPECT_EQ(echo[1], "application/x-www-form-urlencoded");
  EXPECT_EQ(http.RequestHeaders.GetCount(), 0);  // the content type went with the request only

  // Names are encoded like values: a name cannot add fields of its own.
  TXMLHTTP named;
  // The entry is split at its first "=", into the name "a&admin" and the value "1=x". Each side is
  // encoded on its own and the separating "=" stays raw.
  named.EncodeFormValues = true;
  named.FormFields.Add("a&admin=1=x");
  named.Post(Url());
  EXPECT_EQ(server_->Bodies().back(), "a%26admin=1%3Dx");

  // A GET never carries the fields, nor their content type; a POST without fields has an empty body.
  TXMLHTTP get;
  get.FormFields.Add("a=1");
  get.FormContentType = "text/plain";
  server_->AddFile("x.txt", "x");
  get.Get(server_->Base() + "/x.txt");
  EXPECT_EQ(get.RequestHeaders.GetCount(), 0);
  TXMLHTTP empty;
  EXPECT_EQ(empty.Post(Url()), "stored||||0");
}

TEST_F(UploadTest, MultipartBodyHasFieldsThenFilesAndExactLength) {
  // UploadStreams gets the addresses of these locals, so they have to outlive the Post. Writing
  // leaves each stream at its end and nothing here rewinds it, yet the whole content is expected
  // in the body.
  TMemoryStream first, second;
  first.Write("abc", 3);
  const std::string big(20000, 'z');
  second.Write(big.data(), static_cast<std::int64_t>(big.size()));
  TXMLHTTP http;
  http.FormFields.Add("name=value one");
  http.FormFields.Add("n2=v2");
  http.UploadStreams.AddObject("a.bin", &first);
  http.UploadStreams.AddObject("dir/b\"x.bin", &second);
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  http.OnUploadProgress = [&](TObject*, std::int64_t position, std::int64_t total) {
    progress.emplace_back(position, total);
  };
  const auto fields = Echo(http.Post(Url()));
  const std::string body = server_->Bodies().back();
  std::smatch match;
  // The boundary is taken from the echoed content type, since the expected body is built around
  // it; the assertion stops the test before match[1] could be read without a match.
  ASSERT_TRUE(std::regex_match(fields[1], match, std::regex("multipart/form-data; boundary=(-{27}[0-9A-F]+)")));
  const std::string delimiter = "--" + match[1].str() + "\r\n";
  // EncodeFormValues is off, so "value one" keeps its space. In a file name the quote turns into
  // %22, as it would otherwise end the quoted parameter, while the slash stays.
  const std::string expected =
      delimiter + "Content-Disposition: form-data; name=\"name\"\r\n\r\nvalue one\r\n" + delimiter +
      "Content-Disposition: form-data; name=\"n2\"\r\n\r\nv2\r\n" + delimiter +
      "Content-Disposition: form-data; name=\"DataFile\"; filename=\"a.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nabc\r\n" + delimiter +
      "Content-Disposition: form-data; name=\"DataFile\"; filename=\"dir/b%22x.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" + big + "\r\n--" + match[1].str() + "--\r\n";
  EXPECT_EQ(body, expected);
  EXPECT_EQ(fields[4], std::to_string(expected.size()));

  // Progress: 0 first, one report per block of at most 8192 bytes, the total twice at the end.
  const auto total = static_cast<std::int64_t>(expected.size());
  // More than 20000 bytes need at least three blocks, which with the opening 0 makes four reports.
  // The assertion also guards the size() - 2 index below.
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress.front().first, 0);
  EXPECT_EQ(progress.front().second, total);
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_LE(progress[i].first - progress[i - 1].first, 8192);
  EXPECT_EQ(progress[progress.size() - 2].first, total);
  EXPECT_EQ(progress.back().first, total);
}

TEST_F(UploadTest, StreamUploadSendsTheStreamAloneWithFieldsInHeader) {
  TMemoryStream stream;
  const std::string data(30000, 's');
  // 30000 bytes make three full blocks of 8192 (24576) and a last one of 5424.
  stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
  TMemoryStream ignored;
  ignored.Write("zz", 2);
  TXMLHTTP http;
  http.StreamUpload = true;
  http.GzipUpload = true;  // the stream travels as it is, so no Content-Encoding is claimed
  http.FormFields.Add("a=1");
  http.FormFields.Add("b=two words");
  http.UploadStreams.AddObject("s.bin", &stream);
  http.UploadStreams.AddObject("ignored.bin", &ignored);
  int reports = 0;
  http.OnUploadProgress = [&](TObject*, std::int64_t, std::int64_t total) {
    // Checked on every report: the total counts the first stream alone, without the fields or the
    // second stream's two bytes.
    EXPECT_EQ(total, 30000);
    ++reports;
  };
  const auto fields = Echo(http.Post(Url()));
  EXPECT_EQ(server_->Bodies().back(), data);
  EXPECT_EQ(fields[1], "x-stream");
  // The pairs are joined by commas, and one that contains a space is put in quotes as a whole.
  EXPECT_EQ(fields[2], "a=1,\"b=two words\"");
  EXPECT_EQ(fields[3], "");
  EXPECT_GE(reports, 5);  // 0, four blocks, the end
}

TEST_F(UploadTest, CancelInProgressStopsBothUploadKinds) {
  for (const bool streamed : {false, true}) {
    TMemoryStream stream;
    const std::string data(50000, 'c');
    stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
    TXMLHTTP http;
    http.StreamUpload = streamed;
    http.UploadStreams.AddObject("c.bin", &stream);
    std::int64_t last = 0;
    http.OnUploadProgress = [&](TObject*, std::int64_t position, std::int64_t) {
      last = position;
      // The opening report at 0 must not cancel, or no block would be sent. The flag set at 8192
      // is seen before the next block, so last keeps that value; 50000 bytes leave plenty unsent.
      if (position > 0) http.CancelUpload = true;
    };
    try {
      http.Post(Url());
      // Unlike FAIL, this does not return from the test, so the other upload kind still runs.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), streamed ? "TXMLHTTP.DoRequest.StreamUploadFile - Upload cancelled"
                                      : "TXMLHTTP.DoRequest.UploadFiles - Upload cancelled");
    }
    EXPECT_EQ(last, 8192);  // stopped before the second block
  }
}

TEST_F(UploadTest, ListedUploadWithoutStreamAndUnsafeFields) {
  TXMLHTTP http;
  // Add, unlike AddObject, attaches no stream to the name; the Post then fails with a message
  // naming the entry.
  http.UploadStreams.Add("missing.bin");
  try {
    http.Post(Url());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Stream[missing.bin] is nil");
  }

  // A field value with a line break cannot reach the header of a stream upload.
  TMemoryStream stream;
  stream.Write("x", 1);
  TXMLHTTP streamed;
  streamed.StreamUpload = true;
  streamed.UploadStreams.AddObject("x", &stream);
  streamed.FormFields.Add("a=1");
  // Put replaces entry 0 with text holding a CR LF. Fields of a stream upload travel in a request
  // header, where what follows the break would read as a header line of its own, so Post throws
  // instead.
  streamed.FormFields.Put(0, "a=1\r\nX-Injected: yes");
  try {
    streamed.Post(Url());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error 87 (The parameter is incorrect) adding post headers");
  }
}

}  // namespace
}  // namespace voxa
