// Text replacement and quoting.
#include "platform/rtl/StrUtils.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Replaces text and adds or strips quotes, building a new string for each result. StringReplace
// walks the input with Find, which returns offsets from the start of the whole text or npos, and
// copies the gaps between hits. AnsiDequotedStr undoes AnsiQuotedStr: one doubles inner quotes,
// the other reads each pair as one.
std::size_t Find(std::string_view s, std::string_view pattern, std::size_t from, bool ignoreCase) {
  if (!ignoreCase) return s.find(pattern, from);
  const auto it = std::search(s.begin() + from, s.end(), pattern.begin(), pattern.end(),
                              [](char a, char b) { return UpCase(a) == UpCase(b); });
  return it == s.end() ? std::string_view::npos : static_cast<std::size_t>(it - s.begin());
}

}  // namespace

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // With rfReplaceAll an empty pattern would match at pos without moving it forward, and the loop
  // would not end.
  if (oldPattern.empty()) return std::string(s);
  const bool ignoreCase = flags & rfIgnoreCase;
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const std::size_t hit = Find(s, oldPattern, pos, ignoreCase);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(newPattern);
    // Going on behind the hit keeps matches from overlapping: "aaa" with "aa" replaced by "b"
    // gives "ba".
    pos = hit + oldPattern.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(std::min(pos, s.size())));
  return out;
}

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string out;
  out.reserve(s.size() + 2);
  out += quote;
  for (char c : s) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] != quote) {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == quote) {
      out += quote;
      ++i;
    } else {
      // A lone quote ends the text, so 'a''b'c gives a'b and the c is dropped.
      break;
    }
  }
  return out;
}

}  // namespace voxa
