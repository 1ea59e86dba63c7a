// Pools of collections: borrowing with waits and their failures, returning, killing,
// disabling and suspending collections, the free count after removals, and the application's
// operations by pool name (making collections through the start-up's factory, affinity masks).
// Labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "foundation/XMLCursor.h"
#include "platform/Exception.h"
#include "request/HostSetup.h"
#include "request/XMLRequest.h"
#include "server/XMLApplication.h"
#include "server/XMLCollectionPool.h"
#include "server/XMLModule.h"
#include "tests/support/SteppingClock.h"

namespace voxa {
namespace {

// A collection that records its initialisation (the configuration's work) and can be made to fail it.
class CountingCollection : public TXMLCollection {
 public:
  // The attempt is counted before the exception is thrown, so failed ones count as well. The flag
  // is cleared only on success; a collection that failed keeps asking to be initialised.
  void Initialize(const Ref<IXMLRequest>&, const Ref<IXMLCursor>&, const Ref<IXMLCursor>&) override {
    ++Initialized;
    if (FailInitialize) throw Exception("cannot initialise");
    SetNeedToInitialize(false);
  }
  // Lists the names in the order the collection holds the modules, so comparing the result checks
  // their order as well as their presence.
  std::vector<std::string> ModuleNames() {
    std::vector<std::string> names;
    for (int i = 0; i < GetModuleCount(); ++i) names.push_back(GetModuleNo(i)->GetName());
    return names;
  }
  int Initialized = 0;
  bool FailInitialize = false;
};

// The default is meant to be long enough that a test does not run into it. Zero makes a
// synchronous request give up as soon as it would have to wait, while an asynchronous one ignores
// the limit.
Ref<TXMLRequest> NewRequest(int MaxWaitingTime = 60'000) {
  Ref<TXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  request->SetMaxWaitingTime(MaxWaitingTime);
  return request;
}

// The message of the EVOXAExit that borrowing raises; empty when it raises none.
std::string ExitOf(TXMLCollectionPool& Pool, const Ref<TXMLRequest>& Request) {
  // A successful borrowing is returned at once, so probing leaves the pool as it was. Exceptions
  // of other types are not caught and reach the test.
  try {
    Ref<TXMLCollection> collection = Pool.GetAvailableXMLCollection(Request);
    Pool.UnacquireXMLCollection(collection, Request);
    return {};
  } catch (const EVOXAExit& e) {
    return e.Message();
  }
}

// Waits until Count requests wait in the pool (the waiting thread has reached its wait).
void AwaitWaiters(TXMLCollectionPool& Pool, int Count) {
  while (Pool.WaitingQueue.Count() < Count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class CollectionPool : public ::testing::Test {
 protected:
  void SetUp() override {
    HostSetup();
    // Keeps a reference to each collection the pool gives up, so a test can still compare its
    // identity after it has left the pool.
    pool.FreeCollection = [this](const Ref<TXMLCollection>& Collection) {
      freed.push_back(Collection);
      Collection->Free();
    };
  }
  Ref<TXMLCollection> AddCollection() {
    Ref<TXMLCollection> collection = MakeRef<TXMLCollection>();
    pool.Add(collection);
    return collection;
  }

  TXMLCollectionPool pool{"User"};
  std::vector<Ref<TXMLCollection>> freed;
};

TEST_F(CollectionPool, ASecondRequestWaitsForTheOnlyCollectionAndThenGetsIt) {
  testing::SteppingClock clock(1000);  // every reading moves on: each wait lasts some ticks
  const Ref<TXMLCollection> only = AddCollection();
  const Ref<TXMLRequest> first = NewRequest(), second = NewRequest();
  const Ref<TXMLCollection> held = pool.GetAvailableXMLCollection(first);
  EXPECT_EQ(held.get(), only.get());
  EXPECT_TRUE(pool.GetXMLCollection(0)->Busy);
  EXPECT_EQ(pool.GetXMLCollection(0)->GetXMLRequest().get(), first.get());
  EXPECT_EQ(pool.GetFreeCount(), 0);

  // The launch policy is needed. A deferred call would not start before get(), and AwaitWaiters
  // would then loop for ever.
  auto waiter = std::async(std::launch::async, [&] { return pool.GetAvailableXMLCollection(second); });
  AwaitWaiters(pool, 1);
  // Returned only once the second request is known to be waiting; otherwise it might find the
  // collection free and never exercise the wait.
  pool.UnacquireXMLCollection(held, first);
  const Ref<TXMLCollection> next = waiter.get();
  EXPECT_EQ(next.get(), only.get());
  EXPECT_EQ(pool.GetXMLCollection(0)->GetXMLRequest().get(), second.get());
  EXPECT_EQ(pool.WaitingQueue.Count(), 0);
  pool.UnacquireXMLCollection(next, second);
  EXPECT_EQ(pool.GetFreeCount(), 1);
  EXPECT_FALSE(pool.GetXMLCollection(0)->Busy);
  EXPECT_EQ(pool.GetXMLCollection(0)->GetXMLRequest(), nullptr);
  // Both borrowings are counted, including the first, which found a free collection and did not
  // queue.
  EXPECT_EQ(pool.WaitStats.Read().Count, 2);
  // The stepping clock guarantees a positive duration however quickly the threads run. With a
  // single collection the pool's total must equal that collection's own.
  EXPECT_GT(only->TotalWaitTicks, 0);
  EXPECT_EQ(pool.GetTotalWaitTicks(), only->TotalWaitTicks);
}

TEST_F(CollectionPool, WaitsEndWithTheirExitCodes) {
  const Ref<TXMLCollection> only = AddCollection();
  const Ref<TXMLRequest> holder = NewRequest();
  // Held through the next two cases, so that the requests there have nothing to take and must
  // really wait.
  const Ref<TXMLCollection> held = pool.GetAvailableXMLCollection(holder);

  // The waiting time runs out while the collection is held.
  const Ref<TXMLRequest> late = NewRequest(0);
  EXPECT_EQ(ExitOf(pool, late), "WAIT_TIMEOUT");
  ASSERT_NE(late->GetLogErrors(), nullptr);
  // The inner step is logged before the method that called it, so the list reads from the inside
  // out.
  EXPECT_EQ(late->GetLogErrors()->GetTextStr(),
            "TXMLApplication.GetAvailableXMLCollection.WaitForAvailableXMLCollection\r\n"
            "TXMLApplication.GetAvailableXMLCollection\r\n");
  EXPECT_EQ(pool.WaitingQueue.Count(), 0) << "the request left the waiting list";

  // An asynchronous request waits without limit, until it is killed.
  const Ref<TXMLRequest> async = NewRequest(0);
  // With the same limit of zero a synchronous request would have ended in WAIT_TIMEOUT, as the one
  // above did.
  async->SetAsync(true);
  auto waiter = std::async(std::launch::async, [&] { return ExitOf(pool, async); });
  AwaitWaiters(pool, 1);
  pool.WaitingQueue.Kill(std::to_string(async->GetRequestNo()));
  // The result is collected before the held collection is returned. In the other order the waiter
  // could be given the collection instead of ending by the kill.
  EXPECT_EQ(waiter.get(), "RequestKilled");
  pool.UnacquireXMLCollection(held, holder);

  // Free but disabled: retried until the waiting time is used up.
  pool.SetModuleStatus(0, false);
  // Not WAIT_TIMEOUT this time: a collection is free, so the wait for one succeeds, but none is
  // enabled to be handed out. The different code tells the two situations apart.
  EXPECT_EQ(ExitOf(pool, NewRequest(50)), "Timeout");
  // Disabling does not take a collection out of the free count, so a positive count is no promise
  // that a request can be served.
  EXPECT_EQ(pool.GetFreeCount(), 1);
}

TEST_F(CollectionPool, DisabledCollectionsAreSkippedAndSuspendedOnesStillServe) {
  const Ref<TXMLCollection> a = AddCollection(), b = AddCollection();
  pool.SetModuleStatus(0, false);
  pool.SetSuspended(1, true);
  EXPECT_TRUE(pool.GetXMLCollection(1)->Suspended);
  const Ref<TXMLRequest> request = NewRequest();
  const Ref<TXMLCollection> got = pool.GetAvailableXMLCollection(request);
  // The collection at index 0 is passed over because it is disabled. The one at index 1 is handed
  // out in spite of its Suspended flag.
  EXPECT_EQ(got.get(), b.get());
  pool.UnacquireXMLCollection(got, request);
  pool.SetSuspended(1, false);
  EXPECT_FALSE(pool.GetXMLCollection(1)->Suspended);

  // A waiter for a pool whose collections are all disabled gets one as soon as one is enabled.
  pool.SetModuleStatus(1, false);
  const Ref<TXMLRequest> async = NewRequest(0);
  async->SetAsync(true);
  auto waiter = std::async(std::launch::async, [&] { return pool.GetAvailableXMLCollection(async); });
  AwaitWaiters(pool, 1);
  // Nothing is returned here; enabling alone has to let the waiter through. Its request is
  // asynchronous, so it cannot run into its zero limit first.
  pool.SetModuleStatus(0, true);
  EXPECT_EQ(waiter.get().get(), a.get());
}

TEST_F(CollectionPool, KilledCollectionsLeaveTheFreeCountRight) {
  const Ref<TXMLCollection> a = AddCollection(), b = AddCollection();
  const Ref<TXMLRequest> holder = NewRequest();
  const Ref<TXMLCollection> held = pool.GetAvailableXMLCollection(holder);
  // The steps below rely on index 0 being the busy collection and index 1 the free one, so the
  // test stops here if that is not so.
  ASSERT_EQ(held.get(), a.get());

  // A free collection goes at once, and with it its place in the free count.
  pool.KillModule(1);
  EXPECT_EQ(pool.GetCount(), 1);
  // One collection is left in the pool and it is held, so none is free. A count still at one would
  // send waiters after a collection that no longer exists.
  EXPECT_EQ(pool.GetFreeCount(), 0);
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0].get(), b.get());
  // No count is left behind for it: a waiter times out as a waiter, not on a phantom free collection.
  EXPECT_EQ(ExitOf(pool, NewRequest(0)), "WAIT_TIMEOUT");

  // A busy collection finishes its request, then leaves; returning it succeeds.
  pool.KillRequest(0);
  // Killing the request only marks it; the collection stays borrowed until its holder returns it.
  EXPECT_TRUE(holder->GetKilled());
  pool.KillModule(0);
  // KillModule cannot take away a collection in use, so it leaves a mark. The return on the next
  // line carries out the removal, and the collection must not be counted free on the way.
  EXPECT_TRUE(pool.GetXMLCollection(0)->ToBeRemoved);
  pool.UnacquireXMLCollection(held, holder);
  EXPECT_EQ(pool.GetCount(), 0);
  EXPECT_EQ(pool.GetFreeCount(), 0);
  EXPECT_EQ(freed.size(), 2u);

  // A new collection brings the count back to exactly one.
  const Ref<TXMLCollection> c = AddCollection();
  const Ref<TXMLRequest> request = NewRequest();
  pool.UnacquireXMLCollection(pool.GetAvailableXMLCollection(request), request);
  EXPECT_EQ(pool.GetFreeCount(), 1);
  // The pool holds one collection, so index 0 is the only valid one. An index beyond the list
  // raises an exception and is not ignored.
  EXPECT_THROW(pool.KillModule(3), EListError);
}

TEST_F(CollectionPool, ManyRequestsShareFewCollectionsOneAtATime) {
  AddCollection();
  AddCollection();
  // One counter for each collection. fetch_add returns the value before the addition, so anything
  // but 0 means that another thread holds the same collection at that moment.
  std::atomic<int> inUse[2] = {0, 0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const Ref<TXMLRequest> request = NewRequest();
        const Ref<TXMLCollection> collection = pool.GetAvailableXMLCollection(request);
        // Comparing with the first entry is enough, because the pool holds exactly two collections
        // and none is added or removed while the threads run.
        const int index = collection.get() == pool.GetXMLCollection(0).get() ? 0 : 1;
        if (inUse[index].fetch_add(1) != 0) overlap = true;
        // Counted down before the collection goes back. After the return another thread may
        // already have borrowed it and would find the counter at 1, a false overlap.
        inUse[index].fetch_sub(1);
        pool.UnacquireXMLCollection(collection, request);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(pool.GetFreeCount(), 2);
  // Eight threads with 50 borrowings each make 400, so every borrowing is counted once whether or
  // not it had to wait.
  EXPECT_EQ(pool.WaitStats.Read().Count, 400);
}

// ---- the application's side ----

// Module classes of the application: listed without pools, listed with pools, not listed.
class TOrdersWM : public TXMLModule {
 public:
  explicit TOrdersWM(TComponent* Owner) : TXMLModule(Owner) {}
  // Collections list this module as OrdersWM, without the leading T, and that is also the form the
  // entries in the XMLModules document use.
  const char* ClassName() const noexcept override { return "TOrdersWM"; }
};
class TReportsWM : public TXMLModule {
 public:
  explicit TReportsWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TReportsWM"; }
};
class TFreeWM : public TXMLModule {
 public:
  explicit TFreeWM(TComponent* Owner) : TXMLModule(Owner) {}
  const char* ClassName() const noexcept override { return "TFreeWM"; }
};

// OrdersWM names no pools, ReportsWM names Async alone, and the third class, TFreeWM, is left out
// so that a test can watch its entry being added.
constexpr const char* kXMLModules =
    "<XMLModules><XMLModule><Name>OrdersWM</Name></XMLModule>"
    "<XMLModule><Name>ReportsWM</Name><Pools><Pool><Name>Async</Name></Pool></Pools></XMLModule></XMLModules>";

class ApplicationPools : public ::testing::Test {
 protected:
  // The class registry is static and outlives the single test, so the classes are registered once
  // for the suite. Their order here is the order in which modules appear in a new collection. The
  // second is registered under a name with a prefix before the dot.
  static void SetUpTestSuite() {
    TXMLApplication::AddModuleClass(ModuleClassItem<TOrdersWM>("TOrdersWM"));
    TXMLApplication::AddModuleClass(ModuleClassItem<TReportsWM>("Reports.TReportsWM"));
    TXMLApplication::AddModuleClass(ModuleClassItem<TFreeWM>("TFreeWM"));
  }
  void SetUp() override {
    HostSetup();
    app->XMLModules = NewXMLCursor();
    app->XMLModules->LoadXML(kXMLModules);
    app->AddPool(user);
    app->AddPool(std::make_shared<TXMLCollectionPool>("Async"));
    // Takes the place of the start-up's factory. It notes the pool name it is given and keeps the
    // newest collection in last; failNext is read at each call, so a test can set it just before
    // the creation that is to fail.
    app->CollectionFactory = [this](const Ref<IXMLRequest>&, const std::string& PoolName, TXMLCollectionPool&) {
      made.push_back(PoolName);
      last = MakeRef<CountingCollection>();
      last->FailInitialize = failNext;
      return Ref<TXMLCollection>(last);
    };
    // Only the User pool gets this callback, so freed counts nothing that the Async pool gives up.
    user->FreeCollection = [this](const Ref<TXMLCollection>& Collection) {
      ++freed;
      Collection->Free();
    };
  }

  Ref<TXMLApplication> app = MakeRef<TXMLApplication>("/srv/app");
  std::shared_ptr<TXMLCollectionPool> user = std::make_shared<TXMLCollectionPool>("User");
  std::vector<std::string> made;
  Ref<CountingCollection> last;
  bool failNext = false;
  int freed = 0;
};

TEST_F(ApplicationPools, PoolsAreFoundByNameIgnoringCaseTheEmptyNameGivingTheFirst) {
  EXPECT_EQ(app->GetPool("").get(), user.get());
  EXPECT_EQ(app->GetPool("async")->GetName(), "Async");
  // An unknown name gives null, whereas an index past the end raises an exception, so a caller
  // must test the result of a lookup by name.
  EXPECT_EQ(app->GetPool("Nope"), nullptr);
  EXPECT_EQ(app->GetPoolByIndex(1)->GetName(), "Async");
  EXPECT_THROW(app->GetPoolByIndex(2), EListError);
}

TEST_F(ApplicationPools, NewCollectionsAreMadeInitialisedAndAdded) {
  app->AddNewXMLCollection(NewRequest(), "");
  app->AddNewXMLCollection(NewRequest(), "Async");
  app->AddNewXMLCollection(NewRequest(), "Nope");
  // The empty name has become "User" by the time the factory sees it. The unknown pool caused
  // neither a call to the factory nor an exception.
  EXPECT_EQ(made, (std::vector<std::string>{"User", "Async"}));
  EXPECT_EQ(user->GetCount(), 1);
  EXPECT_EQ(app->GetPool("Async")->GetCount(), 1);
  // last is the collection made for Async, the latest one. It has been initialised exactly once.
  EXPECT_EQ(last->Initialized, 1);
  EXPECT_EQ(user->GetFreeCount(), 1);

  // A collection that cannot be initialised is freed and never joins the pool.
  failNext = true;
  const Ref<TXMLRequest> request = NewRequest();
  try {
    app->AddNewXMLCollection(request, "User");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "TXMLApplication.CreateNewXMLCollection\r\ncannot initialise");
  }
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(user->GetCount(), 1);
  // The request's log has the context line only; the reason, "cannot initialise", is found in the
  // exception's message.
  EXPECT_EQ(request->GetLogErrors()->GetTextStr(), "TXMLApplication.CreateNewXMLCollection\r\n");
}

TEST_F(ApplicationPools, ModulesArePlacedByTheirEntriesAndMissingEntriesAdded) {
  struct Case {
    bool ConfigHasPools;
    std::string Pool;
    std::vector<std::string> Modules;
  };
  // ReportsWM goes to Async alone, as its entry says. OrdersWM, which names no pools, goes only to
  // User when the configuration has a Pool node, but to Async as well when it has none. FreeWM,
  // which has no entry at first, appears in every case.
  for (const Case& c : {Case{true, "User", {"OrdersWM", "FreeWM"}}, Case{true, "Async", {"ReportsWM", "FreeWM"}},
                        Case{true, "VOXAAdm", {"FreeWM"}}, Case{false, "User", {"OrdersWM", "FreeWM"}},
                        Case{false, "Async", {"OrdersWM", "ReportsWM", "FreeWM"}}}) {
    // Loaded afresh for each case because making a collection enters FreeWM in the document.
    // Without this, later cases would begin with a module that is already listed.
    app->XMLModules->LoadXML(kXMLModules);
    app->ServerConfig = NewXMLCursor();
    app->ServerConfig->LoadXML(c.ConfigHasPools ? "<Server><Pool><Name>User</Name></Pool></Server>" : "<Server/>");
    // The pool is a local one passed in directly, which allows a name such as VOXAAdm that the
    // application has no pool for.
    TXMLCollectionPool pool(c.Pool);
    pool.Add(app->CreateNewXMLCollection(NewRequest(), c.Pool, pool));
    EXPECT_EQ(last->ModuleNames(), c.Modules) << c.Pool << " " << c.ConfigHasPools;
    // The module the document did not list is entered, in memory, with its folder.
    EXPECT_EQ(app->XMLModules->Select("//XMLModule[Name='FreeWM']")->GetCount(), 1);
    EXPECT_EQ(app->XMLModules->Select("//XMLModule[Name='FreeWM']/XMLPath")->GetCount(), 1);
  }
  // Without an XMLModules document a collection cannot be made.
  app->XMLModules = nullptr;
  TXMLCollectionPool pool("User");
  pool.FreeCollection = [this](const Ref<TXMLCollection>& Collection) {
    ++freed;
    Collection->Free();
  };
  try {
    app->CreateNewXMLCollection(NewRequest(), "User", pool);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message names OrdersWM, the first of the classes registered for this suite. Only part of
    // the text is searched for, so further context around it does no harm.
    EXPECT_NE(e.Message().find("TXMLApplication.CheckIfNotRegistered OrdersWM\r\nXMLModules is nil"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(freed, 1) << "the collection made is freed";
}

TEST_F(ApplicationPools, AffinityMasksComeFromThePoolNodeOrTheDivisor) {
  app->ServerConfig = NewXMLCursor();
  app->ServerConfig->LoadXML(
      "<Server><Pool><Name>User</Name><ThreadsAffinity>1</ThreadsAffinity></Pool>"
      "<Pool><Name>Async</Name><ThreadsAffinity>1</ThreadsAffinity><ThreadsAffinityMask>12</ThreadsAffinityMask>"
      "</Pool><Pool><Name>Plain</Name></Pool></Server>");
  // A global, not a member of the application. It is set back to 0 at the end so that the value
  // does not carry over into other tests.
  AffinityDivisor = 2;
  struct Case {
    std::string Pool;
    int Existing;  // collections already in the pool
    bool Affinity;
    std::uint32_t Mask;
  };
  // With the divisor at 2, the masks for User run 1, 2, 1 as the pool already holds 0, 1 or 2
  // collections: the set bit moves on with the count and wraps at the divisor. Async gives its
  // mask in its node, so 12 is used as it stands. Plain has no affinity, and its mask stays 0.
  for (const Case& c : {Case{"User", 0, true, 1}, Case{"User", 1, true, 2}, Case{"User", 2, true, 1},
                        Case{"Async", 0, true, 12}, Case{"Plain", 0, false, 0}}) {
    TXMLCollectionPool pool(c.Pool);
    for (int i = 0; i < c.Existing; ++i) pool.Add(MakeRef<TXMLCollection>());
    const Ref<TXMLCollection> made = app->CreateNewXMLCollection(NewRequest(), c.Pool, pool);
    EXPECT_EQ(made->ThreadAffinity, c.Affinity) << c.Pool << " " << c.Existing;
    EXPECT_EQ(made->ThreadAffinityMask, c.Mask) << c.Pool << " " << c.Existing;
    pool.Add(made);
  }
  // The setting switches it on for a pool whose node leaves it off.
  app->InitParams->SetValue("VOXA_ThreadsAffinity", "1");
  TXMLCollectionPool plain("Plain");
  const Ref<TXMLCollection> made = app->CreateNewXMLCollection(NewRequest(), "Plain", plain);
  plain.Add(made);
  EXPECT_TRUE(made->ThreadAffinity);
  EXPECT_EQ(made->ThreadAffinityMask, 1u);
  AffinityDivisor = 0;
}

TEST_F(ApplicationPools, AdministrationByPoolNameAndIndex) {
  app->AddNewXMLCollection(NewRequest(), "User");
  app->SuspendModule("user", 0);
  EXPECT_TRUE(user->GetXMLCollection(0)->Suspended);
  app->ResumeModule("User", 0);
  EXPECT_FALSE(user->GetXMLCollection(0)->Suspended);
  app->SetModuleStatus("User", 0, false);
  EXPECT_FALSE(user->GetXMLCollection(0)->Enabled);
  app->KillModule("Nope", 7);  // no such pool: nothing happens
  try {
    app->KillModule("User", 5);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    // The exception keeps the type the list raised and gains a line with the pool name and index
    // asked for. A wrong index is reported, while a wrong pool name is passed over in silence.
    EXPECT_EQ(e.Message(), "TXMLApplication.KillModule - PoolName[User] ModuleIndex[5]\r\nList index out of bounds (5)");
  }
  // The collection is not borrowed, so it is removed and freed within this call and not merely
  // marked for removal.
  app->KillModule("User", 0);
  EXPECT_EQ(user->GetCount(), 0);
  EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace voxa
