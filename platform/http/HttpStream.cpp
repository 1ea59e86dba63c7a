// One HTTP exchange read in blocks, over the libcurl core and libcurl's multi interface.
#include "platform/http/HttpStream.h"

#include <algorithm>
#include <utility>

#include "platform/http/detail/CurlCore.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

// The transfer only runs while the reader waits for bytes, so what gathers here is at most what
// one round of libcurl reads from the socket.
bool HttpStream::TakeBody(std::string_view block) {
  // Bytes before pendingStart_ have been handed out. The buffer is emptied only once all are read:
  // with 100 of 100 read, a block of 40 starts afresh at 0; with 60 read, it is appended and 80
  // are left.
  if (pendingStart_ > 0 && pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  }
  pending_.append(block);
  return true;
}

HttpStream::HttpStream() : core_(std::make_unique<CurlCore>("HttpStream")), multi_(curl_multi_init()) {
  if (!multi_) throw EHttpError("HttpStream - cannot create a transfer handle");
  CURL* easy = core_->Easy();
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Without this a proxy's 200 answer to CONNECT would reach the core as a finished head, before
  // the server's own answer.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  core_->TakeBody = [this](std::string_view block) { return TakeBody(block); };
  core_->PullBody = [this](char* buffer, std::size_t max) { return request_.BodySource(buffer, max); };
}

HttpStream::~HttpStream() {
  // The order matters: the easy handle leaves the multi handle, then is destroyed, and the multi
  // handle goes last.
  Close();
  core_.reset();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

const HttpHead& HttpStream::Head() const noexcept { return core_->Head(); }

bool HttpStream::BodyTooLarge() const noexcept { return core_->BodyTooLarge(); }

// Can be called repeatedly. The transfer is detached before EndExchange frees the header list it
// uses. The head and the last error stay readable.
void HttpStream::Close() {
  if (added_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), core_->Easy());
  added_ = false;
  open_ = false;
  core_->EndExchange();
}

void HttpStream::Open(HttpStreamRequest request) {
  // The old transfer must be detached before request_ is replaced, since its callbacks read from
  // it. The new request is kept as a member because the transfer goes on after Open returns.
  Close();
  request_ = std::move(request);
  pending_.clear();
  pendingStart_ = 0;
  done_ = false;
  lastError_.clear();
  lastCode_ = 0;
  lastVerifyResult_ = 0;

  const HttpStreamRequest& r = request_;
  // Text that would end a line of the request and start another is refused, not sent.
  if (!CurlCore::IsSafeRequest(r.Method, r.Headers, r.Referrer)) {
    // Prepare is not reached on this path, so the previous exchange's head is dropped here.
    core_->Head() = HttpHead();
    lastCode_ = CURLE_BAD_FUNCTION_ARGUMENT;
    lastError_ = "HttpStream - a line break in a header line or the referrer, or a method that is not a token";
    throw EHttpError(lastError_);
  }
  CurlRequestParts parts;
  parts.Method = r.Method;
  parts.Url = r.Url;
  parts.Headers = r.Headers;
  parts.Body = r.Body;
  parts.BodyPulled = static_cast<bool>(r.BodySource);
  parts.BodyPulledSize = r.BodySourceSize;
  // Stops libcurl from adding its own form Content-Type to a POST when the caller gave none.
  parts.NoDefaultContentType = true;
  parts.Proxy = r.Proxy;
  parts.UserName = r.UserName;
  parts.Password = r.Password;
  parts.CAFile = r.CAFile;
  // At least 1, because libcurl takes a connect time-out of 0 as its own default.
  const long timeout = std::max(1L, r.TimeoutMs);
  parts.ConnectTimeoutMs = timeout;
  parts.TotalTimeoutMs = std::max(0L, r.TotalTimeoutMs);
  parts.MaxBodySize = r.MaxBodySize;
  core_->Prepare(parts);

  CURL* easy = core_->Easy();
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, r.HttpVersion == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy, CURLOPT_REFERER, r.Referrer.empty() ? nullptr : r.Referrer.c_str());
  const bool proxyCredentials = !r.ProxyUserName.empty();
  curl_easy_setopt(easy, CURLOPT_PROXYAUTH, proxyCredentials ? CURLAUTH_BASIC : CURLAUTH_NONE);
  curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyCredentials ? r.ProxyUserName.c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyCredentials ? r.ProxyPassword.c_str() : nullptr);
  // A connection that stays silent for the time-out fails instead of hanging.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Whole seconds, at least 1 because 0 would switch the check off: 2500 ms gives 2 and 500 ms
  // gives 1.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeout / 1000));

  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK)
    throw EHttpError("HttpStream - cannot start the transfer");
  added_ = true;
  open_ = true;
  while (!core_->HeadDone() && !done_) Pump();
  // The transfer ended without a final answer. If it failed after the head, Open returns normally
  // and Available raises the error later.
  if (!core_->HeadDone()) RaiseFailure();
}

void HttpStream::Pump() {
  CURLM* multi = static_cast<CURLM*>(multi_);
  const bool hadHead = core_->HeadDone();
  const std::size_t hadBytes = pending_.size();
  int running = 0;
  curl_multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) Finish(message->data.result);
  }
  // Progress made: the caller looks at it before waiting for more.
  if (done_ || core_->HeadDone() != hadHead || pending_.size() != hadBytes) return;
  // Waits at most a second, less when a socket or a libcurl timer is due; the callers loop until
  // they have what they need.
  curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
}

void HttpStream::Finish(int result) {
  done_ = true;
  const auto code = static_cast<CURLcode>(result);
  if (!core_->Failed(code)) return;
  // A body stopped by the cap ends as a plain write error in libcurl, so a more telling code is
  // stored. On success lastCode_ keeps the 0 set by Open.
  lastCode_ = core_->BodyTooLarge() ? CURLE_FILESIZE_EXCEEDED : result;
  lastError_ = core_->FailureText(code);
  if (code == CURLE_PEER_FAILED_VERIFICATION) curl_easy_getinfo(core_->Easy(), CURLINFO_SSL_VERIFYRESULT, &lastVerifyResult_);
}

void HttpStream::RaiseFailure() {
  core_->RaiseFailure(static_cast<CURLcode>(lastCode_));
}

std::size_t HttpStream::Available() {
  if (!open_) return 0;
  while (pendingStart_ == pending_.size() && !done_) Pump();
  // Bytes that came before a failure are delivered first: if 300 arrive and the connection drops,
  // the error is raised only once those 300 are read. A result of 0 means the body has ended or
  // nothing is open.
  if (pendingStart_ == pending_.size() && lastCode_ != 0) RaiseFailure();
  return pending_.size() - pendingStart_;
}

std::string_view HttpStream::Read(std::size_t count) {
  // Available comes first because it may pump and move the buffer. The returned view points into
  // pending_, so it holds only until the next call to Available, Read or Open.
  const std::size_t n = std::min(Available(), count);
  const std::string_view block(pending_.data() + pendingStart_, n);
  pendingStart_ += n;
  return block;
}

std::string ResolveHttpUrl(const std::string& base, const std::string& relative) {
  CURLU* url = curl_url();
  std::string result = relative;
  // Setting a second URL on the same handle resolves it against the first: base path /a/b with "c"
  // gives /a/c. If either fails to parse, `relative` is returned unchanged.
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
    // The default port is filled in, so an https URL with :443 and one without give the same
    // origin. A failed part leaves the origin empty and the later pointers null, which curl_free
    // accepts.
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
