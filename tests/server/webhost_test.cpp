// The HTTP host over real HTTP on 127.0.0.1 (libcurl and plain sockets as clients): how a request
// is built from a connection, uploads, streamed files, keep-alive, HTTPS and the bounds on what a
// client can make the host hold.
// Labels: threads
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/XMLContext.h"
#include "platform/rtl/Streams.h"
#include "platform/web/WebRequest.h"
#include "server/XMLApplication.h"
#include "server/web/HttpHost.h"
#include "tests/server/CurlFetch.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCA.h"

namespace voxa {
namespace {

using testing::Fetch;
using testing::FetchWith;
using testing::TCurl;
using testing::TempDir;

// Reads the whole file byte for byte. A file that can't be opened yields an empty string, so a
// missing upload shows up as a content mismatch in the caller.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The temporary stream is destroyed at the end of the statement,
// so the bytes are written out before the function returns.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Bytes that are not all alike, so a chunk out of place shows.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  // Steps of 7 modulo 26 repeat every 26 bytes, and i / 4096 moves the letters on by one per
  // 4096-byte block. Index 0 gives 'a', index 1 gives 'h', and index 4096 gives (28672 + 1) % 26 =
  // 21, 'v'. The text as a whole repeats after 26 * 4096 = 106496 bytes.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

// Sends Text on a new connection and reads until the server closes it; "[still open]" ends the
// answer when the server kept the connection open for 30 s.
std::string RawExchange(std::uint16_t port, const std::string& text) {
  // The result of the send below is ignored because a server may refuse a request and close before
  // it has taken all of the text. What counts for the callers is the answer.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // This text matches no status line, so the caller's comparison fails and prints it.
    return "connect failed";
  }
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    // The 30 s apply to one wait and start again after each piece received, so they bound the
    // server's silence and not the whole exchange.
    if (::poll(&p, 1, 30000) <= 0) {
      answer += "[still open]";
      break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative value an error such as a reset. Both end the loop
    // and keep what had already arrived, which matters when the server closes with part of the
    // request unread.
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Fixture for one host on a free local port. A test puts its handler in onRequest_, calls Start()
// and then sends requests to URL(). The handler has to be in place before Start(), because the
// host's threads read onRequest_ without a lock.
class WebHostTest : public ::testing::Test {
 protected:
  void SetUp() override { application_ = MakeRef<TXMLApplication>(root_.Path().string()); }
  void TearDown() override {
    // host_ is null when a test ends before calling Start().
    if (host_) host_->Stop();
  }

  // Bounds small enough for a test to exceed quickly: a 6000-byte header passes 4096, a 2 MiB body
  // passes 1 MiB, and an unfinished request runs out of time after 300 ms.
  THostSettings Settings() {
    THostSettings s;
    // Port 0 lets the system pick a free port; host_->Port() tells which one it was.
    s.Port = 0;
    s.IOThreads = 2;
    s.Workers = 4;
    s.MaxHeaderSize = 4096;
    s.MaxBodySize = 1024 * 1024;
    s.RequestTimeoutMs = 300;
    s.MaxFormFields = 100;
    // An upload folder of its own lets a test check that nothing is left behind.
    s.UploadTempDir = uploads_.Path().string();
    return s;
  }

  void Start(THostSettings settings = {}) {
    // An empty UploadTempDir is taken to mean that no settings were given, and then the whole
    // structure is replaced. A test that changes one value must therefore start from Settings(),
    // or its change is lost.
    if (settings.UploadTempDir.empty()) settings = Settings();
    // The host gets a plain pointer, so application_ has to outlive it. The lambda looks up
    // onRequest_ at the time of the request, and without a handler it leaves the request as it is.
    host_ = std::make_unique<THttpHost>(application_.get(), settings, [this](const Ref<IXMLRequest>& request) {
      if (onRequest_) onRequest_(request);
    });
    host_->Start();
  }

  // Valid only after Start(), since it reads the port from host_.
  std::string URL(const std::string& path) { return "http://127.0.0.1:" + std::to_string(host_->Port()) + path; }

  TempDir root_{"voxa-webhost-root"};
  TempDir uploads_{"voxa-webhost-uploads"};
  Ref<TXMLApplication> application_;
  std::function<void(const Ref<IXMLRequest>&)> onRequest_;
  // Declared last and so destroyed first, while the application, the handler and the folders it
  // uses still exist.
  std::unique_ptr<THttpHost> host_;
};

TEST_F(WebHostTest, ClientValuesEnterInOrderAndServerValuesWin) {
  std::vector<std::string> names;
  std::map<std::string, std::pair<std::string, TValueOrigin>> seen;
  // Keeps the request alive after its handler returns, so its action, cookies and HTTP fields can
  // be checked from the test.
  Ref<IXMLRequest2> kept;
  std::string fields;
  onRequest_ = [&](const Ref<IXMLRequest>& request) {
    const Ref<IXMLContext2> context = Supports<IXMLContext2>(request->GetContext());
    // Walks the context by index because the order of the names is part of what is checked, as
    // well as their values and origins.
    for (int i = 0; i < context->GetCount(); ++i) {
      names.push_back(context->GetName(i));
      seen[context->GetName(i)] = {context->GetValueAt(i), context->GetOriginAt(i)};
    }
    kept = Supports<IXMLRequest2>(request);
    fields = kept->GetHTTPFields().GetTextStr();
    request->SetContent("ok");
  };
  Start();
  const testing::TFetched answer = FetchWith(
      URL("/voxa/Show?q=query&same=query&Action=Evil&Request.RemoteAddr=10.9.9.9&VOXA_HTTPS=1"), [](CURL* curl) {
        // Setting the post fields makes this a POST with a URL-encoded form. Together with the
        // query and the cookies, "same" and "cookie" each arrive from two sources.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "f=form&same=form&cookie=form");
        // The second cookie tries to set a server value, as Action, Request.RemoteAddr and
        // VOXA_HTTPS do in the query.
        curl_easy_setopt(curl, CURLOPT_COOKIE, "cookie=jar; VOXA_ScriptName=/evil");
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "probe/1.0");
        curl_easy_setopt(curl, CURLOPT_REFERER, "http://ref.example/");
        // Makes curl send an Authorization header, which the last two checks of this test look
        // for.
        curl_easy_setopt(curl, CURLOPT_USERPWD, "ann:secret");
      });
  ASSERT_EQ(answer.Status, 200) << answer.Body;
  EXPECT_EQ(answer.Body, "ok");

  // Query first, then the form, then the cookies: a later source replaces an earlier value.
  const std::vector<std::string> clientOrder = {"q", "same", "Action", "Request.RemoteAddr", "VOXA_HTTPS", "f", "cookie"};
  // Guards the range below, which would run past the end of a shorter list. Only the first seven
  // names are compared, as further ones follow. "same" and "cookie" keep the place of their first
  // appearance although a later source replaced their values.
  ASSERT_GE(names.size(), clientOrder.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + clientOrder.size()), clientOrder);
  EXPECT_EQ(seen["same"].first, "form");
  EXPECT_EQ(seen["cookie"].first, "jar");
  EXPECT_EQ(seen["q"].second, TValueOrigin::Client);
  EXPECT_EQ(seen["f"].second, TValueOrigin::Client);

