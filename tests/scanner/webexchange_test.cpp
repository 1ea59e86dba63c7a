// The scanner's exchanges with the dealer web application, against the scripted fake on
// 127.0.0.1 (tests/support/fake_webapp.py; no real dealer web application exists).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "foundation/XMLCursor.h"
#include "scanner/ParamsDocument.h"
#include "scanner/WebExchange.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "tests/support/fake_webapp.h"

namespace voxa {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

namespace fs = std::filesystem;
using voxa::testing::FakeWebApp;

const std::string kOldParams =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>\n<document><Old>1</Old></document>\n";

// Sets the last-write time of `path` to `ageSeconds` before now.
void SetAge(const fs::path& path, long ageSeconds) {
  timespec times[2] = {{time(nullptr) - ageSeconds, 0}, {time(nullptr) - ageSeconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class WebExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    exchange_ = std::make_unique<TWebExchange>((dir_ / "data").string());
    exchange_->OnSleep = [this](std::chrono::milliseconds ms) {
      sleeps_.push_back(ms.count());
      // The pause must come between requests: record how many the fake had seen.
      requestsBeforeSleep_.push_back(app_ ? app_->Requests().size() : 0);
    };
    exchange_->OnInfo = [this](const std::string& caption) { captions_.push_back(caption); };
  }

  void TearDown() override { app_.reset(); }

  FakeWebApp& Start(std::vector<std::string> args = {}) {
    app_ = std::make_unique<FakeWebApp>(dir_ / ("fake" + std::to_string(apps_++)), std::move(args));
    return *app_;
  }

  const TempDir temp_{"voxa-webexchange"};
  const fs::path dir_ = temp_.Path();
  std::unique_ptr<TWebExchange> exchange_;
  std::unique_ptr<FakeWebApp> app_;
  std::vector<long> sleeps_;
  std::vector<std::size_t> requestsBeforeSleep_;
  std::vector<std::string> captions_;
  int apps_ = 0;
};

TEST_F(WebExchangeTest, TimeOutAnswersAreRetriedUpToFiveTimes250msApart) {
  FakeWebApp& app = Start({"--timeouts", "3"});
  exchange_->RefreshParams(app.BaseUrl());

  const auto requests = app.Requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Field("path"), "/lumoBin/lumo.dll/ReportSPL");
    EXPECT_EQ(r.Field("query"), "GetXml=1");
  }
  EXPECT_EQ(sleeps_, (std::vector<long>{250, 250, 250}));
  EXPECT_EQ(requestsBeforeSleep_, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(captions_, (std::vector<std::string>{"try", "try", "try", "try"}));
  EXPECT_NE(ReadFile(exchange_->ParamsFileName()).find("<ListExcludeMailS>"), std::string::npos);
}

TEST_F(WebExchangeTest, FiveTimeOutAnswersKeepTheParametersButAreWrittenAsAReportAnswer) {
  FakeWebApp& app = Start({"--timeouts", "10"});
  WriteFile(exchange_->ParamsFileName(), kOldParams);
  SetAge(exchange_->ParamsFileName(), 13 * 3600);

  exchange_->RefreshParams(app.BaseUrl());
  EXPECT_EQ(app.Requests().size(), 5u);
  EXPECT_EQ(sleeps_.size(), 4u);
  EXPECT_EQ(ReadFile(exchange_->ParamsFileName()), kOldParams);
  EXPECT_EQ(exchange_->LbInfoIDHttp.rfind("Exception : ", 0), 0u) << exchange_->LbInfoIDHttp;

  EXPECT_TRUE(exchange_->GetURLToFile(app.BaseUrl() + "ReportSPL?x=1", exchange_->ResultsFileName()));
  EXPECT_EQ(app.Requests().size(), 10u);
  EXPECT_NE(ReadFile(exchange_->ResultsFileName()).find("WAIT_TIMEOUT"), std::string::npos);
}

TEST_F(WebExchangeTest, AFailingFetchKeepsTheOldParametersFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t requests;
    const char* caption;
  };
  const Case cases[] = {
      {"HTTP error status, not retried", {"--status", "500"}, 1, "Exception : HTTP/1.0 500 Internal Server Error"},
      {"HTML error page with status 200", {"--error-page"}, 1, "Exception : TForm1.GetURLToFile - the answer is not"},
      {"answer slower than the time-out", {"--delay", "5"}, 1, "Exception : "},
  };
  exchange_->IdHTTP1().Options().TotalTimeout = std::chrono::milliseconds(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWebApp& app = Start(c.args);
    WriteFile(exchange_->ParamsFileName(), kOldParams);
    SetAge(exchange_->ParamsFileName(), 13 * 3600);
    exchange_->RefreshParams(app.BaseUrl());
    EXPECT_EQ(app.Requests().size(), c.requests);
    EXPECT_EQ(ReadFile(exchange_->ParamsFileName()), kOldParams);
    EXPECT_EQ(exchange_->LbInfoIDHttp.rfind(c.caption, 0), 0u) << exchange_->LbInfoIDHttp;
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "data"), fs::directory_iterator()), 1);
  }

  // Nobody listening: the connection failure is shown, not raised.
  const std::string closed = "http://127.0.0.1:" + std::to_string(app_->Port()) + "/";
  app_.reset();
  EXPECT_NO_THROW(exchange_->RefreshParams(closed));
  EXPECT_EQ(ReadFile(exchange_->ParamsFileName()), kOldParams);
  EXPECT_EQ(exchange_->LbInfoIDHttp.rfind("Exception : ", 0), 0u);
  // A failed report leaves the previous answer in place.
  WriteFile(exchange_->ResultsFileName(), "previous");
  EXPECT_FALSE(exchange_->GetURLToFile(closed + "ReportSPL?x=1", exchange_->ResultsFileName()));
  EXPECT_EQ(ReadFile(exchange_->ResultsFileName()), "previous");
}

