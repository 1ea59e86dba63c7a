// The libcurl core shared by HttpClient and HttpStream, and the checks on request text.
#include "platform/http/detail/CurlCore.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/rtl/SysUtils.h"

namespace voxa {

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw EHttpError("HttpClient - libcurl initialisation failed");
  });
}

CURL* NewCurlHandle() {
  EnsureCurlInitialised();
  CURL* easy = curl_easy_init();
  if (!easy) throw EHttpError("HttpClient - cannot create a transfer handle");
  return easy;
}

bool IsHeaderSafe(std::string_view text) noexcept { return text.find_first_of("\r\n") == std::string_view::npos; }

bool IsHttpMethod(std::string_view method) noexcept {
  if (method.empty()) return false;
  for (const char c : method) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && (c == 0 || !std::strchr("!#$%&'*+-.^_`|~", c))) return false;
  }
  return true;
}

std::string HttpHead::HeaderValue(std::string_view name) const {
  for (const std::string& line : HeaderLines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (SameText(std::string_view(line).substr(0, colon), name)) return Trim(std::string_view(line).substr(colon + 1));
  }
  return {};
}

// ---- the core ------------------------------------------------------------------------------

namespace {

// A callback's body: an exception is kept for after the transfer and the transfer is stopped.
template <class Body>
std::size_t Guarded(std::exception_ptr& error, std::size_t failed, Body body) {
  try {
    return body();
  } catch (...) {
    error = std::current_exception();
    return failed;
  }
}

}  // namespace

CurlCore::CurlCore(const char* owner) : owner_(owner), easy_(NewCurlHandle()) {
  // What never changes is set once. The handle is never reset (curl_easy_reset leaks the
  // cookie engine's pending file list in libcurl 7.88) and so keeps its live connections.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlCore::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlCore::OnBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlCore::OnRead);
  curl_easy_setopt(easy_, CURLOPT_READDATA, this);
}

CurlCore::~CurlCore() {
  EndExchange();
  curl_easy_cleanup(easy_);
}

bool CurlCore::IsSafeRequest(std::string_view method, const std::vector<std::string>& headers, std::string_view other) {
  return IsHttpMethod(method) && IsHeaderSafe(other) &&
         std::all_of(headers.begin(), headers.end(), [](const std::string& line) { return IsHeaderSafe(line); });
}

void CurlCore::Prepare(const CurlRequestParts& parts) {
  EndExchange();
  head_ = HttpHead();
  headDone_ = false;
  maxBody_ = parts.MaxBodySize;
  received_ = 0;
  tooLarge_ = cancelled_ = false;
  callbackError_ = nullptr;
  errorText_[0] = 0;

  curl_easy_setopt(easy_, CURLOPT_URL, parts.Url.c_str());
  // An empty proxy name means direct, whatever the environment's proxy variables say.
  curl_easy_setopt(easy_, CURLOPT_PROXY, parts.Proxy.c_str());
  const bool credentials = !parts.UserName.empty();
  curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, credentials ? CURLAUTH_BASIC : CURLAUTH_NONE);
  curl_easy_setopt(easy_, CURLOPT_USERNAME, credentials ? parts.UserName.c_str() : nullptr);
  curl_easy_setopt(easy_, CURLOPT_PASSWORD, credentials ? parts.Password.c_str() : nullptr);

  // A CA file replaces the system's store (its file and its folder), it does not add to it;
  // without one the handle takes libcurl's built-in store again (a null would drop it instead).
  const char* builtInFile = nullptr;
  const char* builtInFolder = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_CAINFO, &builtInFile);
  curl_easy_getinfo(easy_, CURLINFO_CAPATH, &builtInFolder);
  const bool own = !parts.CAFile.empty();
  curl_easy_setopt(easy_, CURLOPT_CAINFO, own ? parts.CAFile.c_str() : builtInFile);
  curl_easy_setopt(easy_, CURLOPT_CAPATH, own ? nullptr : builtInFolder);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, parts.ConnectTimeoutMs);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, parts.TotalTimeoutMs);

  curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy_, CURLOPT_NOBODY, 0L);
  if (parts.Method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (parts.Method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, parts.BodyPulled ? nullptr : parts.Body.data());
    const std::int64_t size = parts.BodyPulled ? parts.BodyPulledSize : static_cast<std::int64_t>(parts.Body.size());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    if (parts.Method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, parts.Method.c_str());
  }

  // No "Expect: 100-continue" round trip before a body; the caller's lines go as they are.
  headers_ = curl_slist_append(nullptr, "Expect:");
  bool contentType = false;
  for (const std::string& line : parts.Headers) {
    headers_ = curl_slist_append(headers_, line.c_str());
    contentType = contentType || SameText(std::string_view(line).substr(0, 13), "Content-Type:");
  }
  if (parts.NoDefaultContentType && !contentType) headers_ = curl_slist_append(headers_, "Content-Type:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

void CurlCore::EndExchange() noexcept {
  if (!headers_) return;
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers_);
  headers_ = nullptr;
}

