// The collection dispatch thread's loop and the requesting side of its hand-off.
#include "server/XMLCollectionThread.h"

#include <utility>

#include "foundation/TraceLog.h"
#include "platform/Exception.h"

namespace voxa {

namespace {

// Passes one request at a time between two threads through request_, handled_ and exception_, with
// two events marking whose turn it is. DispatchRequest fills the fields and signals StartEvent;
// Execute runs the dispatch and signals FinishEvent, after which DispatchRequest reads the
// outcome. The fields have no lock, so two overlapping DispatchRequest calls would overwrite each
// other's hand-off.
constexpr const char* kSource = "TXMLCollectionThread";

void Debug(const char* Message) {
  if (LogDebugEnabled.load(std::memory_order_relaxed)) LogDebug(Logger, nullptr, kSource, Message);
}

}  // namespace

TXMLCollectionThread::TXMLCollectionThread(TXMLCollection* Collection, const std::string& PoolName,
                                           TCollectionDispatch Dispatch)
    : TCustomXMLCollectionThread(Collection), ThreadName("Pool[" + PoolName + "]"), dispatch_(std::move(Dispatch)) {}

void TXMLCollectionThread::DispatchRequest(const Ref<IXMLRequest>& Request, bool& Handled) {
  handled_ = Handled;
  request_ = Request;
  exception_ = nullptr;
  StartEvent.SetEvent();
  FinishEvent.WaitFor(INFINITE_WAIT);  // the thread has dropped the request by now
  // The exchange empties the field, so the exception is not kept here after the rethrow. Handled
  // then keeps the caller's value.
  if (exception_) std::rethrow_exception(std::exchange(exception_, nullptr));
  Handled = handled_;
}

void TXMLCollectionThread::Execute() {
  while (!Terminated()) {
    Debug("Execute - StartEvent.WaitFor");
    StartEvent.WaitFor(INFINITE_WAIT);
    Debug("Execute - StartEvent.WaitFor signaled");
    // The wait may have ended because of termination, which the loop condition tested too early to
    // see.
    if (Terminated()) {
      Debug("Execute - Thread terminated");
      break;
    }
    if (!request_) {
      LogError(Logger, nullptr, kSource, "Execute - XMLRequest is nil");
    } else {
      try {
        TXMLCollection* collection = GetCollection();
        if (!collection) throw Exception("The collection is gone");
        if (!dispatch_) throw Exception("No collection dispatch");
        dispatch_(*collection, request_, handled_);
      } catch (const Exception& e) {
        LogError(Logger, dynamic_cast<ITraceRequest*>(request_.get()), kSource,
                 "Execute - Exception in XMLApplication.XMLCollectionDispatchRequest: " + e.Message());
        exception_ = std::current_exception();
      } catch (...) {
        exception_ = std::current_exception();  // the requesting side must never wait in vain
      }
      // Cleared before FinishEvent, so a wake without a new request takes the nil branch instead
      // of dispatching this one again.
      request_ = nullptr;
    }
    Debug("Execute - FinishEvent.SetEvent");
    FinishEvent.SetEvent();
    Debug("Execute - FinishEvent.SetEvent done");
  }
}

}  // namespace voxa
