// The road from many threads: requests waiting for a busy collection, the waiting time running
// out, disabled collections, killing a running request, and concurrent dispatches on a pool of
// two collections with and without dispatch threads, and the dispatch thread's processors.
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/ThreadAffinity.h"
#include "tests/server/DispatchFixture.h"
#include "tests/support/SqliteFile.h"

namespace voxa {
namespace {

using testing::DispatchApplication;
using testing::OrderOf;

// The action "Slow" holds its collection until released (or until its request is killed).
class HeldCollection {
 public:
  HeldCollection() {
    testing::SlowAction() = [this](TXMLModule& Module) {
      entered_.set_value();
      auto* request = dynamic_cast<IXMLRequest2*>(Module.GetXMLRequest().get());
      while (!released_.load()) {
        request->CheckKilled("Slow");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
  }
  ~HeldCollection() {
    Release();
    testing::SlowAction() = nullptr;
  }
  /// Waits until the action runs.
  void WaitEntered() { entered_.get_future().wait(); }
  void Release() { released_.store(true); }

 private:
  std::promise<void> entered_;
  std::atomic<bool> released_{false};
};

class DispatchThreadsTest : public ::testing::Test {
 protected:
  DispatchThreadsTest() { testing::CreateSqliteFile((scratch / "main.db").string(), {"CREATE TABLE Items (Label TEXT)"}); }
  DispatchApplication::TParams Params() {
    return {{"ConnectionString", "Data Source=" + (scratch / "main.db").string() + ";"}};
  }
  // The message of the EVOXAExit that Request ended with, or "" when it went through.
  static std::string ExitOf(DispatchApplication& App, const Ref<TXMLRequest>& Request) {
    try {
      App.Dispatch(Request);
      return "";
    } catch (const EVOXAExit& e) {
      return e.Message();
    }
  }

  testing::TempDir scratch{"dispatch-threads-db"};
};

TEST_F(DispatchThreadsTest, ARequestWaitsForTheBusyCollectionWithinItsWaitingTime) {
  DispatchApplication app("ADO", Params());
  HeldCollection held;
  std::thread slow([&] { EXPECT_NO_THROW(app.Dispatch(app.NewRequest("Slow"))); });
  held.WaitEntered();

  const Ref<TXMLRequest> impatient = app.NewRequest("Hello");
  impatient->SetMaxWaitingTime(20);
  EXPECT_EQ(ExitOf(app, impatient), "WAIT_TIMEOUT");

  const Ref<TXMLRequest> patient = app.NewRequest("Hello");
  std::thread waiting([&] { EXPECT_TRUE(app.Dispatch(patient)); });
  while (app.Pool->WaitingQueue.Count() == 0) std::this_thread::yield();
  EXPECT_EQ(OrderOf(patient), "") << "it waits while the collection is busy";
  held.Release();
  slow.join();
  waiting.join();
  EXPECT_EQ(OrderOf(patient), "collection:before before:DispatchWM Hello after:DispatchWM collection:after");
}

TEST_F(DispatchThreadsTest, DisabledCollectionsAndKilledRequests) {
  DispatchApplication app("ADO", Params());
  app.Application->SetModuleStatus("User", 0, false);
  const Ref<TXMLRequest> request = app.NewRequest("Hello");
  request->SetMaxWaitingTime(150);
  EXPECT_EQ(ExitOf(app, request), "Timeout");
  app.Application->SetModuleStatus("User", 0, true);

  HeldCollection held;
  const Ref<TXMLRequest> slow = app.NewRequest("Slow");
  std::string failure;
  std::thread running([&] {
    try {
      app.Dispatch(slow);
    } catch (const Exception& e) {
      failure = e.Message();
    }
  });
  held.WaitEntered();
  app.Application->KillRequest("User", "0");
  running.join();
  EXPECT_EQ(failure, "REQUEST_KILLED");
  EXPECT_EQ(app.Pool->GetFreeCount(), 1);
  EXPECT_TRUE(app.Dispatch(app.NewRequest("Hello"))) << "the collection serves the next request";
}

TEST_F(DispatchThreadsTest, EightThreadsShareTwoCollections) {
  for (const char* dispatchThreads : {"0", "1"}) {
    DispatchApplication app("ADO", Params(), 0);
    app.Application->InitParams->SetValue("VOXA_UseActiveScript", dispatchThreads);
    app.AddCollections(2);
    ASSERT_EQ(app.Pool->GetXMLCollection(0)->GetDispatchThread() != nullptr, std::string(dispatchThreads) == "1");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 20; ++i) {
          const bool circular = (t + i) % 4 == 0;
          const Ref<TXMLRequest> request = app.NewRequest(circular ? "Ping" : "Lead");
          try {
            app.Dispatch(request);
            if (circular ||
                OrderOf(request) != "collection:before before:DispatchWM Lead Hello after:DispatchWM collection:after")
              ++wrong;
          } catch (const Exception& e) {
            if (!circular || e.Message() != "CIRCULAR_DISPATCH_DETECTED") ++wrong;
          }
        }
      });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << "dispatch threads " << dispatchThreads;
    EXPECT_EQ(app.Pool->GetFreeCount(), 2);
  }
}

TEST_F(DispatchThreadsTest, TheDispatchThreadRunsOnTheCollectionsProcessors) {
  DispatchApplication app("ADO", Params(), 0);
  app.Application->InitParams->SetValue("VOXA_UseActiveScript", "1");
  app.AddCollections(1);
  const std::uint64_t allowed = GetCurrentThreadAffinityMask();
  ASSERT_NE(allowed, 0u);
  const std::uint64_t lowest = allowed & (~allowed + 1);
  const Ref<TXMLCollection> collection = app.Pool->GetXMLCollection(0);
  collection->ThreadAffinity = true;
  collection->ThreadAffinityMask = lowest;
  std::uint64_t seen = 0;
  testing::SlowAction() = [&](TXMLModule&) { seen = GetCurrentThreadAffinityMask(); };
  EXPECT_TRUE(app.Dispatch(app.NewRequest("Slow")));
  testing::SlowAction() = nullptr;
  EXPECT_EQ(seen, lowest);
  EXPECT_EQ(GetCurrentThreadAffinityMask(), allowed) << "the requesting thread stays as it was";
}

}  // namespace
}  // namespace voxa
