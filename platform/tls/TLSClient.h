// TTLSClient: the client side of a TLS connection (OpenSSL) over a connected socket. The
// server's certificate is checked against the system's trust store or a CA file, and against
// the host name or dotted address that was dialled. Every wait is bounded by a time-out; the
// descriptor is switched to non-blocking for that and stays so.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Exception.h"

struct ssl_ctx_st;
struct ssl_st;

namespace voxa {

/// A TLS failure: the handshake, a certificate that does not verify, a read or write, a time-out.
VOXA_DECLARE_EXCEPTION(ETLSError, Exception);

/// A TLS session on a connected descriptor that the caller keeps owning.
class TTLSClient {
 public:
  /// Handshakes on Fd within TimeOut ms (negative: no limit), checking the certificate against
  /// CAFile (PEM; empty: the system's store) and Host. Raises ETLSError, naming the reason.
  TTLSClient(int Fd, std::string_view Host, std::string_view CAFile, int TimeOut);
  /// Frees the session; sends nothing.
  ~TTLSClient();
  TTLSClient(const TTLSClient&) = delete;
  TTLSClient& operator=(const TTLSClient&) = delete;

  /// True when bytes read from the connection wait in the session, so that the descriptor
  /// may not turn readable for them.
  bool Pending() const;
  /// Reads up to Count bytes into Data (with Peek they stay to be read again), waiting up to
  /// TimeOut ms; 0 when the peer closed the connection.
  int Read(char* Data, int Count, bool Peek, int TimeOut);
  /// Writes all of Data, waiting up to TimeOut ms whenever the connection takes no more.
  void Write(std::string_view Data, int TimeOut);
  /// Sends the closing alert once, without waiting for the peer's.
  void Shutdown() noexcept;

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  // Waits until the descriptor is ready for what OpenSSL asks after Result of an operation;
  // raises for a failure (naming What) or when Deadline passes.
  void Await(int Result, Deadline Until, const char* What);

  struct Free {
    void operator()(ssl_ctx_st* Context) const;
    void operator()(ssl_st* Session) const;
  };
  int fd_;
  std::string host_;
  std::unique_ptr<ssl_ctx_st, Free> context_;
  std::unique_ptr<ssl_st, Free> session_;
  bool shutDown_ = false;
};

}  // namespace voxa
