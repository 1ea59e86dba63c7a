// Requests of every collection share the identifier generator: 16 threads taking 1,000
// identifiers each never receive the same value, in the generators file and in memory, and the
// file ends at the last value given out.
// Labels: threads
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/XMLCursor.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "ziruzud/VOXAGenerator.h"

namespace voxa {
namespace {

constexpr int kThreads = 16;
constexpr int kPerThread = 1000;

std::set<std::string> TakeConcurrently(TVOXAGenerator& Generator) {
  std::vector<std::vector<std::string>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) taken[t].push_back(Generator.NextValueDirect("GENERAL"));
    });
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& values : taken) all.insert(values.begin(), values.end());
  return all;
}

TEST(GeneratorThreads, SixteenThreadsNeverShareAnIdentifier) {
  // In memory-backed storage where there is one: the test is about the lock, not the disk's
  // 16,000 synchronous writes.
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  for (const bool inMemory : {false, true}) {
    testing::TempDir dir("generator-threads");
    const std::filesystem::path file = dir / "Generators.xml";
    testing::WriteFile(file, "<Generators><Generator><Name>GENERAL</Name><Current>10000</Current></Generator></Generators>");
    Ref<TVOXAGenerator> generator = MakeRef<TVOXAGenerator>();
    generator->LoadFromFile(file.string());
    generator->SetInMemory(inMemory);
    const std::set<std::string> all = TakeConcurrently(*generator);
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread)) << (inMemory ? "memory" : "file");
    EXPECT_EQ(*all.begin(), "10001") << "every value has five digits, so text order is number order";
    EXPECT_EQ(*all.rbegin(), std::to_string(10000 + kThreads * kPerThread));
    generator = nullptr;  // in memory: written back now
    Ref<IXMLCursor> saved = NewXMLCursor();
    saved->Load(file.string());
    EXPECT_EQ(saved->GetValue("Generator/Current"), std::to_string(10000 + kThreads * kPerThread));
  }
}

}  // namespace
}  // namespace voxa
