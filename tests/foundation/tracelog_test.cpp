// The trace log: line format, filters, the daily UTF-16LE file, the buffered store, and many
// threads writing one file.
// Labels: threads
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BufferedFileWriter.h"
#include "foundation/ProcessSetup.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLHashMap.h"
#include "interfaces/IXMLContext.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatDateTime.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

using testing::ReadFile;
using testing::TempDir;

namespace fs = std::filesystem;

// A request as the trace line sees it: a number and a context.
class FakeRequest : public TInterfacedObject, public ITraceRequest {
 public:
  FakeRequest(std::int32_t number, Ref<IXMLContext> context) : number_(number), context_(std::move(context)) {}
  std::int32_t GetRequestNo() override { return number_; }
  Ref<IXMLContext> GetContext() override { return context_; }

 private:
  std::int32_t number_;
  Ref<IXMLContext> context_;
};

// UTF-16LE bytes of an ASCII text.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += {c, '\0'};
  return out;
}

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessSetup();
    logger_.SetLogDir(dir_.string());
    logger_.DefaultEnabled = true;
    LogEnabled = true;
  }
  void TearDown() override {
    LogEnabled = false;
  }

  // The lines that reach OnLog while `body` runs.
  template <class Body>
  std::vector<std::string> Capture(Body body) {
    std::vector<std::string> lines;
    logger_.OnLog = [&](const std::string& line) { lines.push_back(line); };
    body();
    logger_.OnLog = nullptr;
    return lines;
  }

  fs::path DayFile() const { return dir_ / LogFileName(&logger_); }

  const TempDir temp_{"tracelog_test"};
  const fs::path dir_ = temp_ / "log";  // the logger makes its folder itself
  TXMLLogger logger_;
};

TEST_F(TraceLogTest, LineCarriesTimeRequestSourceLevelAndMessage) {
  auto context = MakeRef<TXMLHashMap>();
  context->SetValue("Action", "Login");
  context->SetValue("VOXA_UserID", "42");
  Ref<FakeRequest> request = MakeRef<FakeRequest>(17, Ref<IXMLContext>(context.get()));
  auto emptyContext = MakeRef<TXMLHashMap>();
  emptyContext->SetValue("Request.RemoteAddr", "127.0.0.1");
  Ref<FakeRequest> anonymous = MakeRef<FakeRequest>(3, Ref<IXMLContext>(emptyContext.get()));

  const auto lines = Capture([&] {
    LogDebug(&logger_, request.get(), "TXMLRequest", "LogError: bad \xE2\x82\xAC");
    LogError(&logger_, nullptr, "", "no request");
    LogInfo(&logger_, anonymous.get(), "Src", "x");
  });
  ASSERT_EQ(lines.size(), 3u);
  const std::regex stamp(R"(^\d{2}:\d{2}:\d{2} \d{3}\.\d{3} )");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  EXPECT_EQ(lines[0].substr(17), "17 Login 42 TXMLRequest 4 LogError: bad \xE2\x82\xAC");
  EXPECT_EQ(lines[1].substr(17), "0 - 0 - 1 no request");
  EXPECT_EQ(lines[2].substr(17), "3 - 127.0.0.1 Src 3 x");

  // The time of day agrees with the wall clock.
  int h, m, s, ms;
  DecodeTime(Now(), h, m, s, ms);
  const int lineSeconds = std::stoi(lines[0].substr(0, 2)) * 3600 + std::stoi(lines[0].substr(3, 2)) * 60 +
                          std::stoi(lines[0].substr(6, 2));
  EXPECT_NEAR(lineSeconds, h * 3600 + m * 60 + s, 2);
}

TEST_F(TraceLogTest, FiltersDecidePerLevelAndSource) {
  const struct {
    const char* value;  // nullptr: the source is not named in the filter
    bool defaultEnabled;
    bool written;
  } cases[] = {
      {"0", true, false}, {"1", false, true}, {"yes", false, false}, {"yes", true, true},
      {"", true, true},   {"", false, false}, {nullptr, true, true}, {nullptr, false, false},
  };
  for (const auto& c : cases) {
    logger_.Filters[1]->Clear();
    if (c.value) logger_.Filters[1]->SetValue("Src", c.value);
    logger_.DefaultEnabled = c.defaultEnabled;
    const auto lines = Capture([&] { LogWarning(&logger_, nullptr, "Src", "m"); });
    EXPECT_EQ(lines.size(), c.written ? 1u : 0u) << (c.value ? c.value : "(absent)") << " " << c.defaultEnabled;
    EXPECT_EQ(LogLevelEnabled(&logger_, "Src", 2), c.written);
  }
  // A filter belongs to its level, and an empty source is filtered under the empty name.
  logger_.DefaultEnabled = true;
  logger_.Filters[1]->SetValue("Src", "0");
  logger_.Filters[3]->SetValue("", "0");
  const auto lines = Capture([&] {
    LogError(&logger_, nullptr, "Src", "level 1");
    LogDebug(&logger_, nullptr, "", "suppressed");
    LogDebug(&logger_, nullptr, "Other", "level 4");
  });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Src 1 level 1"), std::string::npos);
  EXPECT_NE(lines[1].find("Other 4 level 4"), std::string::npos);
}

