// TXMLAsyncThread: the application's asynchronous worker. It takes the requests of its queue
// one at a time, oldest first, and runs each through the dispatch the start-up gives it; a
// request that fails has its queue file moved aside, one that succeeds or was killed has it
// deleted. When the queue is empty it sleeps until a request is queued. Asked to stop, it
// first runs what is still queued.
#pragma once

#include <functional>

#include "interfaces/IXMLRequest.h"
#include "platform/Sync.h"
#include "request/XMLThread.h"
#include "server/XMLRequestQueue.h"

namespace voxa {

/// Runs one asynchronous request to its end (raises when it fails).
using TAsyncDispatch = std::function<void(const Ref<IXMLRequest>& Request)>;

class TXMLAsyncThread : public TXMLThread {
 public:
  /// A worker over Queue (which must outlive it), running each request with Dispatch; it
  /// starts at once when made with TXMLThread::Create.
  TXMLAsyncThread(TXMLRequestQueue& Queue, TAsyncDispatch Dispatch);

  /// Wakes the worker: a request was queued.
  void Resume() { wake_.SetEvent(); }
  /// Asks the worker to end once its queue is empty, and wakes it.
  void Stop();

 protected:
  void Execute() override;

 private:
  // Runs one request taken from the queue and settles its queue file.
  void Run(const Ref<IXMLRequest>& Request);

  TXMLRequestQueue& queue_;
  const TAsyncDispatch dispatch_;
  TEvent wake_{false, false};
};

}  // namespace voxa
