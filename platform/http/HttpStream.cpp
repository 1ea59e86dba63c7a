// One HTTP exchange read in blocks, over libcurl's multi interface.
#include "platform/http/HttpStream.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>

#include "platform/http/CurlOptions.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
// No exception may cross libcurl: a callback keeps it (and stops the transfer), and it is raised
// again once the transfer has stopped.
struct HttpStream::Callbacks {
  template <class Body>
  static std::size_t Guarded(void* self, std::size_t failed, Body body) {
    auto& s = *static_cast<HttpStream*>(self);
    try {
      return body(s);
    } catch (...) {
      s.callbackError_ = std::current_exception();
      return failed;
    }
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    return Guarded(self, 0, [&](HttpStream& s) { return s.TakeBody(data, size * count); });
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    return Guarded(self, 0, [&](HttpStream& s) { return s.TakeHeader(data, size * count); });
  }

  static std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
    return Guarded(self, CURL_READFUNC_ABORT,
                   [&](HttpStream& s) { return s.request_.BodySource(buffer, size * count); });
  }
};

std::size_t HttpStream::TakeBody(const char* data, std::size_t n) {
  // The transfer only runs while the reader waits for bytes, so what gathers here is at most
  // what one round of libcurl reads from the socket.
  if (pendingStart_ > 0 && pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  }
  pending_.append(data, n);
  return n;
}

std::size_t HttpStream::TakeHeader(const char* data, std::size_t n) {
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // The end of a header block; interim 1xx answers are followed by the real one.
    if (statusCode_ >= 200) headersDone_ = true;
  } else if (line.substr(0, 5) == "HTTP/") {
    statusLine_ = std::string(line);
    headerLines_.clear();
    const std::size_t blank = line.find(' ');
    statusCode_ = blank == std::string_view::npos ? 0 : StrToIntDef(line.substr(blank + 1, 3), 0);
  } else {
    headerLines_.emplace_back(line);
  }
  return n;
}

HttpStream::HttpStream() {
  // Creating a cookie-less client initialises libcurl once for the process.
  HttpCookieJar initialise;
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (!multi_ || !easy_) throw EHttpError("HttpStream - cannot create a transfer handle");
  CURL* easy = static_cast<CURL*>(easy_);
  static_assert(sizeof errorText_ >= CURL_ERROR_SIZE);
  SetFixedCurlOptions(easy);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Callbacks::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Callbacks::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Callbacks::OnRead);
  curl_easy_setopt(easy, CURLOPT_READDATA, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);
}