  // The server's values replace what the client sent under their names.
  const std::map<std::string, std::string> server = {
      {"Action", "Show"}, {"Request.RemoteAddr", "127.0.0.1"}, {"Request.RemoteHost", "127.0.0.1"},
      {"VOXA_HTTPS", "0"}, {"VOXA_ScriptName", "/voxa"}, {"VOXA_UserAgent", "probe/1.0"},
      {"Request.Referer", "http://ref.example/"},
      {"Request.URL", "/voxa/Show?q=query&same=query&Action=Evil&Request.RemoteAddr=10.9.9.9&VOXA_HTTPS=1"},
      {"VOXA_Host", "127.0.0.1:" + std::to_string(host_->Port())}};
  for (const auto& [name, value] : server) {
    EXPECT_EQ(seen[name].first, value) << name;
    EXPECT_EQ(seen[name].second, TValueOrigin::Server) << name;
  }
  EXPECT_EQ(kept->GetAction(), "Show");
  EXPECT_FALSE(kept->GetLocal());
  EXPECT_EQ(kept->GetCookies().GetValue("cookie"), "jar");
  EXPECT_NE(fields.find("METHOD=POST"), std::string::npos);
  EXPECT_NE(fields.find("HTTP_USER_AGENT=probe/1.0"), std::string::npos);
  EXPECT_NE(fields.find("PATH_INFO=/Show"), std::string::npos);
  // The field must be listed, with an empty value: the index shows that the name is there, the
  // next check that the credentials are gone.
  EXPECT_GE(kept->GetHTTPFields().IndexOfName("HTTP_AUTHORIZATION"), 0);
  EXPECT_EQ(kept->GetHTTPFields().GetValue("HTTP_AUTHORIZATION"), "") << "credentials are not kept";
}

// An action is the decoded path after the script name, without a trailing slash: /voxa/A%20B/
// gives "A B", and an empty rest gives "Default". /voxas/Show shows that sharing the first letters
// with /voxa is not enough. The two requests answered 404 must not reach the handler, hence three
// recorded actions for five requests.
TEST_F(WebHostTest, UrlsOutsideTheScriptNameAndTheDefaultAction) {
  std::vector<std::string> actions;
  std::mutex lock;
  onRequest_ = [&](const Ref<IXMLRequest>& request) {
    std::lock_guard guard(lock);
    actions.push_back(request->GetContext()->GetValue("Action"));
  };
  Start();
  EXPECT_EQ(Fetch(URL("/voxa")).Status, 200);
  EXPECT_EQ(Fetch(URL("/voxa/")).Status, 200);
  EXPECT_EQ(Fetch(URL("/voxa/A%20B/")).Status, 200);
  EXPECT_EQ(Fetch(URL("/voxas/Show")).Status, 404);
  EXPECT_EQ(Fetch(URL("/other")).Status, 404);
  EXPECT_EQ(actions, (std::vector<std::string>{"Default", "Default", "A B"}));
}

TEST_F(WebHostTest, MultipartUploadBecomesAFileTheRequestOwns) {
  const std::string content = Pattern(300 * 1024);
  WriteFile(root_ / "report.bin", content);
  std::string field, path, stored, text, otherPath;
  int count = 0;
  // The stored file has to be read inside the handler, since it is gone once the request is over.
  onRequest_ = [&](const Ref<IXMLRequest>& request) {
    count = request->GetFileCount();
    field = request->GetFileFieldName(0);
    path = Supports<IXMLRequest2>(request)->GetFiles().GetValueFromIndex(0);
    otherPath = Supports<IXMLRequest2>(request)->GetFiles().GetValueFromIndex(1);
    stored = FileText(path);
    text = request->GetContext()->GetValue("note");
  };
  Start();
  const std::string upload = (root_ / "report.bin").string();
  const testing::TFetched answer = FetchWith(URL("/voxa/Upload"), [&](CURL* curl) {
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "note");
    curl_mime_data(part, "hello", CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime);
    curl_mime_name(part, "doc");
    // This call also sets the part's file name from the local path, so the call that replaces the
    // name has to come after it.
    curl_mime_filedata(part, upload.c_str());
    curl_mime_filename(part, "..\\..\\report.bin");  // a client path: only its last part counts
    part = curl_mime_addpart(mime);
    curl_mime_name(part, "doc2");
    curl_mime_data(part, "same name", CURL_ZERO_TERMINATED);
    curl_mime_filename(part, "report.bin");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    // The transfer starts after this lambda has returned and still needs the form, so a plain
    // local would be freed too early. The form is released at the next reset or when the thread
    // ends.
    static thread_local std::unique_ptr<curl_mime, decltype(&curl_mime_free)> keep(nullptr, curl_mime_free);
    keep.reset(mime);
  });
  ASSERT_EQ(answer.Status, 200);
  // Three parts were sent, but "note" has no file name and so becomes a form value instead of a
  // file.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(field, "doc");
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(std::filesystem::path(path).filename(), "report.bin");
  // Compared with == inside EXPECT_TRUE so that a failure doesn't print two texts of 300 KiB.
  EXPECT_TRUE(stored == content) << "the stored upload differs from what was sent";
  EXPECT_NE(path, otherPath) << "two uploads with one file name keep both";
  // The stored file lies two folders below the upload folder, so the "..\\..\\" in the client's
  // file name did not lead out of it.
  EXPECT_EQ(std::filesystem::path(path).parent_path().parent_path().parent_path(), uploads_.Path());
  // Once the request is over, nothing of it is left in the upload folder.
  EXPECT_TRUE(std::filesystem::is_empty(uploads_.Path()));
}

