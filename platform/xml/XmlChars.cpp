// Characters XML 1.0 allows, and the replacement of the others.
#include "platform/xml/XmlChars.h"

#include "platform/Utf8.h"

namespace voxa {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsAllowed(char32_t cp) noexcept {
  if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
  if (cp <= 0xD7FF) return true;
  if (cp < 0xE000) return false;
  if (cp <= 0xFFFD) return true;
  return cp >= 0x10000 && cp <= 0x10FFFF;
}

// Length of the allowed character at `pos`, or 0 when it must be replaced.
std::size_t AllowedAt(std::string_view s, std::size_t pos) noexcept {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c >= 0x20 && c < 0x80) return 1;
  std::size_t next = pos;
  const char32_t cp = NextCodePoint(s, next);
  // A malformed sequence decodes as U+FFFD too; only a real one is kept as it is.
  if (cp == 0xFFFD && s.substr(pos, 3) != kReplacement) return 0;
  return IsAllowed(cp) ? next - pos : 0;
}

}  // namespace

bool IsXMLCharSafe(std::string_view Text) noexcept {
  for (std::size_t pos = 0; pos < Text.size();) {
    const std::size_t n = AllowedAt(Text, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string XMLCharSafe(std::string_view Text) {
  if (IsXMLCharSafe(Text)) return std::string(Text);
  std::string out;
  out.reserve(Text.size() + 8);
  for (std::size_t pos = 0; pos < Text.size();) {
    const std::size_t n = AllowedAt(Text, pos);
    if (n) {
      out.append(Text.substr(pos, n));
      pos += n;
      continue;
    }
    out.append(kReplacement);
    std::size_t next = pos;
    NextCodePoint(Text, next);  // one malformed byte, or the whole forbidden character
    pos = next > pos ? next : pos + 1;
  }
  return out;
}

}  // namespace voxa
