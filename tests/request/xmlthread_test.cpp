// Framework threads, the thread registry, the live-request registry under concurrency, and the
// semaphore and event stand-ins.
// Labels: threads
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/Sync.h"
#include "request/RequestList.h"
#include "request/XMLRequest.h"
#include "request/XMLThread.h"

namespace voxa {
namespace {

// A thread whose body waits until it is told to stop, then returns 7. Like every subclass it
// needs no destructor of its own: Free waits for the body.
class TWaitingThread : public TXMLThread {
 public:
  explicit TWaitingThread(bool suspended) : TXMLThread(suspended) {}
  // Written by the thread's body and polled by the test, hence atomic.
  std::atomic<bool> ran{false};

 protected:
  // Sets ran before it looks at Terminated, so ran becomes true even if the stop request came
  // before the body began.
  void Execute() override {
    ran = true;
    while (!Terminated()) std::this_thread::yield();
    ReturnValue = 7;
  }
};

// A thread that frees itself and reports its destruction.
class TSelfFreeingThread : public TXMLThread {
 public:
  // Built suspended, so the test can examine the object before the body runs and the thread
  // deletes itself.
  explicit TSelfFreeingThread(TEvent& done) : TXMLThread(true), done_(done) { FreeOnTerminate = true; }
  // Runs before the base destructor, so the signal means that destruction has begun, not that it
  // is complete.
  ~TSelfFreeingThread() override { done_.SetEvent(); }

 protected:
  void Execute() override {}

 private:
  // Held by reference: the event must outlive the thread.
  TEvent& done_;
};

// Its body throws at once, to show what becomes of an exception that leaves Execute.
class TFailingThread : public TXMLThread {
 public:
  TFailingThread() : TXMLThread(true) {}

 protected:
  void Execute() override { throw EConvertError("bad value"); }
};

// Installs a fresh thread registry for one test.
class ThreadRegistry : public ::testing::Test {
 protected:
  void SetUp() override { ThreadList = &registry; }
  // Threads reach the registry through this global pointer, and the registry is destroyed with the
  // fixture. Threads held in a test's locals are already gone here, because the test body ends
  // before TearDown.
  void TearDown() override { ThreadList = nullptr; }

  // Copies the IDs under the lock, so callers can compare the result without holding it.
  std::vector<std::int32_t> ListedIDs() {
    std::lock_guard lock(registry.Lock);
    std::vector<std::int32_t> ids;
    for (TXMLThread* t : registry.List) ids.push_back(t->ID());
    return ids;
  }

  TXMLThreadList registry;
};

TEST_F(ThreadRegistry, GivesConsecutiveIDsAndRemovesByID) {
  // Starting at 40, the three threads get 40, 41 and 42, and NextID ends at 43. Freeing 41 does
  // not make that number available again.
  registry.NextID = 40;
  auto a = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(true));
  auto b = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(true));
  auto c = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(true));
  EXPECT_EQ(ListedIDs(), (std::vector<std::int32_t>{40, 41, 42}));
  EXPECT_EQ(a->Name(), "TWaitingThread");
  EXPECT_GT(a->CreationTime, 0);
  EXPECT_EQ(a->Infos(), "");

  b.reset();
  EXPECT_EQ(ListedIDs(), (std::vector<std::int32_t>{40, 42}));
  // All three calls must change nothing: 41 has already left with its thread, 99 was not handed
  // out, and the last has no registry to search.
  ThreadListRemove(&registry, 41);
  ThreadListRemove(&registry, 99);
  ThreadListRemove(nullptr, 40);
  EXPECT_EQ(ListedIDs(), (std::vector<std::int32_t>{40, 42}));
  EXPECT_EQ(registry.NextID, 43);
}

// Both threads carry ID 0, but one of them was not registered. Freeing it must leave the entry of
// the other alone, so a thread cannot decide by its ID whether it has an entry to remove.
TEST_F(ThreadRegistry, AThreadBuiltWithoutRegistryIsNeverListedAndRemovesNothing) {
  ThreadList = nullptr;
  auto unlisted = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(true));
  EXPECT_EQ(unlisted->ID(), 0);
  ThreadList = &registry;
  registry.NextID = 0;  // a registry whose first thread takes the unlisted thread's ID 0
  auto listed = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(true));
  EXPECT_EQ(listed->ID(), 0);
  unlisted.reset();
  EXPECT_EQ(ListedIDs(), (std::vector<std::int32_t>{0}));
}