TEST_F(WebHostTest, StreamsAFileAndAnswersHead) {
  // The odd 17 bytes make the last piece a partial one for a sender working in blocks of a power
  // of two.
  const std::string content = Pattern(3 * 1024 * 1024 + 17);
  WriteFile(root_ / "big.bin", content);
  onRequest_ = [&](const Ref<IXMLRequest>& request) { request->SendFile((root_ / "big.bin").string(), false); };
  Start();
  const testing::TFetched answer = Fetch(URL("/voxa/Download"));
  ASSERT_EQ(answer.Status, 200) << answer.Body.substr(0, 200);
  EXPECT_EQ(answer.Body.size(), content.size());
  EXPECT_TRUE(answer.Body == content) << "the streamed file differs";
  EXPECT_NE(answer.Head.find("Content-Disposition: inline; filename=\"big.bin\""), std::string::npos) << answer.Head;

  // CURLOPT_NOBODY sends a HEAD request. The same handler runs, and the answer must announce the
  // full length of the file without sending it.
  const testing::TFetched head = FetchWith(URL("/voxa/Download"), [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); });
  EXPECT_EQ(head.Status, 200);
  EXPECT_TRUE(head.Body.empty());
  EXPECT_NE(head.Head.find("Content-Length: " + std::to_string(content.size())), std::string::npos) << head.Head;
}

