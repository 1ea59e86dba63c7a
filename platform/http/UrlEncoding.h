// Percent-encoding of URL parts: values of query parameters, and the bytes of a URL
// that may not travel raw (controls, blanks and non-ASCII, sent as UTF-8 escapes); and URLs
// with their credentials masked for messages.
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// Percent-encodes every byte of a query value except A-Z a-z 0-9 - . _ ~ / :
/// so that "&", "=", "%", "+", "#" and blanks can never change the query's structure.
std::string UrlEncodeValue(std::string_view value);

/// Encodes a value of a form or a link's query the way HTML forms do: letters, digits and
/// ! $ ' ( ) * - . @ _ stay, a blank becomes "+", every other byte "%" and two lower-case hex digits.
std::string UrlEncodeFormValue(std::string_view value);

/// Percent-encodes the bytes that may not appear raw in a URL (controls, blank,
/// DEL and every byte >= 0x80); everything else, "%" included, is left as it is.
std::string UrlEscapeUnsafe(std::string_view url);

/// The URL as it may be shown in a message or a trace: a user name and password in it become
/// "*****". Other text (a URL that does not parse, a proxy name) is masked from its "://", or
/// its start, up to its last "@".
std::string MaskUrlCredentials(const std::string& url);

/// Decodes %XX escapes (and "+" as a blank when `plusIsSpace`); a malformed escape stays as it is.
std::string UrlDecode(std::string_view text, bool plusIsSpace = false);

}  // namespace voxa
