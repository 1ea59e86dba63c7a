// The socket reader thread and the link it shares with its socket.
#include "net/XMLSocketThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "foundation/Buffer.h"
#include "foundation/TraceLog.h"
#include "net/XMLSocket.h"

namespace voxa {

// Runs the background reader of a socket and coordinates its lifetime with that socket. Execute
// loops on WaitHandle, then accepts a client, reports data or reports an error through the
// socket's events. Thread and socket share a link whose Lock guards the socket pointer and release
// state, and whose eventfd interrupts waits. The thread's destructor marks the link released,
// which ends WaitReleased.
TSocketReaderLink::TSocketReaderLink() : WakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TSocketReaderLink::~TSocketReaderLink() {
  if (WakeFd >= 0) close(WakeFd);
}

void TSocketReaderLink::Wake() {
  const std::uint64_t one = 1;
  if (WakeFd >= 0 && write(WakeFd, &one, sizeof one) < 0) {
    // The counter cannot overflow from single increments; nothing to do on failure.
  }
}

// With ForgetSocket, the next Socket() call yields null and Execute leaves its loop. A thread that
// never started is not waited for, nor is the calling thread itself, which would wait forever.
void TSocketReaderLink::WaitReleased(bool ForgetSocket) {
  std::unique_lock lock(Lock);
  if (ForgetSocket) Socket = nullptr;
  if (Released || !Started || RunningOn == std::this_thread::get_id()) return;
  ReleasedCv.wait(lock, [this] { return Released; });
}

TXMLSocketThread::TXMLSocketThread(std::shared_ptr<TSocketReaderLink> Link)
    : TXMLThread(true), link_(std::move(Link)) {}

TXMLSocketThread::~TXMLSocketThread() {
  TXMLSocket* owned = nullptr;
  {
    std::lock_guard lock(link_->Lock);
    if (OwnsSocket) owned = link_->Socket;
  }
  // Deleted outside the lock and before Released is set, so waiters resume only once an owned
  // socket is gone.
  if (owned) {
    try {
      delete owned;
    } catch (const std::exception& e) {
      if (LogWarningEnabled)
        LogWarning(Logger, nullptr, "TXMLSocketThread", std::string("Destroy - Exception while releasing socket: ") + e.what());
    }
  }
  std::lock_guard lock(link_->Lock);
  link_->Released = true;
  link_->Thread = nullptr;
  link_->ReleasedCv.notify_all();
}

TXMLSocket* TXMLSocketThread::Socket() const {
  std::lock_guard lock(link_->Lock);
  return link_->Socket;
}

// The wake counter is polled but not read here, so a Wake that came earlier also ends the pause at
// once.
void TXMLSocketThread::Pause(int Milliseconds) {
  pollfd wake{link_->WakeFd, POLLIN, 0};
  poll(&wake, 1, Milliseconds);
}

void TXMLSocketThread::Execute() {
  {
    std::lock_guard lock(link_->Lock);
    link_->RunningOn = std::this_thread::get_id();
  }
  try {
    auto buffer = MakeRef<TBuffer>();
    while (!Terminated()) {
      TXMLSocket* socket = Socket();
      if (!socket) return;
      bool readReady = true, writeReady = false, errorFlag = true, ok = false;
      try {
        ok = socket->WaitHandle(readReady, writeReady, socket->TimeOut, errorFlag, link_->WakeFd);
        if (Terminated() || !socket->Active) return;
        if (readReady && ok) {
          if (socket->Listening) {
            socket->Accept(this);
            continue;
          }
          // A closed connection reads ready with nothing to peek.
          buffer->SetCapacity(1);
          // After a peer closes, Peek gives 0 instead of 1; the exception then leads to OnError,
          // Disconnect and the end of the thread.
          if (socket->Peek(*buffer, 1) != 1) throw Exception("ERR_READREADY_BUT_NO_DATA_TO_PEEK");
        }
      } catch (const Exception& e) {
        if (Terminated() || !socket->Active) return;
        if (socket->OnError) socket->OnError(this, socket, e);
        // The handler may have destroyed the socket, so the pointer is fetched again before use.
        if (!(socket = Socket())) return;
        if (LogWarningEnabled)
          LogWarning(Logger, nullptr, socket->LogCategory,
                     "TXMLSocketThread.Execute - Unhandled exception, will disconnect - " + e.Message());
        socket->Disconnect();
        return;
      }
      try {
        if (errorFlag) {
          if (socket->OnError) socket->OnError(this, socket, Exception("ExceptFlag"));
        } else if (!ok) {
          // A failed wait can return immediately; pausing keeps the loop from spinning.
          Pause(1000);
        } else if (readReady && socket->OnDataAvailable) {
          socket->OnDataAvailable(this, socket);
        }
      } catch (const Exception& e) {
        // Unlike a failed wait or peek, an exception from a handler is reported and the loop goes
        // on.
        if (!(socket = Socket())) return;
        if (!Terminated() && socket->Active && socket->OnError) socket->OnError(this, socket, e);
      }
    }
  } catch (const std::exception& e) {
    if (LogWarningEnabled) LogWarning(Logger, nullptr, "TXMLSocketThread", std::string("Execute - Unhandled exception: ") + e.what());
  }
}

}  // namespace voxa