TEST_F(WebHostTest, ResponseCarriesStatusHeadersAndCookies) {
  // Two cookies are set to show that the second adds a Set-Cookie line of its own and doesn't
  // replace the first.
  onRequest_ = [](const Ref<IXMLRequest>& request) {
    Supports<IXMLRequest2>(request)->SetStatusCode(201);
    request->SetContentType("text/xml");
    request->SetCustomHeader("X-Trace", "t1");
    request->SetCookie("a", "1", "", "/", 0);
    request->SetCookie("b", "2", "", "/", 0);
    request->SetContent("<r/>");
  };
  Start();
  const testing::TFetched answer = Fetch(URL("/voxa/Make"));
  EXPECT_EQ(answer.Status, 201);
  EXPECT_EQ(answer.Body, "<r/>");
  for (const char* line : {"Content-Type: text/xml", "X-Trace: t1", "Set-Cookie: a=1; path=/", "Set-Cookie: b=2; path=/"})
    EXPECT_NE(answer.Head.find(line), std::string::npos) << line << "\n" << answer.Head;
}

// What a request writes straight to the client (a progress page) reaches the client while the
// request still runs: the request waits for the client to have the first part before the next.
TEST_F(WebHostTest, StreamsDirectWritesWhileTheRequestRuns) {
  // Shared by the handler, which waits for the first part, and the curl callback, which adds what
  // arrives. The mutex guards received.
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::string received;
  } shared;
  bool arrivedInTime = false;
  onRequest_ = [&](const Ref<IXMLRequest>& request) {
    request->SetContent("<page>");
    request->SendResponse();
    request->WriteString("<step1>");
    std::unique_lock guard(shared.lock);
    // If the host held the writes back until the end of the request, this wait would run out after
    // 30 s and the test would fail instead of hanging.
    arrivedInTime = shared.changed.wait_for(guard, std::chrono::seconds(30),
                                            [&] { return shared.received.find("<step1>") != std::string::npos; });
    // The curl callback needs this lock to take in more data, so it is not held while writing.
    guard.unlock();
    request->WriteString("<step2>");
  };
  Start();
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, URL("/voxa/Progress").c_str());
  // An empty proxy overrides proxy settings from the environment, which could otherwise catch the
  // local request.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &shared);
  // curl_easy_setopt takes variable arguments, so the plus sign is needed to turn the lambda into
  // a plain function pointer. The callback must return the full byte count, as curl ends the
  // transfer with an error on any other number.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* target) {
    auto* state = static_cast<Shared*>(target);
    std::lock_guard guard(state->lock);
    state->received.append(data, size * count);
    state->changed.notify_all();
    return size * count;
  });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(arrivedInTime) << "the first write reached the client only with the end of the request";
  EXPECT_EQ(shared.received, "<page><step1><step2>");
}

