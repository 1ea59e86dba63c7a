// Timing statistics: record updates (also from many threads), the clock base and the text
// forms of durations.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ProcessSetup.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/DateTime.h"

namespace voxa {
namespace {

// Durations are counted in ticks and flow into a TStats record by three routes: a ready value, a
// performance counter start, or a NowTicks start. Read returns a snapshot of the record, and the
// formatting functions and StatsToXML turn its ticks into text. The fixture runs ProcessSetup
// before each test. Two tests replace process-wide state, the counter frequency and the logger,
// and must put it back before they end.
constexpr std::int64_t kMs = 10'000;  // ticks per millisecond at 10,000,000 ticks per second
constexpr std::int64_t kSecond = 1000 * kMs;

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override { ProcessSetup(); }
};

TEST_F(StatsTest, UpdatesKeepLastTotalMinMaxAndCount) {
  TStats stats;
  const auto fresh = stats.Read();
  // Min starts at the largest value so that the first update replaces it, whatever its size.
  EXPECT_EQ(fresh.Min, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(fresh.Max, 0);
  UpdateStatsValue(stats, 10);
  UpdateStatsValue(stats, 4);
  auto v = stats.Read();
  EXPECT_EQ(v.Count, 2);
  EXPECT_EQ(v.Total, 14);
  EXPECT_EQ(v.Last, 4);
  EXPECT_EQ(v.Min, 4);
  EXPECT_EQ(v.Max, 10);

  // A start taken after the end is recorded as it is.
  UpdateStats(stats, GetPerformanceCounter() + kSecond);
  v = stats.Read();
  // The start lies one second ahead, so the elapsed time is about -10,000,000 ticks. It becomes
  // both Last and Min, and a negative duration formats as an empty text.
  EXPECT_LT(v.Min, 0);
  EXPECT_EQ(v.Last, v.Min);
  EXPECT_EQ(GetAverageTime(1, v.Min), "");
}

TEST_F(StatsTest, AddedTimeJoinsTheTotalWithoutCountingACall) {
  TStats stats;
  UpdateStatsValue(stats, 10);
  // The start lies one second back and some time passes before the end is taken, so the Total can
  // be checked by a lower bound but not by an exact number.
  AddStatsTime(stats, GetPerformanceCounter() - kSecond);
  const auto v = stats.Read();
  EXPECT_EQ(v.Count, 1);
  EXPECT_GE(v.Total, 10 + kSecond);
  EXPECT_EQ(v.Last, 10);
  EXPECT_EQ(v.Min, 10);
  EXPECT_EQ(v.Max, 10);
}

TEST_F(StatsTest, UpdateStatsTimeMeasuresFromNowTicks) {
  TStats stats;
  UpdateStatsTime(stats, NowTicks() - 5 * kSecond);
  const auto v = stats.Read();
  EXPECT_EQ(v.Count, 1);
  EXPECT_GE(v.Last, 5 * kSecond);
  EXPECT_LT(v.Last, 6 * kSecond);
  // NowTicks is the local date and time in ticks: it agrees with the wall clock.
  const double nowDays = static_cast<double>(NowTicks()) / kSecond / 86400.0;
  // Ticks divided by kSecond and by 86400 give days, the unit of Now(). The tolerance is two
  // seconds, also in days.
  EXPECT_NEAR(nowDays, Now(), 2.0 / 86400.0);
}

TEST_F(StatsTest, ConcurrentUpdatesAreIndivisible) {
  TStats stats;
  constexpr int kThreads = 8, kUpdates = 20'000;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  // The reader runs against the writers. With every update worth 1, a snapshot where Total differs
  // from Count has caught an update half done.
  std::thread reader([&] {
    while (!done) {
      const auto v = stats.Read();  // every update adds 1 to both Count and Total
      if (v.Total != v.Count) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < kUpdates; ++i) UpdateStatsValue(stats, 1);
    });
  for (auto& w : writers) w.join();
  // The flag is set after the writers have joined, so the reader overlaps their whole run. It must
  // be set before the reader's join, which would otherwise wait forever.
  done = true;
  reader.join();
  const auto v = stats.Read();
  EXPECT_EQ(v.Count, kThreads * kUpdates);
  EXPECT_EQ(v.Total, kThreads * kUpdates);
  EXPECT_EQ(torn.load(), 0);
}

TEST_F(StatsTest, GetAverageTime) {
  // Results are cut off, not rounded: 15,000 ticks are 1.5 ms and give "1", and 96,000 over a
  // divisor of 2 are 4.8 ms and give "4". Below one millisecond three decimals appear, so 5004
  // gives "0.500", while 4 ticks are too few to show. A zero divisor and the Min of an unused
  // record give an empty text.
  const struct {
    std::int32_t divisor;
    std::int64_t ticks;
    const char* text;
  } cases[] = {
      {1, 15 * kMs / 10, "1"},   {1, 5004, "0.500"},       {1, 504, "0.050"},
      {1, 54, "0.005"},          {1, 4, ""},                {2, 96 * kMs / 10, "4"},
      {0, 10 * kMs, ""},         {1, 0, ""},                {1, std::numeric_limits<std::int64_t>::max(), ""},
      {3, 3 * 2500 * kMs, "2500"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetAverageTime(c.divisor, c.ticks), c.text) << c.divisor << " " << c.ticks;
}

TEST_F(StatsTest, GetCPUTime) {
  // Less than a second gives an empty text. From 24 hours on a day count comes first: 25 hours are
  // "1 01:00:00".
  const struct {
    std::int64_t ticks;
    const char* text;
  } cases[] = {
      {9 * kSecond / 10, ""},
      {61 * kSecond, "00:01:01"},
      {25 * 3600 * kSecond, "1 01:00:00"},
      {24 * 3600 * kSecond, "1 00:00:00"},
      {std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetCPUTime(c.ticks), c.text) << c.ticks;
}

TEST_F(StatsTest, FormatElapsed) {
  // The argument is in seconds, and the last group holds milliseconds with three decimals. Hours
  // do not roll over into days: 90061.125 is 25 hours, 61 seconds and 125 ms.
  EXPECT_EQ(FormatElapsed(3723.5), "01:02:03 500.000");
  EXPECT_EQ(FormatElapsed(90061.125), "25:01:01 125.000");
  EXPECT_EQ(FormatElapsed(0.000125), "00:00:00 000.125");
  EXPECT_EQ(FormatElapsed(360000.0), "100:00:00 000.000");
}

TEST_F(StatsTest, DurationTextsFailInContextWithoutClockBase) {
  const std::int64_t frequency = CounterFrequency.exchange(0);
  try {
    GetAverageTime(1, 100);
    // ADD_FAILURE lets the test go on. FAIL would return at once and leave the frequency at 0 for
    // the tests after it.
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("XMLUtils.GetAverageTime\r\n", 0), 0u) << e.Message();
  }
  try {
    GetCPUTime(100);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("XMLUtils.GetCPUTime\r\n", 0), 0u) << e.Message();
  }
  CounterFrequency = frequency;
}

TEST_F(StatsTest, UpdatesTraceAtDebugLevel) {
  TXMLLogger logger;
  logger.DefaultEnabled = true;
  std::vector<std::string> lines;
  logger.OnLog = [&](const std::string& line) {
    lines.push_back(line);
    throw Exception("stop before the file");  // the log discards it; nothing reaches the disk
  };
  // The process-wide pointer now refers to a local logger, so it must be restored before this
  // function returns.
  TXMLLogger* previous = Logger.exchange(&logger);
  LogEnabled = true;
  LogDebugEnabled = true;
  TStats stats;
  UpdateStats(stats, GetPerformanceCounter());
  UpdateStatsTime(stats, NowTicks());
  LogDebugEnabled = false;
  // With debug logging off this update is still counted but no longer traced, hence two lines and
  // a Count of 3.
  UpdateStats(stats, GetPerformanceCounter());
  LogEnabled = false;
  Logger = previous;

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" 0 - 0 VOXA_Stats 4 UpdateStats"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" VOXA_Stats 4 UpdateStatsTime"), std::string::npos) << lines[1];
  EXPECT_EQ(stats.Read().Count, 3);
}

