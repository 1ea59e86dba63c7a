// The base of a collection's dispatch thread: its events are named apart per thread object, and
// a collection that goes wakes its thread, which ends and frees itself, or, when the thread ends
// first, no longer refers to it.
// Labels: threads
#include <gtest/gtest.h>

#include <thread>

#include "server/CollectionThread.h"
#include "tests/server/DescribedModules.h"

namespace voxa {
namespace {

// Serves requests until told to end; tells when it is destroyed.
class TServingThread : public TCustomXMLCollectionThread {
 public:
  TServingThread(TXMLCollection* Collection, TEvent& Done) : TCustomXMLCollectionThread(Collection), done_(Done) {}
  ~TServingThread() override { done_.SetEvent(); }

 protected:
  void Execute() override {
    while (!Terminated()) {
      StartEvent.WaitFor(INFINITE_WAIT);
      FinishEvent.SetEvent();
    }
  }

 private:
  TEvent& done_;
};

TEST(CollectionThread, EndsWhenItsCollectionGoes) {
  TEvent done(true, false);
  Ref<TXMLCollection> collection = MakeRef<TXMLCollection>();
  auto* thread = TXMLThread::Create<TServingThread>(collection.get(), done);
  collection->SetDispatchThread(thread);
  EXPECT_EQ(thread->GetCollection(), collection.get());
  EXPECT_EQ(thread->StartEventName.substr(0, 2), "SE");
  EXPECT_EQ(thread->FinishEventName, "FE" + thread->StartEventName.substr(2));

  thread->StartEvent.SetEvent();  // one request served
  thread->FinishEvent.WaitFor(INFINITE_WAIT);
  collection->Free();
  collection.reset();
  EXPECT_EQ(done.WaitFor(INFINITE_WAIT), TWaitResult::wrSignaled);
}

TEST(CollectionThread, AThreadEndingFirstLeavesTheCollectionWithoutIt) {
  TEvent done(true, false);
  testing::CollectionHolder<> collection;
  TEvent otherDone(true, false);
  auto* other = TXMLThread::Create<TServingThread>(nullptr, otherDone);
  auto* thread = TXMLThread::Create<TServingThread>(collection.get().get(), done);
  collection->SetDispatchThread(thread);
  EXPECT_NE(thread->StartEventName, other->StartEventName);
  for (TServingThread* t : {thread, other}) {
    t->Terminate();
    t->StartEvent.SetEvent();
  }
  otherDone.WaitFor(INFINITE_WAIT);
  // The ending thread clears the collection's reference as it goes (a broken link hangs here).
  while (collection->GetDispatchThread()) std::this_thread::yield();
  done.WaitFor(INFINITE_WAIT);
}

}  // namespace
}  // namespace voxa
