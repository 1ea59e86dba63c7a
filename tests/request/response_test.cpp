// Response sending: the response goes out once; gzip when settings, context and client allow it
// (the body decompresses to the original, also with the gzip program); HEAD without a body and
// without opening its file; file downloads with their headers; redirects and direct writes;
// the XML error body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/GZip.h"
#include "foundation/Stats.h"
#include "foundation/WideStrings.h"
#include "foundation/XMLCursor.h"
#include "foundation/XMLHashMap.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebResponse.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "request/XMLRequestResponse.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::TempDir;

namespace fs = std::filesystem;

// Sends responses through a request bound to in-memory web objects, then takes the recorded text
// apart: Body cuts off the headers and Decompress undoes gzip. MakeRequest gives a test a fresh
// response, counter and request, which it needs for a second sending because a response goes out
// only once. The settings map is shared by the requests made this way, so its values carry over,
// while context values belong to one request and are set after MakeRequest.
std::string Decompress(const std::string& data) {
  TStringStream source(data);
  TGZState* state = GZOpenStream(&source, GZipStreamCallback, "r", 0);
  if (!state) return "<not gzip>";
  std::string out;
  char buffer[4096];
  for (int n; (n = GZRead(&source, GZipStreamCallback, state, sizeof buffer, buffer)) > 0;) out.append(buffer, n);
  GZClose(&source, GZipStreamCallback, state);
  return out;
}

// The headers end at the first empty line, and the 4 skips its two line breaks. Text without such
// a line counts as having no body.
std::string Body(const TWebResponse& response) {
  const std::size_t end = response.SentText.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.SentText.substr(end + 4);
}

class Response : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
    settings = MakeRef<TXMLHashMap>();
    // SendFile refuses files when no download folder is set, so the fixture allows its own folder.
    settings->SetValue(kDownloadDirSetting, dir.string());
    MakeRequest("GET");
  }

  void MakeRequest(const std::string& method) {
    web.Method = method;
    // Assigning a new response also wipes its callback, so OnSent has to be set again after this
    // line.
    response = TWebResponse();
    response.OnSent = [this] { ++sends; };
    sends = 0;
    request = MakeRef<TXMLRequest>(&web, &response);
    request->SetParams(settings);
  }

  // Binary mode keeps the byte count equal to the text length, which the size and length checks
  // rely on.
  fs::path WriteFile(const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // SetValues stores a server value, in contrast to SetClientValue. The sending code heeds the
  // output settings only when they come in this way.
  void Context(const std::string& name, const std::string& value) { request->GetContext()->SetValues(name, value); }

  const TempDir temp_{"response_test"};
  const fs::path dir = temp_.Path();
  Ref<TXMLHashMap> settings;
  TWebRequest web;
  TWebResponse response;
  int sends = 0;
  // Declared after web and response, whose addresses it is given, so it is destroyed before them.
  Ref<TXMLRequest> request;
};

TEST_F(Response, GoesOutOnceAndLeavesTheCallStackAsItWas) {
  request->PushCallStack("Outer");
  request->SetContentType("text/plain");
  request->SetContent("hello");
  request->SendResponse();
  request->SendResponse();
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(Body(response), "hello");
  EXPECT_NE(response.SentText.find("Content-Type: text/plain\r\n"), std::string::npos);
  // The text form ends each entry with a line break. Only the entry pushed by the test may remain
  // after sending.
  EXPECT_EQ(request->GetCallStackText(), "Outer\r\n");
}

// Sending starts with tracing off and so pushes nothing, then tracing comes on in the middle. If
// the end of the send looked only at the switch, it would pop Outer, which it never pushed.
TEST_F(Response, PopsOnlyWhatItPushedWhenTheSwitchTurnsMeanwhile) {
  request->PushCallStack("Outer");
  StackTraceEnabled = false;
  // Takes the place of the fixture's counting callback, so sends stays at 0 in this test.
  response.OnSent = [] { StackTraceEnabled = true; };
  request->SendResponse();
  StackTraceEnabled = true;
  EXPECT_EQ(request->GetCallStackText(), "Outer\r\n");
}

