// The time bounds of the host's connections. A connection has a deadline while it is receiving a
// request (its headers, then again its body: RequestTimeout each) and while it is idle between
// requests (KeepAlive); a request being run or answered has none. A connection past its deadline
// is closed by the watch's thread: one still receiving is first told "408 Request Timeout"
// (written straight to the socket, which the HTTP library only reads from in those phases; not
// over TLS). The library announces a closing connection before it closes the socket, under the
// watch's lock, so the watch never touches a socket number that was given to another connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace voxa {

class TConnectionWatch {
 public:
  enum class TPhase : int { Receiving, Busy, Idle, Closing };
  struct TConnection {
    int Socket = -1;
    bool Tls = false;
    std::atomic<int> Phase{static_cast<int>(TPhase::Receiving)};
    /// Steady-clock nanoseconds.
    std::atomic<std::int64_t> Deadline{0};
  };

  TConnectionWatch(std::chrono::milliseconds RequestTimeout, std::chrono::milliseconds KeepAlive);
  ~TConnectionWatch();
  TConnectionWatch(const TConnectionWatch&) = delete;
  TConnectionWatch& operator=(const TConnectionWatch&) = delete;

  /// A new connection, receiving its first request.
  TConnection* Add(int Socket, bool Tls);
  /// The connection is closing (before its socket is closed); Connection is freed.
  void Remove(TConnection* Connection);
  /// The connection starts receiving a request, or its body: a new RequestTimeout.
  void Receiving(TConnection* Connection);
  /// The request is complete and runs: no deadline. False when the watch closed it already.
  bool Busy(TConnection* Connection);
  /// The connection waits for its next request.
  void Idle(TConnection* Connection);

 private:
  static std::int64_t Now();
  void Run();
  void Expire(TConnection& Connection);

  const std::int64_t requestTimeout_;
  const std::int64_t keepAlive_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<TConnection*> connections_;
  std::thread thread_;
};

}  // namespace voxa