std::size_t CurlCore::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& core = *static_cast<CurlCore*>(self);
  const std::size_t n = size * count;
  return Guarded(core.callbackError_, 0, [&] {
    core.TakeHeaderLine(std::string_view(data, n));
    return n;
  });
}

std::size_t CurlCore::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& core = *static_cast<CurlCore*>(self);
  return Guarded(core.callbackError_, 0, [&] { return core.TakeBodyBlock(std::string_view(data, size * count)); });
}

std::size_t CurlCore::OnRead(char* buffer, std::size_t size, std::size_t count, void* self) {
  auto& core = *static_cast<CurlCore*>(self);
  return Guarded(core.callbackError_, CURL_READFUNC_ABORT, [&] { return core.PullBody(buffer, size * count); });
}

void CurlCore::TakeHeaderLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // The end of a header block; interim 1xx answers are followed by the real one.
    if (head_.StatusCode >= 200) headDone_ = true;
  } else if (line.substr(0, 5) == "HTTP/") {
    // A new status line starts a new answer (interim 1xx answers, followed redirects).
    head_.StatusLine = std::string(line);
    head_.HeaderLines.clear();
    const std::size_t blank = line.find(' ');
    head_.StatusCode = blank == std::string_view::npos ? 0 : StrToIntDef(line.substr(blank + 1, 3), 0);
    headDone_ = false;
  } else {
    head_.HeaderLines.emplace_back(line);
  }
}

std::size_t CurlCore::TakeBodyBlock(std::string_view block) {
  // A body announced beyond the cap fails before it is taken, as one that grows beyond it does.
  if (received_ == 0) {
    const std::int64_t announced = StrToInt64Def(head_.HeaderValue("Content-Length"), 0);
    tooLarge_ = announced > 0 && static_cast<std::uint64_t>(announced) > maxBody_;
  }
  received_ += block.size();
  if (tooLarge_ || received_ > maxBody_) {
    tooLarge_ = true;
    return 0;
  }
  if (!TakeBody(block)) {
    cancelled_ = true;
    return 0;
  }
  return block.size();
}

std::string CurlCore::FailureText(CURLcode code) const {
  if (tooLarge_) return std::string(owner_) + " - the response body exceeds " + std::to_string(maxBody_) + " bytes";
  if (cancelled_) return std::string(owner_) + " - transfer cancelled";
  if (errorText_[0]) return errorText_;
  return code == CURLE_OK ? std::string(owner_) + " - no answer" : std::string(curl_easy_strerror(code));
}

void CurlCore::RaiseFailure(CURLcode code) {
  if (callbackError_) std::rethrow_exception(std::exchange(callbackError_, nullptr));
  throw EHttpError(FailureText(code));
}

}  // namespace voxa