// A client that leaves in the middle of a streamed answer: the request writes on into nothing,
// ends, and the host goes on serving.
TEST_F(WebHostTest, AClientLeavingAStreamedAnswerDisturbsNothing) {
  std::mutex lock;
  std::condition_variable changed;
  // Both flags are guarded by lock: left tells the handler that the client has closed its socket,
  // done tells the test that the handler got through its writes.
  bool left = false, done = false;
  onRequest_ = [&](const Ref<IXMLRequest>& request) {
    if (request->GetContext()->GetValue("Action") != "Progress") return request->SetContent("fine");
    request->WriteString("<first>");
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(30), [&] { return left; });
    guard.unlock();
    const std::string chunk(64 * 1024, 'p');
    // 40 writes of 64 KiB, 2.5 MiB in total, go to a client that has gone. If one of them threw or
    // blocked, done would stay false and the wait below would fail after 60 s.
    for (int i = 0; i < 40; ++i) request->WriteString(chunk);
    guard.lock();
    done = true;
    changed.notify_all();
  };
  Start();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(host_->Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string get = "GET /voxa/Progress HTTP/1.1\r\nHost: h\r\n\r\n";
  ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
  std::string received;
  char buffer[4096];
  // The marker may arrive split over several reads, so the search covers everything received so
  // far.
  while (received.find("<first>") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << received;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  {
    std::unique_lock guard(lock);
    left = true;
    changed.notify_all();
    // The wait gives up the lock while it sleeps, which lets the handler see left and later set
    // done.
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return done; }));
  }
  EXPECT_EQ(Fetch(URL("/voxa/Good")).Body, "fine");
  // The count may drop slightly after the client has its answer, so the check allows it a bounded
  // number of tries.
  for (int i = 0; i < 1000000 && host_->InFlight() > 0; ++i) std::this_thread::yield();
  EXPECT_EQ(host_->InFlight(), 0);
}

TEST_F(WebHostTest, DirectWritesBeforeTheResponseStartAPage) {
  // Writing before any content is set must open the answer itself, as text/html, and the content
  // set afterwards follows what was written.
  onRequest_ = [](const Ref<IXMLRequest>& request) {
    request->WriteString("<before>");
    request->SetContent("<page>");
  };
  Start();
  const testing::TFetched answer = Fetch(URL("/voxa/Progress"));
  EXPECT_EQ(answer.Body, "<before><page>");
  EXPECT_NE(answer.Head.find("Content-Type: text/html"), std::string::npos) << answer.Head;
}

TEST_F(WebHostTest, KeepsTheConnectionAcrossRequests) {
  onRequest_ = [](const Ref<IXMLRequest>& request) { request->SetContent("x"); };
  Start();
  // One curl handle for the whole test, because the connection to be used again is kept with the
  // handle.
  TCurl curl;
  EXPECT_EQ(curl.Fetch(URL("/voxa/A")).NewConnections, 1);
  for (int i = 0; i < 3; ++i) {
    const testing::TFetched again = curl.Fetch(URL("/voxa/B"));
    EXPECT_EQ(again.Status, 200);
    EXPECT_EQ(again.NewConnections, 0) << "request " << i << " opened a new connection";
  }
}

