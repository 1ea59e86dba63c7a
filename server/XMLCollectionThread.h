// TXMLCollectionThread: the dispatch thread of a collection whose pool runs every dispatch on a
// thread of its own. The requesting side hands it one request at a time (DispatchRequest) and
// waits until the dispatch is done; an exception of the dispatch is raised again on the
// requesting side. The thread frees itself once its collection goes.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "interfaces/IXMLRequest.h"
#include "server/CollectionThread.h"

namespace voxa {

/// The dispatch of a request on a borrowed collection.
using TCollectionDispatch =
    std::function<void(TXMLCollection& Collection, const Ref<IXMLRequest>& Request, bool& Handled)>;

class TXMLCollectionThread : public TCustomXMLCollectionThread {
 public:
  /// The dispatch thread of Collection in pool PoolName, running Dispatch; made with
  /// TXMLThread::Create, it becomes the collection's dispatch thread and starts.
  TXMLCollectionThread(TXMLCollection* Collection, const std::string& PoolName, TCollectionDispatch Dispatch);

  /// "Pool[" + pool name + "]".
  const std::string ThreadName;

  /// The requesting side: runs the dispatch of Request on this thread, waits for its end and
  /// raises what it raised; Handled goes in and comes back.
  void DispatchRequest(const Ref<IXMLRequest>& Request, bool& Handled);

 protected:
  void Execute() override;

 private:
  const TCollectionDispatch dispatch_;
  // The hand-off, written by one side before it signals the other.
  Ref<IXMLRequest> request_;
  bool handled_ = false;
  std::exception_ptr exception_;
};

}  // namespace voxa
