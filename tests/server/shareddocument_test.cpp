// Replaced documents: loaded on first use, reloaded when their file changes while file ages are
// checked, kept when a reload fails, and never seen half replaced by concurrent readers.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/XSLProc.h"
#include "server/SharedDocument.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// Moves the file's last-write time on by a whole minute: a change no clock resolution hides.
void Touch(const fs::path& File) { fs::last_write_time(File, fs::last_write_time(File) + std::chrono::minutes(1)); }

TEST(SharedDocument, ReloadsOnlyWhenTheFileChangedAndFileAgesAreChecked) {
  TempDir dir("shareddocument");
  const fs::path file = dir / "Messages.xml";
  WriteFile(file, "one");
  int loads = 0;
  bool fail = false;
  auto load = [&](const std::string& name) {
    ++loads;
    if (fail) throw Exception("cannot parse " + name);
    return std::string("loaded ") + std::to_string(loads);
  };
  TSharedDocument<std::string> doc;
  EXPECT_EQ(doc.Get().FileTime, 0);

  EXPECT_EQ(doc.Refresh(file.string(), load).Document, "loaded 1");
  EXPECT_EQ(doc.Refresh(file.string(), load).Document, "loaded 1");
  Touch(file);
  EXPECT_EQ(doc.Refresh(file.string(), load).Document, "loaded 2");
  EXPECT_EQ(doc.Get().Document, "loaded 2");

  // A failing reload raises and leaves the document in place; the next refresh tries again.
  Touch(file);
  fail = true;
  EXPECT_THROW(doc.Refresh(file.string(), load), Exception);
  EXPECT_EQ(doc.Get().Document, "loaded 2");
  fail = false;
  EXPECT_EQ(doc.Refresh(file.string(), load).Document, "loaded 4");

  CheckFileAge = false;
  Touch(file);
  EXPECT_EQ(doc.Refresh(file.string(), load).Document, "loaded 4");
  CheckFileAge = true;
  EXPECT_EQ(loads, 4);
}

TEST(SharedDocument, ReadersSeeADocumentWithTheFileTimeItWasLoadedAt) {
  TSharedDocument<std::string> doc;
  doc.Replace("0", 0);
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto snapshot = doc.Get();
        if (snapshot.Document != std::to_string(snapshot.FileTime)) ++mismatches;
      }
    });
  for (int i = 1; i <= 2000; ++i) doc.Replace(std::to_string(i), i);
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(doc.Get().Document, "2000");
}

}  // namespace
}  // namespace voxa
