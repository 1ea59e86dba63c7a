// TCustomXMLCollectionThread: the base of a collection's dispatch thread. It holds the collection
// it serves and two automatic-reset events: the start event ("SE" and a number unique to the
// thread object), which wakes it for a request, and the finish event ("FE" and the same number),
// which it signals when the request is done. The thread frees itself when it ends; the
// collection and the thread clear each other's reference when either goes.
// Thread safety: the link between thread and collection is changed under one process-wide lock.
#pragma once

#include <atomic>
#include <string>

#include "platform/Sync.h"
#include "request/XMLThread.h"

namespace voxa {

class TXMLCollection;

class TCustomXMLCollectionThread : public TXMLThread {
 public:
  /// A self-freeing thread serving Collection (may be null), whose dispatch thread it becomes;
  /// started by Create<T> once constructed.
  explicit TCustomXMLCollectionThread(TXMLCollection* Collection);
  /// Clears the collection's reference to this thread when it still serves one.
  ~TCustomXMLCollectionThread() override;

  TEvent StartEvent{false, false};
  const std::string StartEventName;
  TEvent FinishEvent{false, false};
  const std::string FinishEventName;

  /// The collection served, or null once detached.
  TXMLCollection* GetCollection() const noexcept { return Collection_.load(); }
  /// The collection's side of the link, when it goes: its thread (if any) is detached, asked to
  /// terminate and woken, so that it ends. The link is changed under one lock on both sides, so
  /// a thread ending at the same time is never reached half destroyed.
  static void CollectionDestroyed(TXMLCollection& Collection);

 private:
  TCustomXMLCollectionThread(TXMLCollection* Collection, const std::string& Number);

  std::atomic<TXMLCollection*> Collection_;
};

}  // namespace voxa
