// The asynchronous worker's loop.
#include "server/AsyncThread.h"

#include <exception>
#include <utility>

#include "foundation/TraceLog.h"
#include "platform/Exception.h"

namespace voxa {

namespace {
constexpr const char* kSource = "TXMLAsyncThread";
}  // namespace

TXMLAsyncThread::TXMLAsyncThread(TXMLRequestQueue& Queue, TAsyncDispatch Dispatch)
    : TXMLThread(false), queue_(Queue), dispatch_(std::move(Dispatch)) {}

void TXMLAsyncThread::Stop() {
  // The flag is set before the event, so that the woken loop finds Terminated true and does not go
  // back to waiting.
  Terminate();
  wake_.SetEvent();
}

void TXMLAsyncThread::Execute() {
  for (;;) {
    Ref<IXMLRequest> request;
    try {
      request = queue_.Dequeue();
    } catch (const Exception& e) {
      // A failed Dequeue leaves request null, so the loop carries on as if the queue were empty.
      LogError(Logger, nullptr, kSource, "Execute - Dequeue: " + e.Message());
    }
    if (request) {
      Run(request);
      continue;
    }
    // Checked only when no request was obtained, so requests still queued are run before the
    // thread ends.
    if (Terminated()) return;
    wake_.WaitFor(INFINITE_WAIT);
  }
}

void TXMLAsyncThread::Run(const Ref<IXMLRequest>& Request) {
  // A request killed while waiting is completed without being dispatched.
  if (Request->GetKilled()) {
    queue_.Done(Request);
    return;
  }
  std::string failure;
  try {
    SetInfos("Running request");
    dispatch_(Request);
  } catch (const Exception& e) {
    failure = e.Message();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  SetInfos("");
  if (failure.empty()) {
    queue_.Done(Request);
    return;
  }
  LogError(Logger, dynamic_cast<ITraceRequest*>(Request.get()), kSource, "Execute - " + failure);
  // Each request given to Run ends in one call, Done or Error.
  queue_.Error(Request);
}

}  // namespace voxa