TEST_F(WebExchangeTest, TheParametersAreFetchedAtMostEveryTwelveHoursUnlessCtrlIsDown) {
  struct Case {
    long ageHours;
    bool ctrl;
    bool fetched;
  };
  FakeWebApp& app = Start();
  std::size_t seen = 0;
  for (const Case c : {Case{11, false, false}, Case{11, true, true}, Case{13, false, true}}) {
    SCOPED_TRACE(std::to_string(c.ageHours) + "h, ctrl " + std::to_string(c.ctrl));
    WriteFile(exchange_->ParamsFileName(), kOldParams);
    SetAge(exchange_->ParamsFileName(), c.ageHours * 3600);
    exchange_->IsCtrlDown = [&] { return c.ctrl; };
    exchange_->RefreshParams(app.BaseUrl());
    const std::size_t now = app.Requests().size();
    EXPECT_EQ(now - seen, c.fetched ? 1u : 0u);
    EXPECT_EQ(ReadFile(exchange_->ParamsFileName()) == kOldParams, !c.fetched);
    seen = now;
  }
  // A missing file is always fetched.
  fs::remove(exchange_->ParamsFileName());
  exchange_->IsCtrlDown = nullptr;
  exchange_->RefreshParams(app.BaseUrl());
  EXPECT_EQ(app.Requests().size(), seen + 1);
}

TEST_F(WebExchangeTest, CookiesAreSentBackWithTheClientsFixedHeaders) {
  FakeWebApp& app = Start({"--set-cookie", "VOXA_Session=s1", "--expect-cookie", "VOXA_Session=s1"});
  exchange_->RefreshParams(app.BaseUrl());
  const fs::path spool = dir_ / "A1.spl";
  WriteFile(spool, "x");
  EXPECT_TRUE(exchange_->ReportNewDocument(app.BaseUrl(), spool.string(), "SITE", false));

  const auto requests = app.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Field("h.cookie"), "");
  EXPECT_EQ(requests[1].Field("h.cookie"), "VOXA_Session=s1");
  EXPECT_EQ(requests[1].Field("status"), "200");
  for (const auto& r : requests) {
    EXPECT_EQ(r.Field("h.accept"), "text/html, */*");
    EXPECT_EQ(r.Field("h.user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.Field("h.content-type"), "text/html");
  }
  EXPECT_NE(ReadFile(exchange_->ResultsFileName()).find("<Result>OK</Result>"), std::string::npos);
}

TEST_F(WebExchangeTest, ReportValuesArriveDecodedExactlyAsSent) {
  FakeWebApp& app = Start();
  const fs::path folder = dir_ / "spool & co=1 %41";
  fs::create_directories(folder);
  struct Case {
    std::string file;
    std::string site;
    bool secondLayout;
    std::string sentSite;
  };
  const Case cases[] = {
      {"fac 50%+#1 \xC3\xA9\xE2\x82\xAC.spl", "site-\xC3\xA9&x=y", false, "SITE-\xC3\xA9&X=Y"},
      {"a&FileName=evil.spl", "", false, ".."},
      {"b.spl", "anything", true, "KORVALE-QX"},
  };
  // A fixed print time, local: 5 March 2026, 14:07:09.
  tm printed{};
  printed.tm_year = 126, printed.tm_mon = 2, printed.tm_mday = 5, printed.tm_hour = 14, printed.tm_min = 7,
  printed.tm_sec = 9, printed.tm_isdst = -1;
  const time_t stamp = mktime(&printed);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path spool = folder / c.file;
    WriteFile(spool, "x");
    timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, spool.c_str(), times, 0), 0);
    exchange_->ReportNewDocument(app.BaseUrl(), spool.string(), c.site, c.secondLayout);

    const auto r = app.Requests().back();
    std::vector<std::pair<std::string, std::string>> expected{
        {"VOXA_OutputFormat", "XML"}, {"sLocalFile", spool.string()}, {"FileName", c.file},
        {"PrintDate", "05/03/2026"},  {"PrintTime", "14:07:09"},      {"Site", c.sentSite}};
    EXPECT_EQ(r.Params, expected);
    EXPECT_EQ(r.Field("path"), "/lumoBin/lumo.dll/ReportSPL");
  }
}

