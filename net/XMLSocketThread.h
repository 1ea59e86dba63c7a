// TXMLSocketThread: the reader thread of a threaded or listening TXMLSocket. It waits on the
// socket's handle and fires the socket's OnDataAvailable and OnError on its own thread, or
// accepts connections for a listening socket. It frees itself when it ends (and its socket
// when OwnsSocket). The socket and the thread share a TSocketReaderLink, through which the
// thread learns that the socket is gone and the socket waits until the thread lets go of it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Object.h"
#include "request/XMLThread.h"

namespace voxa {

class TXMLSocket;
class TXMLSocketThread;

/// What a socket and its reader thread share.
struct TSocketReaderLink {
  /// An event descriptor for waking the thread from its wait.
  TSocketReaderLink();
  ~TSocketReaderLink();
  TSocketReaderLink(const TSocketReaderLink&) = delete;
  TSocketReaderLink& operator=(const TSocketReaderLink&) = delete;

  /// Makes WakeFd readable for good: every later wait of the thread returns at once.
  void Wake();
  /// Waits until the thread has let go of its socket (at once on the thread itself); with
  /// ForgetSocket it first tells the thread that the socket is gone.
  void WaitReleased(bool ForgetSocket);

  std::mutex Lock;                     // guards the fields below
  std::condition_variable ReleasedCv;  // signalled when Released becomes true
  TXMLSocket* Socket = nullptr;        // null once the socket is being destroyed
  TXMLSocketThread* Thread = nullptr;  // valid while not Released
  bool Started = false;                // Start was called
  bool Released = false;               // the thread no longer touches Socket
  std::thread::id RunningOn;           // the thread's id once its body runs
  int WakeFd = -1;                     // eventfd
};

/// The reader thread; created suspended by its socket, frees itself when it ends.
class TXMLSocketThread : public TXMLThread, public TObject {
 public:
  /// A suspended thread serving Link's socket.
  explicit TXMLSocketThread(std::shared_ptr<TSocketReaderLink> Link);
  /// Frees the socket when OwnsSocket, then releases the link.
  ~TXMLSocketThread() override;

  /// The thread frees its socket when it ends (the threads of accepted client sockets).
  bool OwnsSocket = false;
  /// The socket served; null once it is gone.
  TXMLSocket* Socket() const;

 protected:
  void Execute() override;

 private:
  /// Waits up to Milliseconds unless woken.
  void Pause(int Milliseconds);

  std::shared_ptr<TSocketReaderLink> link_;
};

}  // namespace voxa