HttpStream::~HttpStream() {
  Close();
  curl_easy_cleanup(static_cast<CURL*>(easy_));
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpStream::Close() {
  if (added_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy_));
  added_ = false;
  open_ = false;
  curl_easy_setopt(static_cast<CURL*>(easy_), CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
  headers_ = nullptr;
}

void HttpStream::Open(HttpStreamRequest request) {
  Close();
  request_ = std::move(request);
  statusCode_ = 0;
  statusLine_.clear();
  headerLines_.clear();
  pending_.clear();
  pendingStart_ = 0;
  headersDone_ = done_ = false;
  callbackError_ = nullptr;
  lastError_.clear();
  lastCode_ = 0;
  lastVerifyResult_ = 0;
  errorText_[0] = 0;

  CURL* easy = static_cast<CURL*>(easy_);
  const HttpStreamRequest& r = request_;
  // Text that would end a line of the request and start another is refused, not sent.
  const bool safe = IsHttpMethod(r.Method) && IsHeaderSafe(r.Referrer) &&
                    std::all_of(r.Headers.begin(), r.Headers.end(), [](const std::string& line) { return IsHeaderSafe(line); });
  if (!safe) {
    lastCode_ = CURLE_BAD_FUNCTION_ARGUMENT;
    lastError_ = "HttpStream - a line break in a header line or the referrer, or a method that is not a token";
    throw EHttpError(lastError_);
  }
  curl_easy_setopt(easy, CURLOPT_URL, r.Url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, r.HttpVersion == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_REFERER, r.Referrer.empty() ? nullptr : r.Referrer.c_str());
  // An empty proxy name means direct, whatever the environment's proxy variables say.
  curl_easy_setopt(easy, CURLOPT_PROXY, r.Proxy.c_str());
  const bool proxyCredentials = !r.ProxyUserName.empty();
  curl_easy_setopt(easy, CURLOPT_PROXYAUTH, proxyCredentials ? CURLAUTH_BASIC : CURLAUTH_NONE);
  curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyCredentials ? r.ProxyUserName.c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyCredentials ? r.ProxyPassword.c_str() : nullptr);
  const bool credentials = !r.UserName.empty();
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, credentials ? CURLAUTH_BASIC : CURLAUTH_NONE);
  curl_easy_setopt(easy, CURLOPT_USERNAME, credentials ? r.UserName.c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials ? r.Password.c_str() : nullptr);
  const long timeout = std::max(1L, r.TimeoutMs);
  SetCurlTransferOptions(easy, r.CAFile, timeout, std::max(0L, r.TotalTimeoutMs));
  // A connection that stays silent for the time-out fails instead of hanging.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeout / 1000));

  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (r.Method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (r.Method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (r.BodySource) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.BodySourceSize));
    } else {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.Body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.Body.size()));
    }
    if (r.Method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.Method.c_str());
  }

  // No "Expect: 100-continue" round trip before a body; the caller's lines go as they are.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  bool contentType = false;
  for (const std::string& line : r.Headers) {
    headers = curl_slist_append(headers, line.c_str());
    contentType = contentType || SameText(std::string_view(line).substr(0, 13), "Content-Type:");
  }
  // A body goes without a content type unless the caller names one (libcurl would add a form type).
  if (!contentType) headers = curl_slist_append(headers, "Content-Type:");
  headers_ = headers;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK)
    throw EHttpError("HttpStream - cannot start the transfer");
  added_ = true;
  open_ = true;
  while (!headersDone_ && !done_) Pump();
  if (!headersDone_) RaiseFailure();
}

void HttpStream::Pump() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  const bool hadHeaders = headersDone_;
  const std::size_t hadBytes = pending_.size();
  int running = 0;
  curl_multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) Finish(message->data.result);
  }
  // Progress made: the caller looks at it before waiting for more.
  if (done_ || headersDone_ != hadHeaders || pending_.size() != hadBytes) return;
  curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
}

void HttpStream::Finish(int code) {
  done_ = true;
  if (code == CURLE_OK) return;
  lastCode_ = code;
  lastError_ = errorText_[0] ? std::string(errorText_) : std::string(curl_easy_strerror(static_cast<CURLcode>(code)));
  if (code == CURLE_PEER_FAILED_VERIFICATION) curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_SSL_VERIFYRESULT, &lastVerifyResult_);
}

void HttpStream::RaiseFailure() {
  if (callbackError_) std::rethrow_exception(std::exchange(callbackError_, nullptr));
  throw EHttpError(lastError_.empty() ? std::string("HttpStream - no answer") : lastError_);
}

std::string HttpStream::HeaderValue(std::string_view name) const {
  for (const std::string& line : headerLines_) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (SameText(std::string_view(line).substr(0, colon), name)) return Trim(std::string_view(line).substr(colon + 1));
  }
  return {};
}

std::size_t HttpStream::Available() {
  if (!open_) return 0;
  while (pendingStart_ == pending_.size() && !done_) Pump();
  if (pendingStart_ == pending_.size() && lastCode_ != 0) RaiseFailure();
  return pending_.size() - pendingStart_;
}

std::string_view HttpStream::Read(std::size_t count) {
  const std::size_t n = std::min(Available(), count);
  const std::string_view block(pending_.data() + pendingStart_, n);
  pendingStart_ += n;
  return block;
}

std::string ResolveHttpUrl(const std::string& base, const std::string& relative) {
  CURLU* url = curl_url();
  std::string result = relative;
  if (url && curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, relative.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) result = text;
    curl_free(text);
  }
  curl_url_cleanup(url);
  return result;
}

std::string HttpOrigin(const std::string& url) {
  CURLU* parsed = curl_url();
  std::string origin;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      origin = LowerCase(std::string(scheme) + "://" + host + ":" + port);
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

}  // namespace voxa
