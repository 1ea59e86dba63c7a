// A small libcurl client for the HTTP host's tests: one request, its status, head and body.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace voxa::testing {

struct TFetched {
  long Status = 0;
  std::string Head;
  std::string Body;
  long NewConnections = 0;
  CURLcode Code = CURLE_OK;
};

/// A libcurl easy handle kept across requests (so its connection is kept alive).
class TCurl {
 public:
  TCurl() : curl_(curl_easy_init()) {}
  ~TCurl() { curl_easy_cleanup(curl_); }
  TCurl(const TCurl&) = delete;
  TCurl& operator=(const TCurl&) = delete;
  CURL* Handle() const { return curl_; }

  /// Runs the request set up on the handle plus URL and Headers.
  TFetched Fetch(const std::string& URL, const std::vector<std::string>& Headers = {}) {
    TFetched result;
    curl_slist* list = nullptr;
    for (const std::string& h : Headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &result.Body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Append);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &result.Head);
    result.Code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &result.Status);
    curl_easy_getinfo(curl_, CURLINFO_NUM_CONNECTS, &result.NewConnections);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    return result;
  }

 private:
  static size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
  }
  CURL* curl_;
};

/// One GET (or what Setup sets up) on a fresh handle.
template <typename Setup>
TFetched FetchWith(const std::string& URL, Setup&& setup, const std::vector<std::string>& Headers = {}) {
  TCurl curl;
  setup(curl.Handle());
  return curl.Fetch(URL, Headers);
}

inline TFetched Fetch(const std::string& URL, const std::vector<std::string>& Headers = {}) {
  return FetchWith(URL, [](CURL*) {}, Headers);
}

}  // namespace voxa::testing
