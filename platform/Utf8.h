// UTF-8 helpers: lengths and cuts counted in code points, never splitting a sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace voxa {

/// Number of code points in `s` (a stray continuation byte counts as one).
std::size_t Utf8Length(std::string_view s) noexcept;
/// Byte offset of code point `index` (s.size() when past the end).
std::size_t Utf8Offset(std::string_view s, std::size_t index) noexcept;
/// The first `count` code points of `s`.
std::string Utf8Left(std::string_view s, std::size_t count);
/// `count` code points of `s` from code point `start` (Delphi's Copy, 0-based).
std::string Utf8Copy(std::string_view s, std::size_t start, std::size_t count);
/// True when `s` holds only ASCII bytes.
bool IsAscii(std::string_view s) noexcept;
/// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s) noexcept;
/// Appends the UTF-8 encoding of code point `cp` to `out`.
void AppendUtf8(std::string& out, char32_t cp);
/// Decodes the code point at `pos` and advances `pos`; malformed bytes give U+FFFD.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) noexcept;

/// UTF-16 (host order code units) to UTF-8 and back; lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);

}  // namespace voxa
