// Asynchronous execution: the application's worker and the queuing of requests for it.
#include <utility>

#include "foundation/RaiseWithContext.h"
#include "platform/rtl/DateTime.h"
#include "request/XMLRequest.h"
#include "server/ApplicationEventsFiring.h"
#include "server/XMLApplication.h"

namespace voxa {

void TXMLApplication::StartAsyncThread(std::shared_ptr<TXMLRequestQueue> Queue, TAsyncDispatch Dispatch) {
  StopAsyncThread();
  std::lock_guard guard(asyncLock_);
  asyncQueue_ = std::move(Queue);
  asyncThread_.reset(TXMLThread::Create<TXMLAsyncThread>(*asyncQueue_, std::move(Dispatch)));
}

void TXMLApplication::StopAsyncThread() {
  std::lock_guard stopping(asyncStopLock_);
  TXMLAsyncThread* running;
  {
    std::lock_guard guard(asyncLock_);
    running = asyncThread_.get();
    if (!running) return;
    running->Stop();
  }
  // The worker runs what is queued, also what its own requests queue meanwhile, then ends.
  running->WaitFor();
  std::shared_ptr<TXMLRequestQueue> queue;  // goes after the thread
  TXMLThreadPtr<TXMLAsyncThread> thread;
  {
    std::lock_guard guard(asyncLock_);
    thread = std::move(asyncThread_);
    queue = std::move(asyncQueue_);
  }
}

std::shared_ptr<TXMLRequestQueue> TXMLApplication::GetAsyncQueue() const {
  std::lock_guard guard(asyncLock_);
  return asyncQueue_;
}

void TXMLApplication::ExecuteAsync(const Ref<IXMLRequest>& Request, const std::string& Action) {
  const std::string where = "TXMLApplication.ExecuteAsync - XMLService: " + Action;
  try {
    {
      std::lock_guard guard(asyncLock_);
      if (!asyncThread_) throw Exception("No Async thread");
    }

    Ref<IXMLRequest> request = Request;
    if (!request) request = MakeRef<TXMLRequest>(nullptr, nullptr);
    auto* request2 = dynamic_cast<IXMLRequest2*>(request.get());
    auto* context = dynamic_cast<IXMLContext3*>(request->GetContext().get());
    if (!request2 || !context) throw Exception("The request cannot run asynchronously");
    if (!request2->GetParams()) request2->SetParams(InitParams);
    if (!context->GetGlobalParams()) context->SetGlobalParams(GlobalParams);
    if (!Request || !Action.empty()) {
      context->SetValue("Action", Action);
      context->SetValue("Request.RemoteAddr", "127.0.0.1");
      context->SetValue("Request.RemoteHost", "localhost");
    }
    context->SetValue("NextAction", "");
    context->SetValue("ExceptionAction", "");
    context->SetValue("VOXA_Async", "1");
    if (!Action.empty()) {
      const std::string action = WideUpperCase(Action);
      context->SetValue("Action", action);
      request2->SetAction(action);
    }
    request2->SetAsync(true);
    // Queued by the server itself: trusted as local by its mark, never by its address.
    request2->SetLocal(true);
    if (Request && request2->GetDebug())
      request2->DebugAddStep("TXMLService", "ExecuteAsync", Action + " Async", false, nullptr, "", nullptr, nullptr,
                             nullptr, nullptr);

    // Handlers run without the lock: one may queue a request of its own.
    bool handled = false;
    DoEnqueueAsyncRequest(*this, Request, handled);
    if (handled) return;  // a handler took the request over

    request2->SetStartTime(Now());
    LogRequest(Ref<IXMLRequest2>(request2), "Enqueue");
    std::lock_guard guard(asyncLock_);
    if (!asyncThread_) throw Exception("No Async thread");  // stopped meanwhile
    asyncQueue_->Enqueue(request);
    if (!GetNeedToInitialize()) asyncThread_->Resume();
  } catch (const Exception& e) {
    if (Request) Request->LogError(where);
    RaiseWithContext(e, where);
  }
}

}  // namespace voxa
