// Text helpers of the spool parser: 1-based character positions and clamped copies as the
// printed layouts are described (columns a-b, "fewer when the line is shorter"), on bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

namespace voxa::spool {

/// Up to `count` bytes of `s` from the 1-based `index`; empty for a count below 1 or an index past the end.
inline std::string_view copy_text(std::string_view s, std::ptrdiff_t index, std::ptrdiff_t count) {
  if (index < 1) index = 1;
  if (count < 1 || static_cast<std::size_t>(index) > s.size()) return {};
  return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

/// `s` from the 1-based `index` to its end.
inline std::string_view copy_from(std::string_view s, std::ptrdiff_t index) {
  return copy_text(s, index, static_cast<std::ptrdiff_t>(s.size()) + 1);
}

/// Trimmed columns a-b (1-based, inclusive) of a line.
inline std::string columns(std::string_view line, std::ptrdiff_t first, std::ptrdiff_t last) {
  return Trim(copy_text(line, first, last - first + 1));
}

/// 1-based position of the first occurrence of `needle` in `s`; 0 when absent or `needle` is empty.
inline std::ptrdiff_t pos_of(std::string_view needle, std::string_view s) {
  if (needle.empty()) return 0;
  const std::size_t at = s.find(needle);
  return at == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(at) + 1;
}

/// True when `s` holds `needle`.
inline bool holds(std::string_view s, std::string_view needle) { return pos_of(needle, s) > 0; }

/// `s` with every occurrence of `what` removed (from left to right, not overlapping).
inline std::string remove_all(std::string_view s, std::string_view what) {
  if (what.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t from = 0;;) {
    const std::size_t at = s.find(what, from);
    out.append(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + what.size();
  }
}

/// True when the platform's 32-bit integer conversion accepts `s`.
inline bool is_integer(std::string_view s) {
  std::int64_t v = 0;
  return TryStrToInt64(s, v) && v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace voxa::spool
