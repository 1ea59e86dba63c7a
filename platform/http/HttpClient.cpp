// Our HTTP(S) client over libcurl's easy interface, with a shared in-memory cookie jar.
#include "platform/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

// curl_global_init is not thread-safe; every handle creation goes through here first.
void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw EHttpError("HttpClient - libcurl initialisation failed");
  });
}

CURL* NewEasyHandle() {
  EnsureCurlInitialised();
  CURL* easy = curl_easy_init();
  if (!easy) throw EHttpError("HttpClient - cannot create a transfer handle");
  return easy;
}

}  // namespace

// ---- cookie jar ----------------------------------------------------------------------------

struct HttpCookieJar::Impl {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<Impl*>(self)->locks[data].unlock(); }

  // The jar can only be read or cleared through an easy handle attached to it.
  template <typename Fn>
  void WithHandle(Fn&& fn) const {
    CURL* easy = NewEasyHandle();
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    fn(easy);
    curl_easy_cleanup(easy);
  }
};

HttpCookieJar::HttpCookieJar() : impl_(std::make_unique<Impl>()) {
  EnsureCurlInitialised();
  impl_->share = curl_share_init();
  if (!impl_->share) throw EHttpError("HttpCookieJar - cannot create the cookie store");
  curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::Lock);
  curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
  curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
  curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

HttpCookieJar::~HttpCookieJar() { curl_share_cleanup(impl_->share); }

std::vector<std::string> HttpCookieJar::Lines() const {
  std::vector<std::string> lines;
  impl_->WithHandle([&](CURL* easy) {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    for (curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
    curl_slist_free_all(list);
  });
  return lines;
}

void HttpCookieJar::Clear() {
  impl_->WithHandle([](CURL* easy) { curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL"); });
}

// ---- response ------------------------------------------------------------------------------

std::string HttpResponse::HeaderValue(std::string_view name) const {
  for (const std::string& line : HeaderLines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (SameText(std::string_view(line).substr(0, colon), name)) return Trim(std::string_view(line).substr(colon + 1));
  }
  return {};
}

// ---- client --------------------------------------------------------------------------------

// State of one request, reached from curl's callbacks.
struct HttpClient::Transfer {
  const HttpRequest& request;
  HttpResponse& response;
  std::size_t maxBodySize;
  std::size_t received = 0;
  bool tooLarge = false;
  bool cancelled = false;
  // What a callback raised: no exception may cross libcurl, so it is raised after the transfer.
  std::exception_ptr error = nullptr;

  template <class Body>
  static std::size_t Guarded(void* self, Body body) {
    auto& t = *static_cast<Transfer*>(self);
    try {
      return body(t);
    } catch (...) {
      t.error = std::current_exception();
      return 0;
    }
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    return Guarded(self, [&](Transfer& t) { return t.TakeBody(data, size * count); });
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    return Guarded(self, [&](Transfer& t) { return t.TakeHeader(data, size * count); });
  }

  std::size_t TakeBody(const char* data, std::size_t n) {
    received += n;
    if (received > maxBodySize) {
      tooLarge = true;
      return 0;
    }
    if (request.OnData) {
      if (!request.OnData(std::string_view(data, n))) {
        cancelled = true;
        return 0;
      }
      return n;
    }
    response.Body.append(data, n);
    return n;
  }

  std::size_t TakeHeader(const char* data, std::size_t n) {
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) return n;
    // A new status line starts a new response (interim 1xx answers, followed redirects).
    if (line.substr(0, 5) == "HTTP/") {
      response.StatusLine = std::string(line);
      response.HeaderLines.clear();
    } else {
      response.HeaderLines.emplace_back(line);
    }
    return n;
  }
};

HttpClient::HttpClient(std::shared_ptr<HttpCookieJar> jar)
    : jar_(jar ? std::move(jar) : std::make_shared<HttpCookieJar>()), easy_(NewEasyHandle()) {
  // What never changes is set once. The handle is never reset (curl_easy_reset leaks the
  // cookie engine's pending file list in libcurl 7.88) and so keeps its live connections.
  CURL* easy = static_cast<CURL*>(easy_);
  SetFixedCurlOptions(easy);
  curl_easy_setopt(easy, CURLOPT_SHARE, jar_->impl_->share);
  // Turns the cookie engine on (an empty file name loads nothing).
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(easy_)); }

HttpResponse HttpClient::Get(const std::string& url, const std::vector<std::string>& headers) {
  HttpRequest request;
  request.Url = url;
  request.Headers = headers;
  return Send(request);
}

HttpResponse HttpClient::Send(const HttpRequest& request) {
  // Text that would end a line of the request and start another is refused, not sent.
  const bool safe = IsHttpMethod(request.Method) && IsHeaderSafe(options_.UserAgent) &&
                    std::all_of(request.Headers.begin(), request.Headers.end(),
                                [](const std::string& line) { return IsHeaderSafe(line); });
  if (!safe) throw EHttpError("HttpClient - a line break in a header line or the User-Agent, or a method that is not a token");
  CURL* easy = static_cast<CURL*>(easy_);
  HttpResponse response;
  Transfer transfer{request, response, options_.MaxBodySize};
  char errorText[CURL_ERROR_SIZE] = {};

  // Every option that a request may change is set on every request.
  curl_easy_setopt(easy, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_PROXY, options_.Proxy.c_str());
  SetCurlTransferOptions(easy, options_.CAFile, static_cast<long>(options_.ConnectTimeout.count()),
                         static_cast<long>(options_.TotalTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.MaxBodySize));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options_.FollowRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.MaxRedirects);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.UserAgent.empty() ? nullptr : options_.UserAgent.c_str());
  const bool credentials = !options_.UserName.empty();
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, credentials ? CURLAUTH_BASIC : CURLAUTH_NONE);
  curl_easy_setopt(easy, CURLOPT_USERNAME, credentials ? options_.UserName.c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials ? options_.Password.c_str() : nullptr);

  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (request.Method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.Method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.Body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
    if (request.Method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  }

  curl_slist* headers = nullptr;
  // No "Expect: 100-continue" round trip before a body.
  headers = curl_slist_append(headers, "Expect:");
  for (const std::string& line : request.Headers) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

  const CURLcode code = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  if (transfer.error) {
    try {
      std::rethrow_exception(transfer.error);
    } catch (const std::bad_alloc&) {
      throw EHttpError("HttpClient - out of memory");
    }
  }
  if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
    throw EHttpError("HttpClient - the response body exceeds " + std::to_string(options_.MaxBodySize) + " bytes");
  if (transfer.cancelled) throw EHttpError("HttpClient - transfer cancelled");
  if (code != CURLE_OK) throw EHttpError(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.StatusCode = static_cast<int>(status);
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.EffectiveUrl = effective;
  return response;
}

}  // namespace voxa
