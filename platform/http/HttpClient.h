// Our HTTP(S) client over libcurl, the stand-in for Indy's TIdHTTP and the base of the
// framework's WinInet-style client: one request at a time per client, http and https only,
// certificates always checked, bounded connect time, total time and body size, header lines
// that cannot split into more lines, cookies kept in an in-memory jar, no
// proxy unless one is set (the environment's proxy variables are ignored) and no automatic
// decompression (the caller decides about gzip).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpHead.h"

namespace voxa {

class CurlCore;

/// Cookies received and sent back, kept in memory for the jar's life; clients may share one.
class HttpCookieJar {
 public:
  HttpCookieJar();
  ~HttpCookieJar();
  HttpCookieJar(const HttpCookieJar&) = delete;
  HttpCookieJar& operator=(const HttpCookieJar&) = delete;

  /// The cookies held, one Netscape cookie-file line each.
  std::vector<std::string> Lines() const;
  /// Forgets every cookie.
  void Clear();

 private:
  friend class HttpClient;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// One request: method, absolute URL, extra header lines and body.
struct HttpRequest {
  std::string Method = "GET";
  std::string Url;
  /// Extra header lines, "Name: value" each.
  std::vector<std::string> Headers;
  std::string Body;
  /// When set, receives each block of the body instead of HttpResponse::Body; false cancels.
  std::function<bool(std::string_view block)> OnData;
};

/// The answer to one request (its head that of the last response when redirects were
/// followed); any status code is an answer.
struct HttpResponse : HttpHead {
  std::string Body;
  /// The URL of the last request of the exchange (after redirects).
  std::string EffectiveUrl;
};

/// Settings that apply to every request of a client.
struct HttpOptions {
  std::chrono::milliseconds ConnectTimeout{10'000};
  /// Whole exchange, connection included; 0 means no limit.
  std::chrono::milliseconds TotalTimeout{60'000};
  /// Largest body accepted; a longer one fails the request.
  std::size_t MaxBodySize = kDefaultMaxBodySize;
  /// Sent as the User-Agent line; a line break in it fails the request.
  std::string UserAgent;
  /// Proxy URL; empty means a direct connection.
  std::string Proxy;
  bool FollowRedirects = false;
  long MaxRedirects = 10;
  /// Server credentials (basic authentication) when UserName is not empty.
  std::string UserName;
  std::string Password;
  /// A PEM file of the certificate authorities trusted instead of the system's; empty means
  /// the system store. Certificates are always checked.
  std::string CAFile;
};

/// Synchronous client over the libcurl core it shares with HttpStream; not for use by two
/// threads at once.
class HttpClient {
 public:
  /// A client with its own cookie jar, or sharing `jar` when given.
  explicit HttpClient(std::shared_ptr<HttpCookieJar> jar = nullptr);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpOptions& Options() { return options_; }
  const HttpOptions& Options() const { return options_; }
  HttpCookieJar& Cookies() { return *jar_; }

  /// Performs `request`; raises EHttpError when no complete answer arrives (a body beyond
  /// MaxBodySize, announced or sent, included), or before sending when a header line or the
  /// User-Agent holds a line break or the method is not a token.
  HttpResponse Send(const HttpRequest& request);
  /// GET of `url` with the extra `headers`.
  HttpResponse Get(const std::string& url, const std::vector<std::string>& headers = {});

 private:
  HttpOptions options_;
  std::shared_ptr<HttpCookieJar> jar_;
  std::unique_ptr<CurlCore> core_;  // kept between requests for connection reuse
};

}  // namespace voxa