TEST_F(WebExchangeTest, TheSavedParametersKeepTheirLatin9Declaration) {
  // "ISO-8859-15" with the euro sign (0xA4 in Latin-9, a currency sign in Latin-1).
  const std::string served =
      "<?xml version=\"1.0\" encoding=\"iso-8859-15\"?>\n<document><ListExcludeSocS><ListExcludeSoc>"
      "<ExclSoc>\xA4</ExclSoc></ListExcludeSoc></ListExcludeSocS></document>\n";
  WriteFile(dir_ / "served.xml", served);
  FakeWebApp& app = Start({"--params", (dir_ / "served.xml").string()});
  exchange_->RefreshParams(app.BaseUrl());

  EXPECT_EQ(ReadFile(exchange_->ParamsFileName()), served);
  const TParamsDocument params = LoadParamsDocument(exchange_->ParamsFileName());
  EXPECT_EQ(GetMVExcludeSoc(params, "GARAGE \xE2\x82\xAC"), "\xE2\x82\xAC");
}

TEST_F(WebExchangeTest, AFileThatCannotBeWrittenRaises) {
  FakeWebApp& app = Start();
  exchange_->DataDir = (dir_ / "missing").string();
  EXPECT_THROW(exchange_->GetURLToFile(app.BaseUrl() + "ReportSPL?GetXml=1", exchange_->ParamsFileName()), EOSError);
  EXPECT_THROW(exchange_->RefreshParams(app.BaseUrl()), EOSError);
}

// The id of a process that has ended (the child does nothing else: this process has threads).
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(WebExchangeTest, AnActivationRemovesTheTemporaryFilesOfWritersThatAreGone) {
  const fs::path data = dir_ / "data";
  WriteFile(data / "MoviraParams.xml", kOldParams);  // fresh: no fetch
  // What writers killed before their rename leave: ".<file>.~<pid>-<n>" of an ended process.
  const pid_t dead = EndedProcess();
  const std::string staleParams = ".MoviraParams.xml.~" + std::to_string(dead) + "-0";
  const std::string staleResults = ".MoviraResults.xml.~" + std::to_string(dead) + "-7";
  WriteFile(data / staleParams, "<document>");
  WriteFile(data / staleResults, "<answer>");

  // A writer still running (process 1 always is) keeps its file, and so do names that are not
  // our temporary files.
  const std::string deadPid = std::to_string(dead);
  const std::vector<std::string> kept = {".MoviraParams.xml.~1-3",
                                         ".Other.xml.~" + deadPid + "-0", ".MoviraParams.xml.~12x-0",
                                         ".MoviraParams.xml.~" + deadPid, "MoviraParams.xml.~" + deadPid + "-1"};
  for (const std::string& name : kept) WriteFile(data / name, "x");

  exchange_->RefreshParams("http://127.0.0.1:9/");

  EXPECT_FALSE(fs::exists(data / staleParams));
  EXPECT_FALSE(fs::exists(data / staleResults));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(data / name)) << name;
  EXPECT_EQ(ReadFile(data / "MoviraParams.xml"), kOldParams);
}

TEST(WebExchange, TimeOutAnswers) {
  struct Case {
    const char* answer;
    bool timeOut;
  };
  const Case cases[] = {
      {"<Error><Code>WAIT_TIMEOUT</Code></Error>", true},
      {"<x><![CDATA[timeout]]></x>", true},
      {"status: wait_timeout", true},
      {"<x>TIMEOUT</x>", false},
      {"<document/>", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTimeOutAnswer(c.answer), c.timeOut) << c.answer;
}

}  // namespace
}  // namespace voxa
