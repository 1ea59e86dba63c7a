// HostSetup in a fresh process: before it nothing exists and nothing is logged or timed;
// afterwards every process-wide object exists, logging stays off, and the store writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/BufferedFileWriter.h"
#include "foundation/FileUtils.h"
#include "foundation/PathUtils.h"
#include "foundation/Stats.h"
#include "foundation/TraceLog.h"
#include "foundation/XSLProc.h"
#include "platform/rtl/DateTime.h"
#include "request/XMLThread.h"
#include "request/HostSetup.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;

TEST(HostSetup, BuildsTheProcessWideObjectsOnce) {
  const fs::path dir = fs::temp_directory_path() / ("hostsetup_test_" + std::to_string(::getpid()));
  ASSERT_EQ(Logger.load(), nullptr);
  ASSERT_EQ(FileStats.load(), nullptr);
  EXPECT_EQ(CounterFrequency.load(), 0);
  ASSERT_EQ(ThreadList.load(), nullptr);
  // Missing objects: the routines still work, untimed and unlogged.
  EXPECT_TRUE(WriteAnsiStringToFile("x", (dir / "before.txt").string()));
  LogError(Logger, nullptr, "Src", "no logger");
  EXPECT_THROW(GetAverageTime(1, 10), Exception);

  HostSetup();
  TXMLLogger* logger = Logger.load();
  TBufferedFileWriter* writer = BufferedFileWriter.load();
  ASSERT_NE(logger, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(FileStats.load(), nullptr);
  ASSERT_NE(GZipStats.load(), nullptr);
  ASSERT_NE(CursorStats.load(), nullptr);
  EXPECT_EQ(CounterFrequency.load(), 10'000'000);
  EXPECT_NEAR(StartTime.load(), Now(), 5.0 / 86400.0);
  EXPECT_FALSE(LogEnabled.load());
  EXPECT_FALSE(logger->LogDir().empty());
  ASSERT_NE(ThreadList.load(), nullptr);
  EXPECT_EQ(XslReadFolders(), std::vector<std::string>{GetModulePath()});

  HostSetup();
  EXPECT_EQ(Logger.load(), logger);
  EXPECT_EQ(BufferedFileWriter.load(), writer);

  // The store's background writer runs: a pending append reaches the disk by itself.
  const fs::path file = dir / "store.log";
  BufferedFileAppend(writer, file.string(), "line");
  for (int i = 0; i < 100 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadStringFromFile(file.string()), "line\r\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace voxa