// Requests run side by side on the workers: each of these waits until all of them are in.
TEST_F(WebHostTest, RunsRequestsConcurrently) {
  // Equal to the Workers in Settings(). With more requests than workers they could not all be
  // inside at once, and each would wait out its 30 s.
  constexpr int kRequests = 4;
  std::mutex lock;
  std::condition_variable changed;
  int inside = 0;
  onRequest_ = [&](const Ref<IXMLRequest>& request) {
    std::unique_lock guard(lock);
    ++inside;
    changed.notify_all();
    // inside is never lowered, so a thread that wakes late still finds the condition true.
    const bool all = changed.wait_for(guard, std::chrono::seconds(30), [&] { return inside == kRequests; });
    request->SetContent(all ? "together" : "alone");
  };
  Start();
  std::vector<std::thread> clients;
  // Sized before the threads start, so each writes to its own element and the vector never moves.
  std::vector<std::string> bodies(kRequests);
  for (int i = 0; i < kRequests; ++i)
    clients.emplace_back([&, i] { bodies[i] = Fetch(URL("/voxa/Wait?n=" + std::to_string(i))).Body; });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(bodies, std::vector<std::string>(kRequests, "together"));
}

TEST_F(WebHostTest, ADispatchFailureIsAnswered500) {
  onRequest_ = [](const Ref<IXMLRequest>&) { throw Exception("broken"); };
  Start();
  EXPECT_EQ(Fetch(URL("/voxa/Fail")).Status, 500);
}

