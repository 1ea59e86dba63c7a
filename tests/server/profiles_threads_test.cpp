// Profiles loaded from many threads at once while a user's file is replaced: every request gets
// a whole profile, the old or the new one, and the shared caches stay consistent.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "tests/server/DescribedModules.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace voxa {
namespace {

namespace fs = std::filesystem;

TEST(ProfilesThreads, LoadsWhileAFileIsReplaced) {
  testing::TempDir dir{"profiles-threads"};
  fs::copy(fs::path(VOXA_SOURCE_DIR) / "tests/server/data/profiles", dir.Path(), fs::copy_options::recursive);
  testing::CurrentApplication application;
  application->RootDir = dir.Path().string();
  application->InitParams->SetValue("VOXA_ProfileDir", "users");
  application->InitParams->SetValue("VOXA_ProfilesFile", "Profiles.xml");
  application->InitParams->SetValue("VOXA_ProfilesDefaultsFile", "ProfilesDefaults.xml");
  application->ReadMessagesAndProfilesSettings();

  constexpr int kThreads = 8;
  constexpr int kLoads = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLoads; ++i) {
        const bool own = (i + t) % 2 == 0;
        const Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
        request->GetContext()->SetValue("VOXA_UserID", own ? "u42" : "u7");
        application->LoadProfile(request);
        const std::string skin = request->GetContext()->GetValue("Skin");
        const bool expected = own ? skin == "Green" || skin == "Blue" : skin == "Bright";
        if (!expected || request->GetDocument()->GetValue("Skin") != skin) ++wrong;
      }
    });
  // The user's file is replaced whole (a new file renamed over it), as the profiles are saved.
  const fs::path file = dir / "users/u42.xml";
  const auto written = fs::last_write_time(file);
  testing::WriteFile(dir / "users/u42.new", "<VOXA_Profile><Skin>Blue</Skin></VOXA_Profile>");
  fs::last_write_time(dir / "users/u42.new", written + std::chrono::seconds(10));
  fs::rename(dir / "users/u42.new", file);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);

  const Ref<TXMLRequest> after = MakeRef<TXMLRequest>(nullptr, nullptr);
  after->GetContext()->SetValue("VOXA_UserID", "u42");
  application->LoadProfile(after);
  EXPECT_EQ(after->GetContext()->GetValue("Skin"), "Blue");
}

}  // namespace
}  // namespace voxa
