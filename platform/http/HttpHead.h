// What the HTTP clients share above libcurl: their exception, the default body cap, the checks
// that keep header text and methods from changing a request's structure, and an answer's head.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace voxa {

/// A transfer failed below HTTP (connection, time-out, size cap, cancel, bad URL).
VOXA_DECLARE_EXCEPTION(EHttpError, Exception);

/// Largest response body accepted unless a client sets its own cap.
constexpr std::size_t kDefaultMaxBodySize = 32u << 20;

/// True when `text` can go into a header line as it is: it holds no CR and no LF.
bool IsHeaderSafe(std::string_view text) noexcept;
/// True when `method` is an HTTP token (letters, digits and !#$%&'*+-.^_`|~), so it cannot
/// change the request line.
bool IsHttpMethod(std::string_view method) noexcept;

/// The status line and header lines of an answer (of the last one when a redirect was followed
/// or interim 1xx answers came first).
struct HttpHead {
  /// The status code (0 before a status line arrived).
  int StatusCode = 0;
  /// "HTTP/1.1 200 OK".
  std::string StatusLine;
  /// Header lines after the status line, without CR LF.
  std::vector<std::string> HeaderLines;

  /// Value of the first header `name` (case-insensitive), trimmed; empty when absent.
  std::string HeaderValue(std::string_view name) const;
};

}  // namespace voxa
