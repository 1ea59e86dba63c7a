// The base of a collection's dispatch thread: its two events share the thread's number, and a
// collection that goes wakes its thread, which ends and frees itself, or, when the thread ends
// first, no longer refers to it.
// Labels: threads
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>

#include "server/CollectionThread.h"
#include "tests/server/DescribedModules.h"

namespace voxa {
namespace {

// An event the thread shares, so it outlives the thread's last use of it.
using TDone = std::shared_ptr<TEvent>;
TDone NewDone() { return std::make_shared<TEvent>(true, false); }

// Serves requests until told to end (or, Serving false, ends at once); tells when it is destroyed.
class TServingThread : public TCustomXMLCollectionThread {
 public:
  TServingThread(TXMLCollection* Collection, TDone Done, bool Serving = true)
      : TCustomXMLCollectionThread(Collection), done_(std::move(Done)), serving_(Serving) {}
  ~TServingThread() override { done_->SetEvent(); }

 protected:
  void Execute() override {
    while (serving_ && !Terminated()) {
      StartEvent.WaitFor(INFINITE_WAIT);
      FinishEvent.SetEvent();
    }
  }

 private:
  TDone done_;
  const bool serving_;
};

TEST(CollectionThread, EndsWhenItsCollectionGoes) {
  TDone done = NewDone();
  Ref<TXMLCollection> collection = MakeRef<TXMLCollection>();
  auto* thread = TXMLThread::Create<TServingThread>(collection.get(), done);
  EXPECT_EQ(collection->GetDispatchThread(), thread);
  EXPECT_EQ(thread->GetCollection(), collection.get());
  EXPECT_EQ(thread->StartEventName.substr(0, 2), "SE");
  EXPECT_EQ(thread->FinishEventName, "FE" + thread->StartEventName.substr(2));

  thread->StartEvent.SetEvent();  // one request served
  thread->FinishEvent.WaitFor(INFINITE_WAIT);
  collection->Free();
  collection.reset();
  EXPECT_EQ(done->WaitFor(INFINITE_WAIT), TWaitResult::wrSignaled);
}

TEST(CollectionThread, AThreadEndingFirstLeavesTheCollectionWithoutIt) {
  testing::CollectionHolder<> collection;
  TDone done = NewDone();
  TXMLThread::Create<TServingThread>(collection.get().get(), done, false);
  done->WaitFor(INFINITE_WAIT);
  // The ending thread clears the collection's reference as it goes (a broken link hangs here).
  while (collection->GetDispatchThread()) std::this_thread::yield();
}

}  // namespace
}  // namespace voxa
