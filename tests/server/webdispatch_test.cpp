// The server started from a configuration folder (TServer, as voxa-server starts it) and driven
// over HTTP on 127.0.0.1 with libcurl: the pools of the configuration, a gram page, the default
// and an unknown action, a pool redirect and a redirect ping-pong, a services file touched while
// the server runs, asynchronous requests in the persistent queue, and the upload registry while
// an upload naming a progress identifier is read.
// Labels: threads
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sync.h"
#include "server/ServerStartup.h"
#include "server/UploadProgress.h"
#include "server/XMLApplication.h"
#include "server/XMLCollectionPool.h"
#include "tests/server/CurlFetch.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;
using testing::Fetch;
using testing::TempDir;

const fs::path kFixtures = fs::path(VOXA_SOURCE_DIR) / "tests/server/data/web";

// The folders directly below Dir whose names are dates (yyyymmdd), with the files in each.
std::vector<std::pair<std::string, int>> DayFolders(const fs::path& Dir) {
  std::vector<std::pair<std::string, int>> days;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(Dir, ignored)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || !std::regex_match(name, std::regex("[0-9]{8}"))) continue;
    int files = 0;
    for (const auto& file : fs::directory_iterator(entry.path())) files += file.is_regular_file() ? 1 : 0;
    days.emplace_back(name, files);
  }
  return days;
}

class WebDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy(kFixtures, dir.Path(), fs::copy_options::recursive); }

  std::unique_ptr<TServer> Start() { return std::make_unique<TServer>(dir.Path().string(), "127.0.0.1:0"); }
  static std::string URL(const TServer& Server, const std::string& Path) {
    return "http://127.0.0.1:" + std::to_string(Server.Port()) + Path;
  }

  TempDir dir{"voxa-webdispatch"};
};

TEST_F(WebDispatchTest, BuildsThePoolsOfTheConfigurationAndMapsTheirActions) {
  const std::unique_ptr<TServer> server = Start();
  TXMLApplication& app = server->Application();
  ASSERT_EQ(app.GetPools().size(), 2u);
  EXPECT_EQ(app.GetPool("User")->GetCount(), 2);
  EXPECT_EQ(app.GetPool("Back")->GetCount(), 1);
  std::lock_guard guard(app.ComponentsLock);
  EXPECT_EQ(app.ActionPools->GetValue("Hello"), "User");
  EXPECT_EQ(app.ActionPools->GetValue("Over"), "Back");
  EXPECT_EQ(app.InitParams->GetServerValue("VOXA_PoolRedirect"), "1");
}

TEST_F(WebDispatchTest, ServesPagesOnThePoolsOfTheirActions) {
  const std::unique_ptr<TServer> server = Start();
  struct Case {
    std::string Path;
    long Status;
    std::string Body;
  };
  const std::vector<Case> cases = {
      {"/voxa/Hello", 200, "<p>Hello page</p>"},
      {"/voxa", 200, "<p>Hello page</p>"},  // the default action
      {"/voxa/Hop", 200, "<p>Over page</p>"},  // sent on to Over, which runs on the pool Back
      {"/voxa/Nope", 404, "<Code>ACTION_NOT_FOUND</Code>"},
      {"/voxa/Ping", 200, "<html><body>Component &quot;Ping&quot; not found.</body></html>"},  // Ping -> Pong -> Ping stops
  };
  for (const Case& c : cases) {
    const testing::TFetched answer = Fetch(URL(*server, c.Path));
    EXPECT_EQ(answer.Status, c.Status) << c.Path << "\n" << answer.Body;
    EXPECT_NE(answer.Body.find(c.Body), std::string::npos) << c.Path << "\n" << answer.Body;
  }
}

TEST_F(WebDispatchTest, ATouchedServicesFileIsReadAgain) {
  const std::unique_ptr<TServer> server = Start();
  ASSERT_NE(Fetch(URL(*server, "/voxa/Hello")).Body.find("Hello page"), std::string::npos);
  const fs::path services = dir / "pages/Pages.XMLServices.xml";
  std::ifstream in(services);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  text.replace(text.find("hello.xsl"), 9, "again.xsl");
  const fs::file_time_type before = fs::last_write_time(services);
  std::ofstream(services, std::ios::trunc) << text;
  fs::last_write_time(services, before + std::chrono::seconds(5));
  // Each collection of the pool reads it again at its next dispatch.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(Fetch(URL(*server, "/voxa/Hello")).Body.find("Hello again"), std::string::npos);
}

TEST_F(WebDispatchTest, AsynchronousRequestsGoThroughThePersistentQueue) {
  const fs::path queue = dir / "Async";
  {
    const std::unique_ptr<TServer> server = Start();
    server->Application().ExecuteAsync(nullptr, "Hello");
    server->Application().ExecuteAsync(nullptr, "Nope");
    // The day's folder holds what is queued; the stop runs it all.
    EXPECT_EQ(DayFolders(queue).size(), 1u);
  }
  // What ran left the day's folder; what failed (no such action) waits in Errors.
  const auto days = DayFolders(queue);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].second, 0);
  const auto errors = DayFolders(queue / "Errors");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].second, 1);
  std::ifstream list(queue / "Queue.lst");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(list)), {}).find(".log"), std::string::npos);
}

TEST_F(WebDispatchTest, AnUploadNamingAProgressIdentifierIsRegisteredWhileItIsRead) {
  const std::unique_ptr<TServer> server = Start();
  TXMLApplication& app = server->Application();
  std::thread upload([&] {
    testing::TCurl curl;
    const std::string data(256 * 1024, 'x');
    curl_mime* mime = curl_mime_init(curl.Handle());
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_filename(part, "big.txt");
    curl_mime_data(part, data.data(), data.size());
    curl_easy_setopt(curl.Handle(), CURLOPT_MIMEPOST, mime);
    // Slow enough for the page below to attach while the body is still coming.
    curl_easy_setopt(curl.Handle(), CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(64 * 1024));
    curl.Fetch(URL(*server, "/voxa/Hello?VOXA_RequestID=up1"));
    curl_mime_free(mime);
  });
  // The page watching the upload attaches its progress record, then waits for the end.
  TXMLUploadProgress progress("up1");
  bool attached = false;
  for (int i = 0; i < 3000 && !attached; ++i) {
    attached = app.UploadRegister("up1", &progress);
    if (!attached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(attached);
  if (attached) {
    EXPECT_EQ(progress.Event->WaitFor(60000), TWaitResult::wrSignaled);
  }
  upload.join();
  std::lock_guard guard(app.UploadsLock);
  EXPECT_EQ(app.Uploads.IndexOf("up1"), -1);
}

}  // namespace
}  // namespace voxa