// Every bound answers its own status and leaves the host serving the next request.
TEST_F(WebHostTest, RequestsOverALimitGetTheirStatus) {
  onRequest_ = [](const Ref<IXMLRequest>& request) { request->SetContent("fine"); };
  Start();
  // 2097152 bytes, the length announced in the first case and twice MaxBodySize.
  const std::string big(2 * 1024 * 1024, 'x');
  struct Case {
    const char* name;
    // Runs inside the loop below, so each exchange is followed directly by its own checks.
    std::function<std::string()> send;  // the answer's status line
    const char* status;
  };
  const std::uint16_t port = host_->Port();
  const std::vector<Case> cases = {
      {"announced body over the limit",
       [&] { return RawExchange(port, "POST /voxa/A HTTP/1.1\r\nHost: h\r\nContent-Length: 2097152\r\n\r\n" + big); },
       "HTTP/1.1 413"},
      {"chunked body over the limit",
       [&] {
         std::string chunks;
         // Each chunk is 0x10000 = 65536 bytes. Sixteen of them make exactly the 1 MiB allowed and
         // the 17th goes over it. No length is announced, so the host has to count while it reads.
         for (int i = 0; i < 40; ++i) chunks += "10000\r\n" + std::string(0x10000, 'y') + "\r\n";
         return RawExchange(port, "POST /voxa/A HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n");
       },
       "HTTP/1.1 413"},
      {"a form of more fields than allowed",
       [&] {
         std::string form = "a=";
         // 201 fields in 602 bytes: over the limit of 100 fields, while far below the limit on the
         // body.
         for (int i = 0; i < 200; ++i) form += "&f=";
         return RawExchange(port, "POST /voxa/A HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form);
       },
       "HTTP/1.1 413"},
      {"header block over the limit",
       [&] { return RawExchange(port, "GET /voxa/A HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(6000, 'z') + "\r\n\r\n"); },
       "HTTP/1.1 431"},
      {"header block over the library's bound",
       [&] { return RawExchange(port, "GET /voxa/A HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(40000, 'z') + "\r\n\r\n"); },
       "HTTP/1.1 431"},
      {"headers that never end", [&] { return RawExchange(port, "GET /voxa/A HTTP/1.1\r\nHost: h\r\n"); },
       "HTTP/1.1 408"},
      {"a body that stops short",
       [&] { return RawExchange(port, "POST /voxa/A HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\nonly part"); },
       "HTTP/1.1 408"},
      {"a form cut short", [&] {
         // The closing boundary is missing, but Content-Length matches what is sent. The HTTP body
         // is complete and only the form is broken, hence 400 and not the 408 of a body that stops
         // short.
         const std::string body = "--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue";
         return RawExchange(port, "POST /voxa/A HTTP/1.1\r\nHost: h\r\nConnection: close\r\n"
                                  "Content-Type: multipart/form-data; boundary=XX\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body);
       },
       "HTTP/1.1 400"},
  };
  for (const Case& c : cases) {
    const std::string answer = c.send();
    // Twelve characters cover the version and the status code, as in "HTTP/1.1 413".
    EXPECT_EQ(answer.substr(0, 12), c.status) << c.name << ": " << answer.substr(0, 80);
    EXPECT_EQ(answer.find("[still open]"), std::string::npos) << c.name << ": the connection stayed open";
    const testing::TFetched good = Fetch(URL("/voxa/Good"));
    EXPECT_EQ(good.Status, 200) << "after " << c.name;
    EXPECT_EQ(good.Body, "fine") << "after " << c.name;
  }
  // The library reports an exchange complete just after its client has the answer.
  for (int i = 0; i < 1000000 && host_->InFlight() > 0; ++i) std::this_thread::yield();
  EXPECT_EQ(host_->InFlight(), 0);
}

TEST_F(WebHostTest, ClosesAConnectionIdleBetweenRequests) {
  onRequest_ = [](const Ref<IXMLRequest>& request) { request->SetContent("fine"); };
  THostSettings settings = Settings();
  // One second of idle time, longer than the request timeout of 300 ms. An idle connection must
  // not be treated as a request that is late, which would be answered 408.
  settings.KeepAliveTimeoutSeconds = 1;
  Start(settings);
  // RawExchange returns when the host closes the connection, so the call itself waits for the idle
  // timeout.
  const std::string answer = RawExchange(host_->Port(), "GET /voxa/A HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(answer.find("408"), std::string::npos) << "an idle connection is closed without an answer";
  EXPECT_EQ(answer.find("[still open]"), std::string::npos);
}

TEST_F(WebHostTest, ServesHttpsWithTheConfiguredCertificate) {
  std::string https;
  onRequest_ = [&](const Ref<IXMLRequest>& request) {
    https = request->GetContext()->GetValue("VOXA_HTTPS");
    request->SetContent("secure");
  };
  THostSettings settings = Settings();
  settings.CertificateFile = (testing::TestCA() / "server.pem").string();
  settings.CertificateKeyFile = (testing::TestCA() / "server.key").string();
  Start(settings);
  // curl checks the certificate chain and the host name by default, so the transfer succeeds only
  // if this authority vouches for a certificate that covers 127.0.0.1.
  const std::string ca = (testing::TestCA() / "ca.pem").string();
  const testing::TFetched answer =
      FetchWith("https://127.0.0.1:" + std::to_string(host_->Port()) + "/voxa/S",
                [&](CURL* curl) { curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str()); });
  // A failed handshake leaves no HTTP status to look at, so the curl result is checked first.
  ASSERT_EQ(answer.Code, CURLE_OK) << curl_easy_strerror(answer.Code);
  EXPECT_EQ(answer.Body, "secure");
  EXPECT_EQ(https, "1");
}

TEST(WebHostSettings, ReadsTheSettingsAndTheListeningAddress) {
  Ref<TXMLHashMap> values = MakeRef<TXMLHashMap>();
  values->SetValue("VOXA_ScriptName", "app");
  values->SetValue("VOXA_MaxBodySize", "1000");
  values->SetClientValue("VOXA_RequestTimeout", "1");  // a client value is no setting
  const THostSettings s = ReadHostSettings(values);
  EXPECT_EQ(s.ScriptName, "app");
  EXPECT_EQ(s.MaxBodySize, 1000);
  // 30000 is the default: the value "1" was stored as a client value and is passed over.
  EXPECT_EQ(s.RequestTimeoutMs, 30000u);
  // A number with trailing characters is refused as a whole, not read as 12.
  values->SetValue("VOXA_MaxBodySize", "12x");
  EXPECT_THROW(ReadHostSettings(values), Exception);

  THostSettings listen;
  SetListenAddress(listen, "0.0.0.0:9000");
  EXPECT_EQ(listen.Address, "0.0.0.0");
  EXPECT_EQ(listen.Port, 9000);
  // The brackets separate the colons of an IPv6 address from the one before the port, and they are
  // not part of the stored address.
  SetListenAddress(listen, "[::1]:81");
  EXPECT_EQ(listen.Address, "::1");
  // Refused in turn: no colon, no port after it, a port above 65535, and no address before it.
  for (const char* bad : {"9000", "host:", "host:70000", ":80"}) EXPECT_THROW(SetListenAddress(listen, bad), Exception) << bad;
}

}  // namespace
}  // namespace voxa
