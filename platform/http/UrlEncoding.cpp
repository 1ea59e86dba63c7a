// Percent-encoding of URL parts.
#include "platform/http/UrlEncoding.h"

#include <curl/curl.h>

namespace voxa {
namespace {

// Escapes text byte by byte for three uses, each with its own set of bytes that pass unchanged:
// query values, HTML form values and whole URLs. Decoding accepts hex digits of either case, so it
// reads both escape styles. These functions see bytes, not characters, so one UTF-8 character may
// become several escapes. Masking works apart from them: libcurl takes the URL apart, and a plain
// text search steps in when that fails.
constexpr char kHex[] = "0123456789ABCDEF";

// The byte must come in unsigned: c >> 4 then stays within 0..15, while a negative char would
// index outside kHex.
void AppendEscape(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// Compares plain ASCII ranges, so the answer does not depend on the locale and bytes from 0x80 up
// are refused.
bool IsUnreservedOrPathChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '/': case ':':
      return true;
    default:
      return false;
  }
}

bool IsFormValueChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@': case '_':
      return true;
    default:
      return false;
  }
}

// Returns -1 for anything but a hex digit; test for it before combining two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string UrlEncodeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() * 3 / 2);
  for (unsigned char c : value) {
    if (IsUnreservedOrPathChar(c))
      out += static_cast<char>(c);
    else
      AppendEscape(out, c);
  }
  return out;
}

// A literal "+" is not in the passing set, which keeps it apart from an encoded blank: "a b+c"
// becomes "a+b%2bc".
std::string UrlEncodeFormValue(std::string_view value) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size() * 3 / 2);
  for (unsigned char c : value) {
    if (IsFormValueChar(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 0x0F];
    }
  }
  return out;
}

std::string UrlEscapeUnsafe(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F)
      AppendEscape(out, c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string UrlDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
      continue;
    }
    // Both digits must lie inside the text: for "%4" the sum i + 2 equals the size, so the "%" is
    // copied as it stands.
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexDigit(text[i + 1]);
      const int lo = HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Decoded bytes are not read again, so "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string MaskUrlCredentials(const std::string& url) {
  constexpr const char* kMask = "*****";
  CURLU* parsed = curl_url();
  std::string shown;
  bool done = false;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    done = true;
    char *user = nullptr, *password = nullptr, *text = nullptr;
    const bool hasUser = curl_url_get(parsed, CURLUPART_USER, &user, 0) == CURLUE_OK;
    const bool hasPassword = curl_url_get(parsed, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
    if (hasUser) curl_url_set(parsed, CURLUPART_USER, kMask, 0);
    if (hasPassword) curl_url_set(parsed, CURLUPART_PASSWORD, kMask, 0);
    if (!hasUser && !hasPassword) {
      // Returns the caller's own text, since the URL libcurl rebuilds may be spelled differently.
      shown = url;
    } else if (curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      shown = text;
    } else {
      done = false;
    }
    // The caller owns the strings from curl_url_get; curl_free accepts those still null.
    curl_free(user);
    curl_free(password);
    curl_free(text);
  }
  curl_url_cleanup(parsed);
  if (done) return shown;
  // Not a URL libcurl reads (or a proxy's "user:password@host:port"): whatever stands before
  // the last "@" may be credentials.
  const std::size_t scheme = url.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t at = url.rfind('@');
  if (at == std::string::npos || at < start) return url;
  // Searching from the end covers a password that holds "@" itself: "a:b@c@host" becomes
  // "*****@host".
  return url.substr(0, start) + kMask + url.substr(at);
}

}  // namespace voxa
