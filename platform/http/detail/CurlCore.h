// The libcurl core under both HTTP clients, HttpClient (whole answers over the easy interface)
// and HttpStream (block reads over the multi interface): one easy handle with what never changes
// set once (http and https only, no signals, certificate checks on, the callbacks), and for each
// exchange the options every request sets (method and body, header lines, server credentials,
// proxy, certificate authorities, connect and total time-outs, body cap), the reading of the
// answer's head and the body cap's count. No exception crosses libcurl: a callback keeps it and
// it is raised once the transfer has stopped. Not for use by two threads at once.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpHead.h"

namespace voxa {

/// Initialises libcurl once for the process (curl_global_init is not thread-safe); raises
/// EHttpError when it cannot.
void EnsureCurlInitialised();
/// A new easy handle, libcurl initialised first; raises EHttpError when none can be made.
CURL* NewCurlHandle();

/// What every request sets. libcurl copies the strings; the body it reads where it is, so it must
/// stay unchanged until the exchange ends.
struct CurlRequestParts {
  std::string Method = "GET";
  std::string Url;
  /// Extra header lines, "Name: value" each; they go as they are.
  std::vector<std::string> Headers;
  /// The fixed body of a method other than GET and HEAD.
  std::string_view Body;
  /// The body comes from the core's PullBody instead, announced with this length.
  bool BodyPulled = false;
  std::int64_t BodyPulledSize = 0;
  /// A body goes without a Content-Type unless Headers name one (else libcurl adds a form type).
  bool NoDefaultContentType = false;
  /// Proxy as libcurl takes it; empty means direct, whatever the environment says.
  std::string Proxy;
  /// Server credentials (basic), sent when UserName is not empty.
  std::string UserName;
  std::string Password;
  /// A PEM file of trusted authorities that replaces the system's store; empty means that store.
  std::string CAFile;
  long ConnectTimeoutMs = 10'000;
  /// The whole exchange, body included; 0 means no limit.
  long TotalTimeoutMs = 0;
  /// The most body bytes taken; an answer announcing or sending more fails.
  std::size_t MaxBodySize = kDefaultMaxBodySize;
};

class CurlCore {
 public:
  /// A handle whose failures name `owner` ("HttpClient - ...").
  explicit CurlCore(const char* owner);
  ~CurlCore();
  CurlCore(const CurlCore&) = delete;
  CurlCore& operator=(const CurlCore&) = delete;

  /// The easy handle, for the options one client sets of its own.
  CURL* Easy() const noexcept { return easy_; }

  /// True when the method is a token and no header line nor `other` (User-Agent, referrer)
  /// holds a line break.
  static bool IsSafeRequest(std::string_view method, const std::vector<std::string>& headers, std::string_view other);
  /// Forgets the last answer and sets the options of the next request.
  void Prepare(const CurlRequestParts& parts);
  /// Releases what the request needed once its transfer has stopped.
  void EndExchange() noexcept;

  /// Receives each block of the body; false cancels the transfer.
  std::function<bool(std::string_view block)> TakeBody;
  /// Fills at most `max` bytes of a pulled body and returns the count; may throw (the transfer
  /// is then aborted and the exception raised by RaiseFailure).
  std::function<std::size_t(char* buffer, std::size_t max)> PullBody;

  /// The answer's head as read so far.
  const HttpHead& Head() const noexcept { return head_; }
  HttpHead& Head() noexcept { return head_; }
  /// True once the head of the final answer (not an interim 1xx one) has ended.
  bool HeadDone() const noexcept { return headDone_; }
  /// True when the body went beyond the cap (or its announced length did).
  bool BodyTooLarge() const noexcept { return tooLarge_; }
  /// True when the transfer failed, or a callback stopped it.
  bool Failed(CURLcode code) const noexcept { return code != CURLE_OK || callbackError_ || tooLarge_ || cancelled_; }
  /// The text of a failure: the body cap's, the cancel's, else libcurl's for `code`.
  std::string FailureText(CURLcode code) const;
  /// Raises the failure: what a callback raised, else EHttpError with FailureText.
  [[noreturn]] void RaiseFailure(CURLcode code);

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self);
  void TakeHeaderLine(std::string_view line);
  std::size_t TakeBodyBlock(std::string_view block);

  const char* owner_;
  CURL* easy_;
  curl_slist* headers_ = nullptr;
  HttpHead head_;
  bool headDone_ = false;
  std::size_t maxBody_ = kDefaultMaxBodySize;
  std::size_t received_ = 0;
  bool tooLarge_ = false;
  bool cancelled_ = false;
  std::exception_ptr callbackError_;
  char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace voxa
