// What the scanner's client (HttpClient) and the framework's streamed exchange (HttpStream) set
// alike on their libcurl handles, so that both allow, check and limit the same things: http and
// https only, certificates always verified (against a CA file when one is set), time-outs, the
// body cap's default, and header text that cannot split into extra lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace voxa {

/// Largest response body accepted unless a client sets its own cap.
constexpr std::size_t kDefaultMaxBodySize = 32u << 20;

/// The options that never change for a handle: protocols, no signals, certificate checks on.
void SetFixedCurlOptions(void* easy);
/// The trusted authorities (a PEM file that replaces the system's store; empty means that
/// store) and the time-outs in milliseconds (a total of 0 means none).
void SetCurlTransferOptions(void* easy, const std::string& caFile, long connectTimeoutMs, long totalTimeoutMs);

/// True when `text` can go into a header line as it is: it holds no CR and no LF.
bool IsHeaderSafe(std::string_view text) noexcept;
/// True when `method` is an HTTP token (letters, digits and !#$%&'*+-.^_`|~), so it cannot
/// change the request line.
bool IsHttpMethod(std::string_view method) noexcept;

}  // namespace voxa
