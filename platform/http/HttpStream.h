// One HTTP exchange at a time read in blocks, over libcurl's multi interface: the stand-in for
// WinInet's request handle (HttpSendRequest, HttpQueryInfo, InternetReadFile). Opening a
// request sends it (with a fixed body or one pulled from a source in blocks) and waits for the
// headers of the answer; the body is then read on demand, so the caller decides how much to
// take per read and when to stop. It runs on the libcurl core it shares with HttpClient: http
// and https only, certificates always checked, a total time-out and a body cap always set.
// Redirects are never followed here, no decompression is done (the caller sees the bytes as
// sent); a body gets a Content-Type only from the caller's header lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpHead.h"

namespace voxa {

class CurlCore;

/// What to send: method, absolute URL, header lines, body, credentials and connection options.
struct HttpStreamRequest {
  std::string Method = "GET";
  std::string Url;
  /// Extra header lines, "Name: value" each.
  std::vector<std::string> Headers;
  /// "HTTP/1.0" or "HTTP/1.1"; empty lets the layer choose (HTTP/1.1).
  std::string HttpVersion;
  std::string Referrer;
  /// Proxy as libcurl takes it ("host:port", "socks4://host:port"); empty means direct.
  std::string Proxy;
  /// Proxy credentials (basic), sent when ProxyUserName is not empty.
  std::string ProxyUserName;
  std::string ProxyPassword;
  /// Server credentials (basic), sent when UserName is not empty.
  std::string UserName;
  std::string Password;
  /// Most time to set up the connection; also the longest wait for any data once connected.
  long TimeoutMs = 300'000;
  /// Most time for the whole exchange, body included; 0 means no limit.
  long TotalTimeoutMs = 300'000;
  /// The most body bytes the answer may announce or send; more fails the read (BodyTooLarge).
  std::size_t MaxBodySize = kDefaultMaxBodySize;
  /// Trusted certificate authorities for https: a PEM file that replaces the system's store;
  /// empty means that store.
  std::string CAFile;
  /// The fixed body (used when BodySource is empty).
  std::string Body;
  /// Pulls the body in blocks: fills at most `max` bytes and returns the count. May throw:
  /// the transfer is then aborted and Open raises that exception.
  std::function<std::size_t(char* buffer, std::size_t max)> BodySource;
  /// Length announced for a body pulled from BodySource.
  std::int64_t BodySourceSize = 0;
};

/// A reusable connection to servers; keeps live connections between exchanges. Not for use by
/// two threads at once.
class HttpStream {
 public:
  HttpStream();
  ~HttpStream();
  HttpStream(const HttpStream&) = delete;
  HttpStream& operator=(const HttpStream&) = delete;

  /// Sends `request` and waits for the headers of its final answer; raises EHttpError when
  /// none arrives, or at once when the method, the referrer or a header line could change the
  /// request's structure (a line break; LastErrorCode is then CURLE_BAD_FUNCTION_ARGUMENT).
  /// Any exchange still open is dropped first.
  void Open(HttpStreamRequest request);
  /// Drops the open exchange, if any.
  void Close();
  /// True while an exchange is open.
  bool IsOpen() const { return open_; }

  /// The head of the answer: status code (0 before one arrived), status line, header lines.
  const HttpHead& Head() const noexcept;
  int StatusCode() const noexcept { return Head().StatusCode; }
  const std::string& StatusLine() const noexcept { return Head().StatusLine; }
  const std::vector<std::string>& HeaderLines() const noexcept { return Head().HeaderLines; }
  /// Value of the first header `name` (case-insensitive), trimmed; empty when absent.
  std::string HeaderValue(std::string_view name) const { return Head().HeaderValue(name); }

  /// Waits until body bytes are there or the body has ended; the number waiting (0 at the end).
  std::size_t Available();
  /// Takes up to `count` body bytes (empty at the end) without copying them; the view stays
  /// valid until the next call on this stream. Raises EHttpError on a failure.
  std::string_view Read(std::size_t count);
  /// libcurl's error text of the last failure (empty when none).
  const std::string& LastError() const { return lastError_; }
  /// libcurl's code of the last failure (0 when none).
  int LastErrorCode() const { return lastCode_; }
  /// The certificate check's result of the last failed check (libcurl's X509 verify code).
  long LastVerifyResult() const { return lastVerifyResult_; }
  /// True when the last failure was the body cap (LastErrorCode is then CURLE_FILESIZE_EXCEEDED).
  bool BodyTooLarge() const noexcept;

 private:
  bool TakeBody(std::string_view block);
  void Pump();
  void Finish(int code);
  void RaiseFailure();

  std::unique_ptr<CurlCore> core_;  // kept for connection reuse
  void* multi_ = nullptr;           // CURLM*
  HttpStreamRequest request_;
  bool open_ = false;
  bool added_ = false;
  bool done_ = false;
  std::string pending_;  // body bytes received and not yet read
  std::size_t pendingStart_ = 0;
  std::string lastError_;
  int lastCode_ = 0;
  long lastVerifyResult_ = 0;
};

/// `relative` resolved against the absolute URL `base` (a Location header's target).
std::string ResolveHttpUrl(const std::string& base, const std::string& relative);
/// "scheme://host:port" of an absolute URL, in lower case with the scheme's default port filled
/// in; empty when it does not parse. Two URLs reach the same server when their origins are equal.
std::string HttpOrigin(const std::string& url);

}  // namespace voxa