TEST_F(StatsTest, StatsToXMLWritesOneChildPerValue) {
  Ref<IXMLCursor> doc = MakeRef<TXMLCursor>();
  doc->LoadXML("<Stats/>");

  TStats fresh;
  StatsToXML(doc, "Fresh", fresh, false);
  // A record without updates yields empty elements, and no RequestCount at all.
  EXPECT_EQ(doc->GetXML(),
            "<Stats><Fresh><CPUTime/><LastCPUTime/><MinCPU/><MaxCPU/><AverageTime/></Fresh></Stats>\r\n");

  TStats query;
  // The two values are 3.2 and 6.4 ms. Their total of 9.6 is written as 9 and their average of 4.8
  // as 4.
  UpdateStatsValue(query, 32 * kMs / 10);
  UpdateStatsValue(query, 64 * kMs / 10);
  const Ref<IXMLCursor> node = StatsToXML(doc, "Query", query, true);
  EXPECT_EQ(node->GetXML(),
            "<Query><CPUTime>9</CPUTime><RequestCount>2</RequestCount><LastCPUTime>6</LastCPUTime>"
            "<MinCPU>3</MinCPU><MaxCPU>6</MaxCPU><AverageTime>4</AverageTime></Query>");

  // Without a name the cursor's own node receives the values, overwriting what is there.
  UpdateStatsValue(query, 2 * 3600 * kSecond);
  StatsToXML(node, "", query, false);
  EXPECT_EQ(node->GetValue("CPUTime"), "02:00:00");
  EXPECT_EQ(node->GetValue("RequestCount"), "3");
}

}  // namespace
}  // namespace voxa
