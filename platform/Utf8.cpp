// UTF-8 helpers.
#include "platform/Utf8.h"

namespace voxa {

namespace {
// Counts, cuts, validates and converts UTF-8 text on top of one decoder, NextCodePoint, which
// takes a byte offset and moves it past what it read. The functions that read UTF-8 loop on it,
// directly or through Utf8Offset, and since it consumes at least one byte per call, malformed
// input cannot stall them. In the other direction AppendUtf8 encodes one code point, and
// Utf16ToUtf8 calls it once for each unit or surrogate pair.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t Utf8Length(std::string_view s) noexcept {
  if (IsAscii(s)) return s.size();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) NextCodePoint(s, pos);
  return n;
}

std::size_t Utf8Offset(std::string_view s, std::size_t index) noexcept {
  std::size_t pos = 0;
  while (index > 0 && pos < s.size()) {
    NextCodePoint(s, pos);
    --index;
  }
  return pos;
}

std::string Utf8Left(std::string_view s, std::size_t count) {
  return std::string(s.substr(0, Utf8Offset(s, count)));
}

std::string Utf8Copy(std::string_view s, std::size_t start, std::size_t count) {
  const std::size_t from = Utf8Offset(s, start);
  const std::string_view rest = s.substr(from);
  return std::string(rest.substr(0, Utf8Offset(rest, count)));
}

bool IsAscii(std::string_view s) noexcept {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The caller must pass pos < s.size(), since the first byte is read without a check.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) noexcept {
  const auto c = static_cast<unsigned char>(s[pos++]);
  if (c < 0x80) return c;
  int extra = 0;
  char32_t cp = 0;
  // The smallest value that needs this length: C0 80 decodes to 0, which is below 0x80, and is
  // refused as overlong.
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07, min = 0x10000;
  else return 0xFFFD;
  std::size_t p = pos;
  for (int i = 0; i < extra; ++i) {
    // A broken sequence leaves pos just after its lead byte, so the bytes behind it are decoded
    // afresh: E2 82 41 gives U+FFFD, U+FFFD, then 'A'.
    if (p >= s.size() || !IsContinuation(static_cast<unsigned char>(s[p]))) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[p++]) & 0x3F);
  }
  pos = p;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

bool IsValidUtf8(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    // U+FFFD is also a legal character, so it marks an error only where the text does not spell it
    // out as EF BF BD.
    if (NextCodePoint(s, pos) == 0xFFFD && s.substr(start, 3) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = NextCodePoint(s, pos);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

}  // namespace voxa
