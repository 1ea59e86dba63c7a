// The libcurl options shared by HttpClient and HttpStream.
#include "platform/http/CurlOptions.h"

#include <curl/curl.h>

#include <cstring>

namespace voxa {

void SetFixedCurlOptions(void* handle) {
  CURL* easy = static_cast<CURL*>(handle);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
}

void SetCurlTransferOptions(void* handle, const std::string& caFile, long connectTimeoutMs, long totalTimeoutMs) {
  CURL* easy = static_cast<CURL*>(handle);
  // A CA file replaces the system's store (its file and its folder), it does not add to it;
  // without one the handle takes libcurl's built-in store again (a null would drop it instead).
  const char* builtInFile = nullptr;
  const char* builtInFolder = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &builtInFile);
  curl_easy_getinfo(easy, CURLINFO_CAPATH, &builtInFolder);
  const bool own = !caFile.empty();
  curl_easy_setopt(easy, CURLOPT_CAINFO, own ? caFile.c_str() : builtInFile);
  curl_easy_setopt(easy, CURLOPT_CAPATH, own ? nullptr : builtInFolder);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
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

}  // namespace voxa