TEST_F(Response, NothingForAsyncRequestsOrWhenSkippedInTheGlobalParameters) {
  request->SetAsync(true);
  request->SendResponse();
  EXPECT_EQ(sends, 0);

  request->SetAsync(false);
  Ref<TXMLHashMap> global = MakeRef<TXMLHashMap>();
  // The flag is set in the global parameters attached to the context, not in the settings or the
  // context itself.
  global->SetValue("VOXA_SkipSendResponse", "1");
  Supports<IXMLContext3>(request->GetContext())->SetGlobalParams(global);
  request->SendResponse();
  EXPECT_EQ(sends, 0);
  EXPECT_FALSE(response.Sent);
}

TEST_F(Response, GzipOnlyWhenSettingsContextAndClientAllowIt) {
  struct Case {
    const char* setting;
    const char* context;
    const char* accept;
    bool gzip;
  };
  // Gzip needs the setting to be 1, a context value other than 0, and a client that names gzip in
  // any letter case. An empty context value is no objection, but an empty setting means off.
  const Case cases[] = {
      {"1", "", "deflate, gzip", true}, {"1", "", "GZip", true},      {"1", "0", "gzip", false},
      {"0", "", "gzip", false},         {"", "", "gzip", false},      {"1", "", "deflate", false},
  };
  const std::string text(5000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + "/" + c.context + "/" + c.accept);
    // Set before MakeRequest, which passes this same map to the new request.
    settings->SetValue("VOXA_GZIP", c.setting);
    MakeRequest("GET");
    Context("VOXA_GZIP", c.context);
    Context("Request.AcceptEncoding", c.accept);
    request->SetContent(text);
    request->SendResponse();
    EXPECT_EQ(response.ContentEncoding, c.gzip ? "gzip" : "");
    EXPECT_EQ(c.gzip ? Decompress(Body(response)) : Body(response), text);
    EXPECT_EQ(response.SentText.find("Content-Encoding") != std::string::npos, c.gzip);
  }
}

