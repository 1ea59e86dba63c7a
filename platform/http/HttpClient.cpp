// Our HTTP(S) client over the libcurl core's easy interface, with a shared in-memory cookie jar.
#include "platform/http/HttpClient.h"

#include <array>
#include <mutex>
#include <new>

#include "platform/http/detail/CurlCore.h"

namespace voxa {

// ---- cookie jar ----------------------------------------------------------------------------

struct HttpCookieJar::Impl {
  CURLSH* share = nullptr;
  // One mutex for each curl_lock_data value, which Lock and Unlock use directly as the index.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // libcurl calls this before it touches shared data, on the thread running the transfer. The
  // access mode is ignored, so two readers also wait for each other.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<Impl*>(self)->locks[data].unlock(); }

  // The jar can only be read or cleared through an easy handle attached to it.
  template <typename Fn>
  void WithHandle(Fn&& fn) const {
    CURL* easy = NewCurlHandle();
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    fn(easy);
    // Cleaning the handle up also detaches it from the share, which libcurl will not free while a
    // handle is attached.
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

// Impl is still alive here, as it must be, since the cleanup calls Lock and Unlock. HttpClient
// declares core_ after jar_, so its handle is destroyed before it lets go of the jar.
HttpCookieJar::~HttpCookieJar() { curl_share_cleanup(impl_->share); }

std::vector<std::string> HttpCookieJar::Lines() const {
  std::vector<std::string> lines;
  impl_->WithHandle([&](CURL* easy) {
    curl_slist* list = nullptr;
    // An empty jar leaves `list` null, which both the loop and the free accept; a failed query
    // gives an empty result.
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    for (curl_slist* item = list; item; item = item->next) lines.emplace_back(item->data);
    curl_slist_free_all(list);
  });
  return lines;
}

void HttpCookieJar::Clear() {
  impl_->WithHandle([](CURL* easy) { curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL"); });
}

// ---- client --------------------------------------------------------------------------------

HttpClient::HttpClient(std::shared_ptr<HttpCookieJar> jar)
    : jar_(jar ? std::move(jar) : std::make_shared<HttpCookieJar>()), core_(std::make_unique<CurlCore>("HttpClient")) {
  CURL* easy = core_->Easy();
  curl_easy_setopt(easy, CURLOPT_SHARE, jar_->impl_->share);
  // Turns the cookie engine on (an empty file name loads nothing).
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

// Defaulted here because unique_ptr needs the full CurlCore type, which the header only declares.
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Get(const std::string& url, const std::vector<std::string>& headers) {
  HttpRequest request;
  request.Url = url;
  request.Headers = headers;
  return Send(request);
}

HttpResponse HttpClient::Send(const HttpRequest& request) {
  // Text that would end a line of the request and start another is refused, not sent.
  if (!CurlCore::IsSafeRequest(request.Method, request.Headers, options_.UserAgent))
    throw EHttpError("HttpClient - a line break in a header line or the User-Agent, or a method that is not a token");
  HttpResponse response;
  CurlCore& core = *core_;
  // Set anew for each request, because it refers to this call's `request` and `response`. A false
  // from OnData makes the core stop the transfer and report it as cancelled.
  core.TakeBody = [&](std::string_view block) {
    if (request.OnData) return request.OnData(block);
    response.Body.append(block);
    return true;
  };
  CurlRequestParts parts;
  parts.Method = request.Method;
  parts.Url = request.Url;
  parts.Headers = request.Headers;
  parts.Body = request.Body;
  parts.Proxy = options_.Proxy;
  parts.UserName = options_.UserName;
  parts.Password = options_.Password;
  parts.CAFile = options_.CAFile;
  parts.ConnectTimeoutMs = static_cast<long>(options_.ConnectTimeout.count());
  parts.TotalTimeoutMs = static_cast<long>(options_.TotalTimeout.count());
  parts.MaxBodySize = options_.MaxBodySize;
  core.Prepare(parts);
  CURL* easy = core.Easy();
  // The handle keeps its options between requests, so these three are written every time, even
  // when off or empty.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options_.FollowRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options_.MaxRedirects);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.UserAgent.empty() ? nullptr : options_.UserAgent.c_str());

  const CURLcode code = curl_easy_perform(easy);
  // The header list must last until the transfer ends; it is freed here, before a failure can
  // throw.
  core.EndExchange();
  if (core.Failed(code)) {
    try {
      // An exception kept from a callback, such as one raised by OnData, is rethrown as it is;
      // only bad_alloc is turned into EHttpError.
      core.RaiseFailure(code);
    } catch (const std::bad_alloc&) {
      throw EHttpError("HttpClient - out of memory");
    }
  }
  // Only the HttpHead part is assigned, so the Body gathered by TakeBody stays.
  static_cast<HttpHead&>(response) = std::move(core.Head());
  char* effective = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.EffectiveUrl = effective;
  return response;
}

}  // namespace voxa
