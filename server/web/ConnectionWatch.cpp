// The connection time bounds.
#include "server/web/ConnectionWatch.h"

#include <sys/socket.h>

#include <algorithm>
#include <string_view>

namespace voxa {

namespace {

// Content-Length counts the 15 characters of "Request Timeout"; the two have to change together.
constexpr std::string_view kTimeoutAnswer =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n\r\n"
    "Request Timeout";

}  // namespace

TConnectionWatch::TConnectionWatch(std::chrono::milliseconds RequestTimeout, std::chrono::milliseconds KeepAlive)
    : requestTimeout_(std::chrono::nanoseconds(RequestTimeout).count()),
      keepAlive_(std::chrono::nanoseconds(KeepAlive).count()) {
  thread_ = std::thread([this] { Run(); });
}

TConnectionWatch::~TConnectionWatch() {
  {
    // The flag is set under the lock that Run holds while it tests it. The connections still
    // registered are freed only after the join, when no pass can be reading them.
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  for (TConnection* c : connections_) delete c;
}

std::int64_t TConnectionWatch::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TConnectionWatch::TConnection* TConnectionWatch::Add(int Socket, bool Tls) {
  auto* c = new TConnection;
  c->Socket = Socket;
  c->Tls = Tls;
  // The deadline is set before the connection is inserted: with the initial 0, the next pass would
  // take it for expired.
  c->Deadline = Now() + requestTimeout_;
  std::lock_guard lock(lock_);
  connections_.insert(c);
  return c;
}

void TConnectionWatch::Remove(TConnection* Connection) {
  {
    // Expire runs with this lock held, so the erase waits for a pass in progress, and no later
    // pass can reach the connection deleted below.
    std::lock_guard lock(lock_);
    connections_.erase(Connection);
  }
  delete Connection;
}

void TConnectionWatch::Receiving(TConnection* Connection) {
  // The deadline is renewed before the phase changes; the other way round, the watch could see
  // Receiving with an old deadline and close the connection.
  Connection->Deadline = Now() + requestTimeout_;
  int phase = Connection->Phase.load();
  // Closing is final. A failed exchange reloads phase, so the loop ends either with the new phase
  // stored or on finding Closing.
  while (phase != static_cast<int>(TPhase::Closing) &&
         !Connection->Phase.compare_exchange_weak(phase, static_cast<int>(TPhase::Receiving))) {
  }
}

bool TConnectionWatch::Busy(TConnection* Connection) {
  int phase = static_cast<int>(TPhase::Receiving);
  // A failed exchange leaves the actual phase in phase. Busy counts as success, so EndRequest and
  // then Answer may both call this for one request.
  return Connection->Phase.compare_exchange_strong(phase, static_cast<int>(TPhase::Busy)) ||
         phase == static_cast<int>(TPhase::Busy);
}

void TConnectionWatch::Idle(TConnection* Connection) {
  Connection->Deadline = Now() + keepAlive_;
  int phase = Connection->Phase.load();
  while (phase != static_cast<int>(TPhase::Closing) &&
         !Connection->Phase.compare_exchange_weak(phase, static_cast<int>(TPhase::Idle))) {
  }
}

void TConnectionWatch::Expire(TConnection& Connection) {
  int phase = Connection.Phase.load();
  if (phase != static_cast<int>(TPhase::Receiving) && phase != static_cast<int>(TPhase::Idle)) return;
  // This exchange races with Busy on the request's thread, and only one of them can win. On
  // success phase keeps its earlier value, which decides below whether the 408 is sent.
  if (!Connection.Phase.compare_exchange_strong(phase, static_cast<int>(TPhase::Closing))) return;
  if (phase == static_cast<int>(TPhase::Receiving) && !Connection.Tls)
    (void)::send(Connection.Socket, kTimeoutAnswer.data(), kTimeoutAnswer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // The library sees the end of the connection and closes it the usual way.
  ::shutdown(Connection.Socket, SHUT_RDWR);
}

void TConnectionWatch::Run() {
  // A deadline is met to within a quarter of the shorter bound (at most a second late).
  const auto tick = std::chrono::nanoseconds(std::clamp<std::int64_t>(
      std::min(requestTimeout_, keepAlive_) / 4, 5'000'000, 1'000'000'000));
  // The lock is released only during the wait. With bounds of 30 s and 60 s a quarter is 7.5 s,
  // cut to a tick of 1 s; a bound of 100 ms gives 25 ms.
  std::unique_lock lock(lock_);
  while (!stopping_) {
    wake_.wait_for(lock, tick);
    const std::int64_t now = Now();
    for (TConnection* c : connections_)
      if (c->Deadline.load() <= now) Expire(*c);
  }
}

}  // namespace voxa