TEST_F(Response, CompressedStreamIsReadByTheGzipProgramAndTimed) {
  settings->SetValue("VOXA_GZIP", "1");
  // Not a plain number on purpose: whatever is made of it, the output must still be a valid gzip
  // stream.
  settings->SetValue("VOXA_GZIPCompression", "9x");
  Context("Request.AcceptEncoding", "gzip");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\n";
  auto stream = std::make_shared<TStringStream>(text);
  stream->SetPosition(stream->Size());  // the request rewinds it
  request->SetContentStream(stream);
  // The statistics are shared by the whole process, so the test compares against the count before
  // sending and not against a fixed number.
  const std::int32_t before = GZipStats.load()->Read().Count;
  LogDebugEnabled = true;  // the size report is formatted then
  request->SendResponse();
  LogDebugEnabled = false;

  // The request lets go of its stream once it has been sent.
  EXPECT_EQ(request->GetContentStream(), nullptr);
  EXPECT_EQ(GZipStats.load()->Read().Count, before + 1);
  const std::string body = Body(response);
  EXPECT_LT(body.size(), text.size() / 4);
  const fs::path file = WriteFile("body.gz", body);
  // A separate program checks the format independently of the library that wrote it. The pipe is
  // read to its end before pclose, whose result of 0 means gzip found no error, including in the
  // checksum.
  FILE* pipe = ::popen(("gzip -dc '" + file.string() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(out, text);
}

// Compression is allowed on all sides here, so the empty body alone is what keeps it off.
TEST_F(Response, EmptyContentIsNotCompressed) {
  settings->SetValue("VOXA_GZIP", "1");
  Context("Request.AcceptEncoding", "gzip");
  request->SendResponse();
  EXPECT_EQ(response.ContentEncoding, "");
  EXPECT_EQ(Body(response), "");
}

TEST_F(Response, HeadSendsHeadersWithoutBodyAndNeverOpensItsFile) {
  settings->SetValue("VOXA_GZIP", "1");
  // Lower case on purpose: the method is recognised in any case, as the HEAD requests further down
  // show.
  MakeRequest("head");
  Context("Request.AcceptEncoding", "gzip");
  const fs::path file = WriteFile("report.pdf", "%PDF");
  // With false the file is only noted, and it is opened when the response goes out.
  request->SendFile(file.string(), false);
  fs::remove(file);  // opening it now would fail
  request->SetCustomHeader("X-Kept", "yes");
  // The pending file takes precedence over this content: the length reported below is 0 for the
  // missing file, not 9 for the text.
  request->SetContent("body text");
  EXPECT_NO_THROW(request->SendResponse());
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(Body(response), "");
  EXPECT_EQ(response.ContentEncoding, "");
  EXPECT_NE(response.SentText.find("X-Kept: yes\r\n"), std::string::npos);
  EXPECT_NE(response.SentText.find("Content-Length: 0\r\n"), std::string::npos);  // the file is gone

  // The answer to HEAD carries the length of the entity it leaves out.
  MakeRequest("HEAD");
  request->SendFile(WriteFile("report.pdf", "%PDF-1.4").string(), false);
  request->SendResponse();
  EXPECT_NE(response.SentText.find("Content-Length: 8\r\n"), std::string::npos);
  EXPECT_EQ(Body(response), "");
  MakeRequest("HEAD");
  request->SetContent("body text");
  request->SendResponse();
  EXPECT_NE(response.SentText.find("Content-Length: 9\r\n"), std::string::npos);
  EXPECT_EQ(Body(response), "");
}

// The length of 11 is that of the text stream body. It has to be taken before the stream is
// released, as neither the request nor the response holds it afterwards.
TEST_F(Response, HeadFreesAPreparedStreamUnsent) {
  MakeRequest("HEAD");
  request->SetContentStream(std::make_shared<TStringStream>("stream body"));
  request->SendResponse();
  EXPECT_EQ(request->GetContentStream(), nullptr);
  EXPECT_EQ(response.ContentStream, nullptr);
  EXPECT_EQ(Body(response), "");
  EXPECT_NE(response.SentText.find("Content-Length: 11\r\n"), std::string::npos);
}

TEST_F(Response, AFileGoesOutInChunksStraightFromDisk) {
  const fs::path file = dir / "big.bin";
  std::ofstream(file, std::ios::binary).close();
  // Growing an empty file gives 8388608 bytes without writing them.
  fs::resize_file(file, 8 << 20);  // 8 MiB, sparse
  std::size_t total = 0, largest = 0, pieces = 0;
  // With a Write callback set, the response hands over its pieces here and no longer collects them
  // in SentText.
  response.Write = [&](std::string_view piece) {
    total += piece.size();
    largest = std::max(largest, piece.size());
    ++pieces;
  };
  request->SendFile(file.string(), false);
  request->SendResponse();
  EXPECT_EQ(sends, 1);
  EXPECT_TRUE(response.SentText.empty());  // nothing kept in memory
  EXPECT_NE(dynamic_cast<TFileStream*>(response.ContentStream.get()), nullptr);  // no copy of the file
  // At 65536 bytes a piece, 8388608 bytes need at least 128 pieces, which is why more than 100 are
  // expected below.
  EXPECT_LE(largest, 64u * 1024);
  EXPECT_GT(pieces, 100u);
  // The headers pass through the same callback, so the total exceeds the file size, by less than
  // 4096 bytes.
  EXPECT_GT(total, std::size_t{8} << 20);
  EXPECT_LT(total, (std::size_t{8} << 20) + 4096);
}

TEST_F(Response, FileDownloadHeaders) {
  struct Case {
    const char* file;
    const char* outputName;
    const char* type;
    const char* agent;
    const char* emlToMht;
    const char* wantType;
    const char* wantDisposition;
  };
  // The EML setting changes only the extension in the offered name, not the content type. The
  // force-download type turns the disposition into attachment. In the last case the quote and the
  // backslash each gain a backslash, and the carriage return and line feed become two underscores.
  const Case cases[] = {
      {"mail.eml", "", "", "", "1", "message/rfc822", "inline; filename=\"mail.mht\"; size=5;"},
      {"MAIL.EML", "", "", "", "", "message/rfc822", "inline; filename=\"MAIL.EML\"; size=5;"},
      {"data.bin", "", "application/force-download", "", "", "application/force-download",
       "attachment; filename=\"data.bin\"; size=5;"},
      {"data.bin", "", "", "", "", "application/octet-stream", "inline; filename=\"data.bin\"; size=5;"},
      {"data.bin", "r\xC3\xA9sum\xC3\xA9.txt", "text/plain", "Mozilla/5.0", "", "text/plain",
       "inline; filename=\"r\xC3\xA9sum\xC3\xA9.txt\"; size=5;"},
      // A name from outside data cannot end the header line or the quoted parameter.
      {"data.bin", "a\"b\\c\r\nSet-Cookie: x=1.txt", "", "", "", "application/octet-stream",
       "inline; filename=\"a\\\"b\\\\c__Set-Cookie: x=1.txt\"; size=5;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + c.outputName);
    MakeRequest("GET");
    const fs::path file = WriteFile(c.file, "12345");
    // The age of 87600 hours keeps the file's own time clearly apart from the time of sending.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10));
    Context("VOXA_OutputFileName", c.outputName);
    Context("VOXA_OutputContentType", c.type);
    Context("VOXA_UserAgent", c.agent);
    Context("VOXA_EMLtoMHT", c.emlToMht);
    request->SendFile(file.string(), false);
    request->SendResponse();
    EXPECT_EQ(Body(response), "12345");
    EXPECT_EQ(response.ContentType(), c.wantType);
    EXPECT_EQ(response.GetCustomHeader("Content-Disposition"), c.wantDisposition);
    EXPECT_EQ(response.Expires, 0);
    // Date is now, Last-Modified the file's own (ten years old) time.
    EXPECT_NEAR(response.Date, Now(), 1.0 / 24);
    EXPECT_NEAR(response.LastModified, Now() - 365 * 10, 2);
  }
}

// The same names that steer a download as server values are ignored as client values. The type
// falls back to the default and the name to that of the file, whose content is 25 bytes long.
TEST_F(Response, TheClientCannotChooseHowADownloadIsServed) {
  const fs::path file = WriteFile("upload.txt", "<script>alert(1)</script>");
  Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
  context->SetClientValue("VOXA_OutputContentType", "text/html");
  context->SetClientValue("VOXA_OutputContentDisposition", "inline");
  context->SetClientValue("VOXA_OutputFileName", "page.html");
  request->SendFile(file.string(), false);
  request->SendResponse();
  EXPECT_EQ(response.ContentType(), "application/octet-stream");
  EXPECT_EQ(response.GetCustomHeader("Content-Disposition"), "inline; filename=\"upload.txt\"; size=25;");
}

TEST_F(Response, ImmediateFileSurvivesItsDeletion) {
  const fs::path file = WriteFile("temp.txt", "at once");
  // With true the content is taken during this call, so removing the file afterwards does not
  // matter.
  request->SendFile(file.string(), true);
  fs::remove(file);
  request->SendResponse();
  EXPECT_EQ(Body(response), "at once");
}

TEST_F(Response, FileErrors) {
  try {
    // A missing file is reported at once, even though opening is put off until sending.
    request->SendFile((dir / "missing.txt").string(), false);
    FAIL() << "no exception";
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "There is no file to be streamed for this attachment/URL.");
  }

  // A pending file that is gone when the response goes out: the client gets the error as plain text.
  const fs::path file = WriteFile("gone.txt", "x");
  request->SendFile(file.string(), false);
  fs::remove(file);
  // The failure reaches both sides: the caller gets the exception, and the client has already been
  // sent an answer.
  EXPECT_THROW(request->SendResponse(), EOleException);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(response.ContentType(), "text/plain");
  // The client learns the file's name only: neither the server's folders nor the system's message.
  EXPECT_EQ(Body(response), "Error while streaming file gone.txt");
  EXPECT_NO_THROW(request->SendResponse());  // the pending file was consumed
  // The entries pushed while sending are removed on the failing path too.
  EXPECT_EQ(request->GetCallStackText(), "");
}

TEST_F(Response, ConfiguredDownloadFolderConfinesStreamedFiles) {
  fs::create_directories(dir / "public");
  // The request shares this map, so the narrower folder applies to it without a new MakeRequest.
  settings->SetValue(kDownloadDirSetting, (dir / "public").string());
  const fs::path inside = WriteFile("public/ok.txt", "ok");
  const fs::path outside = WriteFile("secret.txt", "secret");
  // The link lies inside the folder but its target does not, so comparing the path text is not
  // enough. The path with two dots also begins with the allowed folder and leads out of it.
  fs::create_symlink(outside, dir / "public" / "link.txt");
  EXPECT_THROW(request->SendFile(outside.string(), true), EOleException);
  EXPECT_THROW(request->SendFile((dir / "public" / ".." / "secret.txt").string(), true), EOleException);
  EXPECT_THROW(request->SendFile((dir / "public" / "link.txt").string(), true), EOleException);
  request->SendFile(inside.string(), false);
  request->SendResponse();
  EXPECT_EQ(Body(response), "ok");

  // Without a download folder nothing is streamed, rather than everything.
  settings->Clear();
  MakeRequest("GET");
  EXPECT_THROW(request->SendFile(inside.string(), true), EOleException);
  // This request never gets a settings map at all, which must be refused just like a map without
  // the entry.
  Ref<TXMLRequest> unconfigured = MakeRef<TXMLRequest>(&web, &response);
  EXPECT_THROW(unconfigured->SendFile(inside.string(), true), EOleException);
}

TEST_F(Response, RedirectAndDirectWrite) {
  // A direct write goes to the web request at once and leaves the response unsent.
  request->WriteString("early ");
  EXPECT_EQ(web.Written, "early ");
  // A line break in the target would start a new header line. The refusal sends nothing, so the
  // valid redirect after it still works.
  EXPECT_THROW(request->SendRedirect("/next\r\nSet-Cookie: x=1"), EOleException);
  EXPECT_FALSE(response.Sent);
  request->SendRedirect("/next?a=1");
  EXPECT_EQ(response.StatusCode, 302);
  EXPECT_EQ(response.GetCustomHeader("Location"), "/next?a=1");
  EXPECT_EQ(sends, 1);
  request->SendResponse();
  EXPECT_EQ(sends, 1);

  MakeRequest("GET");
  request->SetAsync(true);
  request->SendRedirect("/elsewhere");
  request->WriteString("late");
  EXPECT_FALSE(response.Sent);
  // MakeRequest does not reset web, so the earlier text is still there. The async request has
  // added nothing to it.
  EXPECT_EQ(web.Written, "early ");
}

TEST_F(Response, XMLErrorBody) {
  // The sequence ]]> ends a CDATA section, so the message has to be written in a way that keeps it
  // from closing the section early.
  SendErrorResponse(request, Exception("It <broke> & ]]> here"));
  EXPECT_EQ(response.ContentType(), "text/xml");
  const std::string plain = request->GetContent();
  Ref<IXMLCursor> doc = NewXMLCursor();
  doc->LoadXML(plain);
  // Server is the code given when the request has none of its own.
  EXPECT_EQ(doc->GetValue("Code"), "Server");
  EXPECT_EQ(doc->GetValue("Message"), "It <broke> & ]]> here");

  request->LogError("first <logged>");
  request->LogError("second");
  try {
    request->RaiseError("E<1>", "raised");
  } catch (const EOleException& e) {
    // The response has already gone out once, so from here on the checks read the body from the
    // request's content.
    SendErrorResponse(request, e);
  }
  doc->LoadXML(request->GetContent());
  EXPECT_EQ(doc->GetValue("Code"), "E<1>");
  // The first logged error wins over both the later one and the text of the exception.
  EXPECT_EQ(doc->GetValue("Message"), "first <logged>");
  EXPECT_EQ(request->GetContent().rfind("<Error><Code>E&lt;1&gt;</Code><Message><![CDATA[first <logged>]]>", 0), 0u);

  // Characters XML forbids, in the code or the message, are replaced: the body still parses.
  request->ClearErrors();
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  request->LogError("tab\x0B" "break");
  try {
    request->RaiseError("E\x01", "again");
  } catch (const EOleException& e) {
    SendErrorResponse(request, e);
  }
  doc->LoadXML(request->GetContent());
  EXPECT_EQ(doc->GetValue("Message"), "tab\xEF\xBF\xBD" "break");
  EXPECT_EQ(doc->GetValue("Code"), "E\xEF\xBF\xBD");
}

}  // namespace
}  // namespace voxa
