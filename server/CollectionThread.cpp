// The base of a collection's dispatch thread: its two events and the link to its collection.
#include "server/CollectionThread.h"

#include <cstdint>
#include <mutex>

#include "server/XMLCollection.h"

namespace voxa {

namespace {

// Guards the links between collections and their threads.
std::mutex& LinkLock() {
  static std::mutex lock;
  return lock;
}

// A number no other thread object of the process has.
std::string NextEventNumber() {
  static std::atomic<std::uint64_t> next{0};
  return std::to_string(++next);
}

}  // namespace

TCustomXMLCollectionThread::TCustomXMLCollectionThread(TXMLCollection* Collection)
    : TCustomXMLCollectionThread(Collection, NextEventNumber()) {}

TCustomXMLCollectionThread::TCustomXMLCollectionThread(TXMLCollection* Collection, const std::string& Number)
    : TXMLThread(false), StartEventName("SE" + Number), FinishEventName("FE" + Number), Collection_(Collection) {
  FreeOnTerminate = true;
  std::lock_guard guard(LinkLock());
  if (Collection) Collection->SetDispatchThread(this);
}

TCustomXMLCollectionThread::~TCustomXMLCollectionThread() {
  std::lock_guard guard(LinkLock());
  if (TXMLCollection* collection = Collection_.exchange(nullptr)) collection->SetDispatchThread(nullptr);
}

void TCustomXMLCollectionThread::CollectionDestroyed(TXMLCollection& Collection) {
  std::lock_guard guard(LinkLock());
  TCustomXMLCollectionThread* thread = Collection.GetDispatchThread();
  if (!thread) return;
  Collection.SetDispatchThread(nullptr);
  thread->Collection_.store(nullptr);
  thread->Terminate();
  thread->StartEvent.SetEvent();
}

}  // namespace voxa