TEST_F(TraceLogTest, NothingIsWrittenWhenSwitchedOffOrIncomplete) {
  LogEnabled = false;
  EXPECT_TRUE(Capture([&] { LogError(&logger_, nullptr, "Src", "m"); }).empty());
  LogEnabled = true;

  WriteLog(nullptr, nullptr, 1, "Src", "no logger");
  WriteLog(&logger_, nullptr, 7, "Src", "no such level");
  Ref<IXMLContext> filter = logger_.Filters[0];
  logger_.Filters[0] = nullptr;
  WriteLog(&logger_, nullptr, 1, "Src", "no filter");
  logger_.Filters[0] = filter;
  const std::int64_t frequency = CounterFrequency.exchange(0);
  WriteLog(&logger_, nullptr, 1, "Src", "no clock base");
  CounterFrequency = frequency;
  EXPECT_FALSE(fs::exists(dir_));

  // A handler that raises ends the call: the line is not stored and the caller sees nothing.
  logger_.OnLog = [](const std::string&) { throw Exception("handler failed"); };
  LogError(&logger_, nullptr, "Src", "lost");
  logger_.OnLog = nullptr;
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(TraceLogTest, DailyFileIsUtf16WithOneByteOrderMark) {
  LogError(&logger_, nullptr, "A", "first");
  LogError(&logger_, nullptr, "B", "second \xC3\xA9");
  const std::string bytes = ReadFile(DayFile());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(bytes.find("\xFF\xFE", 2), std::string::npos);
  EXPECT_NE(bytes.find(Utf16(" A 1 first\r\n")), std::string::npos);
  EXPECT_NE(bytes.find(Utf16(" B 1 second ").append("\xE9\0\r\0\n\0", 6)), std::string::npos);
  EXPECT_EQ(DayFile().filename().string(), FormatDateTime("yyyymmdd", Now()) + ".log");

  logger_.SetFileNameFormat("yyyy-mm");
  EXPECT_EQ(LogFileName(&logger_), FormatDateTime("yyyy", Now()) + "-" + FormatDateTime("mm", Now()) + ".log");
}

TEST_F(TraceLogTest, WritingALineWhileTimingsTraceDoesNotWaitOnItself) {
  // In debug mode every timing update of the file routines traces through the process-wide
  // logger. The log's own write is timed into FileStats as file work, without that trace: the
  // line goes out once and never waits on the lock its writer holds.
  TXMLLogger* const previous = Logger.exchange(&logger_);
  LogDebugEnabled = true;
  StatsEnabled = true;
  const int before = FileStats.load()->Read().Count;
  LogError(&logger_, nullptr, "A", "timed");
  const int timed = FileStats.load()->Read().Count - before;
  LogDebugEnabled = false;
  Logger = previous;
  EXPECT_EQ(timed, 1);
  const std::string bytes = ReadFile(DayFile());
  EXPECT_NE(bytes.find(Utf16(" A 1 timed\r\n")), std::string::npos);
  EXPECT_EQ(bytes.find(Utf16("UpdateStats")), std::string::npos);
}

TEST_F(TraceLogTest, BufferedLinesWaitInTheStoreUntilFlushed) {
  TBufferedFileWriter writer;
  TBufferedFileWriter* previous = BufferedFileWriter.exchange(&writer);
  logger_.Buffered = true;
  const auto lines = Capture([&] {
    LogError(&logger_, nullptr, "A", "one");
    LogError(&logger_, nullptr, "A", "two");
  });
  const std::string path = DayFile().string();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(writer.PendingAppend(path), lines[0] + "\r\n" + lines[1] + "\r\n");

  BufferedFileWrite(&writer, (dir_ / "doc.xml").string(), "<a/>");
  BufferedFileWrite(&writer, (dir_ / "doc.xml").string(), "<b/>");
  EXPECT_EQ(writer.PendingWrite((dir_ / "doc.xml").string()), "<b/>");

  writer.Flush();
  EXPECT_EQ(writer.PendingAppend(path), "");
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(bytes.find(Utf16("A 1 two\r\n")), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "doc.xml"), "<b/>");

  logger_.Buffered = false;
  BufferedFileWriter = previous;
  EXPECT_THROW(BufferedFileAppend(nullptr, path, "x"), Exception);
}

// Eight threads write 10,000 lines each into one day's file, straight and through the
// background writer; a Python reader checks every line arrived once, whole, after one BOM.
TEST_F(TraceLogTest, ManyThreadsWriteWholeLinesToOneFile) {
  constexpr int kThreads = 8, kLines = 10'000;
  const std::string suffix = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // é € and a character beyond the BMP
  const auto run = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int n = 0; n < kLines; ++n)
          LogInfo(&logger_, nullptr, "Worker",
                  "thread " + std::to_string(t) + " line " + std::to_string(n) + " " + suffix);
      });
    for (auto& thread : threads) thread.join();
  };
  const auto check = [&](const fs::path& file) {
    const std::string command = "python3 '" VOXA_SOURCE_DIR "/tests/foundation/data/check_tracelog.py' '" +
                                file.string() + "' " + std::to_string(kThreads) + " " + std::to_string(kLines) +
                                " '" + suffix + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  };

  logger_.SetFileNameFormat("yyyymmdd\"-direct\"");
  run();
  check(DayFile());

  TBufferedFileWriter writer(std::chrono::milliseconds(20));
  TBufferedFileWriter* previous = BufferedFileWriter.exchange(&writer);
  writer.Start();
  logger_.Buffered = true;
  logger_.SetFileNameFormat("yyyymmdd\"-buffered\"");
  run();
  writer.Stop();
  logger_.Buffered = false;
  BufferedFileWriter = previous;
  check(DayFile());
}

}  // namespace
}  // namespace voxa