TEST_F(ThreadRegistry, RunsStopsAndReportsTheResult) {
  auto t = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(true));
  EXPECT_FALSE(t->ran);
  t->Start();
  // A thread can be started once; the second call throws and the running body goes on.
  EXPECT_THROW(t->Start(), EThread);
  // The stop request may arrive before the body has begun. The body is still expected to run and
  // return 7.
  t->Terminate();
  EXPECT_EQ(t->WaitFor(), 7);
  EXPECT_TRUE(t->ran);
  EXPECT_TRUE(t->Finished());

  auto started = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(false));
  while (!started->ran) std::this_thread::yield();
  // Destruction stops and waits for a running thread.
}

// A body that works on members of its own class until it is told to stop.
class TBusyThread : public TXMLThread {
 public:
  TBusyThread() : TXMLThread(false) {}
  std::atomic<bool> running{false};

 protected:
  void Execute() override {
    while (!Terminated()) {
      log_.push_back("step");  // a member destroyed before the base destructor runs
      // Keeps the vector small however long the loop runs, while it goes on allocating and freeing
      // memory.
      if (log_.size() > 64) log_.clear();
      // Set after the first push, so the test frees the thread at a moment when the body is known
      // to be using the vector.
      running = true;
    }
  }

 private:
  std::vector<std::string> log_;
};

TEST_F(ThreadRegistry, FreeingARunningThreadWaitsBeforeAnyMemberGoes) {
  // Repeated because the body may be at any step when it is freed; one round could miss a bad
  // overlap.
  for (int i = 0; i < 20; ++i) {
    TXMLThreadPtr<TBusyThread> t(TXMLThread::Create<TBusyThread>());
    while (!t->running) std::this_thread::yield();
    t.reset();  // under the sanitizers, a body still running here would touch a freed vector
  }
  EXPECT_TRUE(ListedIDs().empty());
}

TEST_F(ThreadRegistry, ASelfFreeingThreadLeavesTheRegistryWhenItEnds) {
  TEvent done(true, false);
  // A plain pointer, because the thread deletes itself. After Start it may be gone at any moment
  // and must not be used.
  auto* t = TXMLThread::Create<TSelfFreeingThread>(done);
  EXPECT_EQ(ListedIDs().size(), 1u);
  // Waiting for or freeing a thread that deletes itself would race with its own deletion, so both
  // calls are refused, even before it starts.
  EXPECT_THROW(t->WaitFor(), EThread);
  EXPECT_THROW(t->Free(), EThread);
  t->Start();
  ASSERT_EQ(done.WaitFor(10000), TWaitResult::wrSignaled);
  // The destructor signals before it has left the registry; wait for the removal.
  while (!ListedIDs().empty()) std::this_thread::yield();
}

TEST_F(ThreadRegistry, AnExceptionEndsTheBodyAndIsKept) {
  auto t = TXMLThreadPtr<TFailingThread>(TXMLThread::Create<TFailingThread>());
  t->Start();
  // Returns normally although the body threw: the exception is not passed on to the waiting
  // thread, and its text is read from FatalException.
  t->WaitFor();
  EXPECT_EQ(t->FatalException(), "bad value");
}

TEST_F(ThreadRegistry, ThreadsComeAndGoWhileAReaderWalksTheList) {
  std::atomic<bool> stop{false};
  std::atomic<int> walks{0};
  std::thread reader([&] {
    while (!stop) {
      // Held for the whole walk, so the threads in the list can be read while the makers create
      // and free others.
      std::lock_guard lock(registry.Lock);
      std::set<std::int32_t> seen;
      std::int32_t last = -1;
      for (TXMLThread* t : registry.List) {
        EXPECT_TRUE(seen.insert(t->ID()).second);
        EXPECT_GT(t->ID(), last);  // registration order is ID order
        last = t->ID();
        EXPECT_FALSE(t->Name().empty());
      }
      ++walks;
    }
  });
  std::vector<std::thread> makers;
  for (int m = 0; m < 4; ++m)
    makers.emplace_back([] {
      for (int i = 0; i < 50; ++i) {
        // Even rounds free a thread that was not started, odd rounds one that may already be
        // running. Both ways of leaving the registry are mixed with the reader's walks.
        auto t = TXMLThreadPtr<TWaitingThread>(TXMLThread::Create<TWaitingThread>(i % 2 == 0));
        t->SetInfos("round " + std::to_string(i));
      }
    });
  for (auto& m : makers) m.join();
  while (walks < 10) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_TRUE(ListedIDs().empty());
  // Four makers with 50 threads each take 200 numbers. Counting starts at 1, so the next free one
  // is 201.
  EXPECT_EQ(registry.NextID, 1 + 200);
}

