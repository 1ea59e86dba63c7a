// The client side of a TLS connection over OpenSSL.
#include "platform/tls/TLSClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace voxa {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// A negative TimeOut becomes Deadline::max(), the marker that Await tests before doing any
// arithmetic with the deadline. The other values are fixed to a point on the steady clock, so a
// change of the system time neither shortens nor stretches a wait.
Deadline After(int TimeOut) {
  if (TimeOut < 0) return Deadline::max();
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOut);
}

// The first error of OpenSSL's queue as text (the queue is emptied).
std::string OpenSSLError() {
  // The queue belongs to the thread, not to this session, so whatever follows the oldest entry is
  // dropped here; left in place, it would be taken for the cause of a later failure. With an empty
  // queue the text comes from errno, and with errno 0 it reads "connection closed".
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return errno != 0 ? std::strerror(errno) : "connection closed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

void TTLSClient::Free::operator()(ssl_ctx_st* Context) const { SSL_CTX_free(Context); }
void TTLSClient::Free::operator()(ssl_st* Session) const { SSL_free(Session); }

// The verification rules and the expected peer are set before SSL_connect, because the certificate
// is judged during the handshake. A throw from any step releases the context and session through
// their unique_ptrs, while Fd stays open for the caller.
TTLSClient::TTLSClient(int Fd, std::string_view Host, std::string_view CAFile, int TimeOut)
    : fd_(Fd), host_(Host), context_(SSL_CTX_new(TLS_client_method())) {
  const std::string where = "TLS with " + host_ + ": ";
  ERR_clear_error();
  if (!context_) throw ETLSError(where + OpenSSLError());
  SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
  const std::string caFile(CAFile);
  const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(context_.get())
                                    : SSL_CTX_load_verify_locations(context_.get(), caFile.c_str(), nullptr);
  if (loaded != 1) throw ETLSError(where + "cannot load the CA certificates " + caFile + ": " + OpenSSLError());
  session_.reset(SSL_new(context_.get()));
  if (!session_) throw ETLSError(where + OpenSSLError());
  // A dotted address is checked against the certificate's addresses, a name against its names.
  in_addr address{};
  const bool isAddress = inet_pton(AF_INET, host_.c_str(), &address) == 1;
  if (isAddress) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session_.get()), host_.c_str()) != 1)
      throw ETLSError(where + OpenSSLError());
  } else if (SSL_set1_host(session_.get(), host_.c_str()) != 1 ||
             SSL_set_tlsext_host_name(session_.get(), host_.c_str()) != 1) {
    throw ETLSError(where + OpenSSLError());
  }
  // Non-blocking mode makes SSL_connect, SSL_read_ex and SSL_write_ex return with a "want" result
  // in place of blocking, which lets Await enforce the deadline.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  if (SSL_set_fd(session_.get(), fd_) != 1) throw ETLSError(where + OpenSSLError());
  const Deadline until = After(TimeOut);
  for (;;) {
    const int result = SSL_connect(session_.get());
    if (result == 1) return;
    // A rejected certificate also ends SSL_connect with a plain failure, so the verify result is
    // read first to give the precise reason. It stays X509_V_OK while the handshake merely waits
    // for data, and Await then handles the result.
    const long verified = SSL_get_verify_result(session_.get());
    if (verified != X509_V_OK)
      throw ETLSError(where + "the server's certificate is not trusted: " + X509_verify_cert_error_string(verified));
    Await(result, until, "handshake");
  }
}

// Members go in reverse order of declaration, the session before its context. SSL_set_fd does not
// hand over the descriptor, so it is not closed here.
TTLSClient::~TTLSClient() = default;

// SSL_pending counts decrypted bytes of the current record only; SSL_has_pending also reports
// records that were read from the socket but not processed yet.
bool TTLSClient::Pending() const { return SSL_pending(session_.get()) > 0 || SSL_has_pending(session_.get()) == 1; }

int TTLSClient::Read(char* Data, int Count, bool Peek, int TimeOut) {
  const Deadline until = After(TimeOut);
  for (;;) {
    std::size_t done = 0;
    const int result = Peek ? SSL_peek_ex(session_.get(), Data, static_cast<std::size_t>(Count), &done)
                            : SSL_read_ex(session_.get(), Data, static_cast<std::size_t>(Count), &done);
    if (result == 1) return static_cast<int>(done);
    // The peer's closing alert is the one ending reported as 0. A connection that breaks off
    // without it reaches Await and raises ETLSError.
    if (SSL_get_error(session_.get(), result) == SSL_ERROR_ZERO_RETURN) return 0;
    Await(result, until, "read");
  }
}

void TTLSClient::Write(std::string_view Data, int TimeOut) {
  // One deadline covers the whole call, however many waits it takes. After a wait the loop passes
  // the same pointer and length again, as OpenSSL requires when a write is retried.
  const Deadline until = After(TimeOut);
  while (!Data.empty()) {
    std::size_t done = 0;
    const int result = SSL_write_ex(session_.get(), Data.data(), Data.size(), &done);
    if (result == 1) {
      Data.remove_prefix(done);
      continue;
    }
    Await(result, until, "write");
  }
}

void TTLSClient::Shutdown() noexcept {
  if (shutDown_) return;
  // Set before the call, so the alert is attempted once whatever comes of it; errors it leaves in
  // the queue are cleared for the thread's next TLS call.
  shutDown_ = true;
  SSL_shutdown(session_.get());
  ERR_clear_error();
}

void TTLSClient::Await(int Result, Deadline Until, const char* What) {
  short events;
  // The direction comes from OpenSSL and not from the operation: a read may have to wait until the
  // socket is writable, and a write until it is readable.
  switch (SSL_get_error(session_.get(), Result)) {
    case SSL_ERROR_WANT_READ: events = POLLIN; break;
    case SSL_ERROR_WANT_WRITE: events = POLLOUT; break;
    default: throw ETLSError("TLS " + std::string(What) + " with " + host_ + " failed: " + OpenSSLError());
  }
  ERR_clear_error();
  for (;;) {
    int wait = -1;
    if (Until != Deadline::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
      // A deadline already passed gives 0, so poll still looks once and a ready descriptor wins
      // over the time-out. After EINTR the loop computes the remaining time anew, so signals do
      // not extend the wait.
      wait = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    pollfd fd{fd_, events, 0};
    const int ready = poll(&fd, 1, wait);
    // An error or hang-up on the descriptor also counts as ready; the caller's next OpenSSL call
    // then reports it.
    if (ready > 0) return;
    if (ready == 0) throw ETLSError("TLS " + std::string(What) + " with " + host_ + " timed out");
    if (errno != EINTR) throw ETLSError("TLS " + std::string(What) + " with " + host_ + " failed: " + std::strerror(errno));
  }
}

}  // namespace voxa
