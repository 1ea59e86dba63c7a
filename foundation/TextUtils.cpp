// Search and replace, escaping and encoding helpers on UTF-8 text.
#include "platform/xml/XmlChars.h"
#include "foundation/TextUtils.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "platform/Utf8.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {


// Upper-cases S per code point into `out`; offsets[k] is the byte offset in S of the code point
// that produced byte k of `out` (offsets[out.size()] is S.size()). Simple case mapping can change
// a character's UTF-8 length, never by more than half again. Malformed bytes are copied as they are.
void UpperCaseWithOffsets(std::string_view s, std::string& out, std::vector<std::size_t>& offsets) {
  out.clear();
  out.reserve(s.size() * 2);
  offsets.clear();
  offsets.reserve(s.size() * 2 + 1);
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(s, pos);
    if (cp == 0xFFFD && s.substr(start, 3) != "\xEF\xBF\xBD")
      out.append(s.substr(start, pos - start));
    else
      AppendUtf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp))));
    offsets.resize(out.size(), start);
  }
  offsets.push_back(s.size());
}

std::string UpperCaseOf(std::string_view s) {
  std::string out;
  std::vector<std::size_t> offsets;
  UpperCaseWithOffsets(s, out, offsets);
  return out;
}

}  // namespace

int WidePosEx2(std::string_view SubStr, std::string_view S, int Offset) {
  if (SubStr.empty()) return 0;
  if (Offset < 1) Offset = 1;
  const bool ascii = IsAscii(S);
  const std::size_t start = ascii ? static_cast<std::size_t>(Offset - 1) : Utf8Offset(S, Offset - 1);
  if (start >= S.size()) return 0;
  const std::size_t found = S.find(SubStr, start);
  if (found == std::string_view::npos) return 0;
  return static_cast<int>(ascii ? found : Utf8Length(S.substr(0, found))) + 1;
}

std::string WideStringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern) {
  return WideStringReplaceEx(S, OldPattern, NewPattern, false);
}

std::string WideStringReplaceEx(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                                bool CaseSensitive) {
  if (OldPattern.empty() || S.empty()) return std::string(S);
  std::string result;
  result.reserve(2 * (S.size() + NewPattern.size()));

  // The search runs on `text` for `pattern`; `offsets` maps a position in `text` back to S
  // when the two differ in length (non-ASCII upper-casing).
  std::string foldedText, foldedPattern;
  std::vector<std::size_t> offsets;
  std::string_view text = S, pattern = OldPattern;
  if (!CaseSensitive) {
    if (IsAscii(S) && IsAscii(OldPattern)) {
      foldedText.assign(S);
      for (char& c : foldedText) c = UpCase(c);
      foldedPattern.assign(OldPattern);
      for (char& c : foldedPattern) c = UpCase(c);
    } else {
      UpperCaseWithOffsets(S, foldedText, offsets);
      foldedPattern = UpperCaseOf(OldPattern);
    }
    text = foldedText;
    pattern = foldedPattern;
  }
  auto toSource = [&](std::size_t p) { return offsets.empty() ? p : offsets[p]; };

  std::size_t p = 0;
  while (true) {
    const std::size_t q = text.find(pattern, p);
    if (q == std::string_view::npos) break;
    result.append(S.substr(toSource(p), toSource(q) - toSource(p)));
    result.append(NewPattern);
    p = q + pattern.size();
  }
  result.append(S.substr(toSource(p)));
  return result;
}

bool SplitAtChar(std::string_view S, char Ch, std::string& Left, std::string& Right) {
  const std::size_t at = S.find(Ch);
  if (at == std::string_view::npos) return false;
  Left.assign(S.substr(0, at));
  Right.assign(S.substr(at + 1));
  return true;
}

std::string RemoveChar(std::string_view S, char Ch) {
  std::string result;
  result.reserve(S.size());
  for (char c : S)
    if (c != Ch) result += c;
  return result;
}

std::string CDataSafe(std::string_view S) {
  return WideStringReplaceEx(XMLCharSafe(S), "]]", "]]]]><![CDATA[", true);
}

std::string EscapeAttribute(std::string_view S) {
  // Browsers decode the attribute before the script runs, so an entity alone would still
  // close the script's string: escape for the string first, then encode for the attribute.
  std::string result;
  result.reserve(S.size() + S.size() / 4 + 8);
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    switch (c) {
      case '\n':
      case '\r': break;
      case '\\': result += "\\\\"; break;
      case '\'': result += "\\&#39;"; break;
      case '"': result += "\\&quot;"; break;
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      default:
        // U+2028 and U+2029 end a line inside a script string literal.
        if (c == '\xE2' && S.substr(i, 2) == "\xE2\x80" && i + 2 < S.size() &&
            (S[i + 2] == '\xA8' || S[i + 2] == '\xA9')) {
          result += S[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
          break;
        }
        result += c;
    }
  }
  return result;
}

std::string AnsiToUTF8W(std::string_view S) { return std::string(S); }

std::string RemoveAccents(std::string_view S) {
  auto plain = [](char32_t cp) -> char {
    switch (cp) {
      case 39: case 64: return '_';
      case 199: case 231: return 'c';
      case 209: case 241: return 'n';
      case 140: case 216: case 248: return 'o';
      case 138: case 154: return 's';
      case 159: case 221: case 253: case 255: return 'y';
      case 142: case 158: return 'z';
      default: break;
    }
    if ((cp >= 192 && cp <= 198) || (cp >= 224 && cp <= 230)) return 'a';
    if ((cp >= 200 && cp <= 203) || (cp >= 232 && cp <= 235)) return 'e';
    if ((cp >= 204 && cp <= 207) || (cp >= 236 && cp <= 239)) return 'i';
    if ((cp >= 210 && cp <= 214) || (cp >= 242 && cp <= 246)) return 'o';
    if ((cp >= 217 && cp <= 220) || (cp >= 249 && cp <= 252)) return 'u';
    return 0;
  };
  std::string result;
  result.reserve(S.size());
  std::size_t pos = 0;
  while (pos < S.size()) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(S, pos);
    const char c = cp < 256 ? plain(cp) : 0;
    if (c)
      result += c;
    else
      result.append(S.substr(start, pos - start));
  }
  return result;
}

std::string StrToHex(std::string_view S) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(S.size() * 2);
  for (unsigned char c : S) {
    result += digits[c >> 4];
    result += digits[c & 0x0F];
  }
  return result;
}

bool IsIdentifierChar(char32_t Ch) noexcept {
  return (Ch >= 'A' && Ch <= 'Z') || (Ch >= 'a' && Ch <= 'z') || (Ch >= '0' && Ch <= '9') || Ch == '_';
}

// Iterative, remembering only the last star: a star retried at every position of the text costs
// O(text x pattern) at worst, never an exponential number of tries.
bool WildcardMatch(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && UpCase(pattern[p]) == UpCase(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and the rest of the pattern is tried again.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ConstantTimeEquals(std::string_view A, std::string_view B) noexcept {
  unsigned char diff = A.size() == B.size() ? 0 : 1;
  const std::size_t n = std::max(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < A.size() ? static_cast<unsigned char>(A[i]) : 0;
    const unsigned char y = i < B.size() ? static_cast<unsigned char>(B[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace voxa