TEST(RequestRegistry, RequestsComeAndGoWhileTheAdministrationKillsThem) {
  std::size_t before;
  {
    std::lock_guard lock(RequestListLock());
    before = RequestList().size();
  }
  std::atomic<bool> stop{false};
  std::atomic<int> kills{0};
  std::thread admin([&] {
    while (!stop) {
      // Declared outside the locked block, so these references are dropped after the lock is
      // released. If one is the last, the request is destroyed on this thread and leaves the
      // registry then.
      std::vector<Ref<TXMLRequest>> kept;
      {
        std::lock_guard lock(RequestListLock());
        for (TXMLRequest* r : RequestList()) {
          r->Kill();
          // A listed request may already have lost its last reference and be waiting to leave the
          // list. AcquireRequest then returns an empty reference, and the request is not touched
          // after the lock.
          if (Ref<TXMLRequest> own = AcquireRequest(r)) kept.push_back(own);
        }
      }
      // Requests kept beyond the lock are used through references of their own.
      for (auto& r : kept) {
        EXPECT_TRUE(r->GetKilled());
        ++kills;
      }
    }
  });
  std::vector<std::thread> hosts;
  std::set<std::int32_t> numbers;
  std::mutex numbersLock;
  for (int h = 0; h < 4; ++h)
    hosts.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        Ref<TXMLRequest> r = MakeRef<TXMLRequest>(nullptr, nullptr);
        // Declared after r and therefore released before r is destroyed, so destruction does not
        // happen under this lock.
        std::lock_guard lock(numbersLock);
        EXPECT_TRUE(numbers.insert(r->GetRequestNo()).second);
      }
    });
  for (auto& h : hosts) h.join();
  stop = true;
  admin.join();
  std::lock_guard lock(RequestListLock());
  EXPECT_EQ(RequestList().size(), before);
  EXPECT_EQ(numbers.size(), 400u);
}

TEST(RequestRegistry, ARequestWhoseLastReferenceIsGoneCannotBeAcquired) {
  auto* raw = new TXMLRequest(nullptr, nullptr);  // no reference yet: as during destruction
  EXPECT_FALSE(AcquireRequest(raw));
  // The first owner raises the count from 0 to 1. From then on AcquireRequest succeeds, and its
  // reference makes it 2.
  Ref<TXMLRequest> owner(raw);
  Ref<TXMLRequest> second = AcquireRequest(raw);
  ASSERT_TRUE(second);
  EXPECT_EQ(raw->RefCount(), 2);
}

TEST(Sync, SemaphoreCountsAndTimesOut) {
  // Starts with one unit and holds at most two. The first wait takes it, the second times out, and
  // Release(2) fills it up. One more unit would exceed the limit, so that Release returns false
  // and the count stays at 2.
  TSemaphore s(1, 2);
  EXPECT_EQ(s.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(s.WaitFor(10), TWaitResult::wrTimeout);
  EXPECT_TRUE(s.Release(2));
  EXPECT_FALSE(s.Release());
  EXPECT_EQ(s.Count(), 2);
  std::thread waiter([&] {
    EXPECT_EQ(s.WaitFor(INFINITE_WAIT), TWaitResult::wrSignaled);
    EXPECT_EQ(s.WaitFor(INFINITE_WAIT), TWaitResult::wrSignaled);
    EXPECT_EQ(s.WaitFor(INFINITE_WAIT), TWaitResult::wrSignaled);
  });
  while (s.Count() > 0) std::this_thread::yield();
  // Must wait until the waiter has taken both units. While the count is still 2 this release would
  // be refused, and the waiter's third wait would not end.
  EXPECT_TRUE(s.Release());
  waiter.join();
  EXPECT_EQ(s.Count(), 0);
}

TEST(Sync, EventsResetAsConfigured) {
  // The first argument selects manual reset, the second the initial state. This event starts
  // signalled and the first successful wait resets it; the manual one below stays signalled until
  // ResetEvent.
  TEvent automatic(false, true);
  EXPECT_EQ(automatic.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(automatic.WaitFor(0), TWaitResult::wrTimeout);
  TEvent manual(true, false);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(5), TWaitResult::wrTimeout);
}

}  // namespace
}  // namespace voxa
