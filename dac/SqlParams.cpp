// The ":name" parameter scan shared by the drivers. It works on UTF-8 bytes: every character it
// looks for is ASCII, and no byte of a multi-byte UTF-8 sequence is ever an ASCII byte, so a
// multi-byte character can never be taken for a colon, a quote or a terminator.
#include "dac/SqlParams.h"

#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

bool IsQuote(char c) noexcept { return c == '\'' || c == '"' || c == '`'; }

bool IsNameTerminator(char c) noexcept {
  return c == '\n' || c == '\r' || c == ' ' || c == ')' || c == ',' || c == ';';
}

// The end of a comment that starts at `i` (outside quotes), or `i` when none starts there.
// A ":name" or a quote in a comment must neither become a placeholder nor flip the quoted state.
std::size_t CommentEnd(std::string_view sql, std::size_t i) noexcept {
  if (i + 1 >= sql.size()) return i;
  if (sql[i] == '-' && sql[i + 1] == '-') {
    const std::size_t eol = sql.find('\n', i + 2);
    return eol == std::string_view::npos ? sql.size() : eol;
  }
  if (sql[i] == '/' && sql[i + 1] == '*') {
    const std::size_t close = sql.find("*/", i + 2);
    return close == std::string_view::npos ? sql.size() : close + 2;
  }
  return i;
}

bool HasName(const TWideStrings& params, std::string_view name) {
  for (int k = 0; k < params.GetCount(); ++k)
    if (WideCompareText(params.GetName(k), name) == 0) return true;
  return false;
}

}  // namespace

std::string PreprocessSQL(std::string_view SQL, TWideStrings& Params, bool CheckDuplicates, TPlaceholderStyle Style) {
  Params.Clear();
  std::string result;
  result.reserve(SQL.size());
  bool inQuotes = false;
  std::size_t i = 0;
  while (i < SQL.size()) {
    const char c = SQL[i];
    if (!inQuotes) {
      if (const std::size_t end = CommentEnd(SQL, i); end != i) {
        result.append(SQL.substr(i, end - i));
        i = end;
        continue;
      }
    }
    if (c != ':' || inQuotes) {
      if (IsQuote(c)) inQuotes = !inQuotes;
      result += c;
      ++i;
      continue;
    }
    if (i + 1 < SQL.size() && SQL[i + 1] == ':') {
      result += ':';
      i += 2;
      continue;
    }
    // A parameter: its name runs to the first terminator outside quotes; quotes in it flip the
    // state for the rest of the scan too.
    std::size_t j = i + 1;
    for (; j < SQL.size(); ++j) {
      if (IsQuote(SQL[j]))
        inQuotes = !inQuotes;
      else if (!inQuotes && IsNameTerminator(SQL[j]))
        break;
    }
    std::string name(SQL.substr(i + 1, j - i - 1));
    if (!name.empty() && IsQuote(name.front())) {
      name.erase(0, 1);
      if (!name.empty() && IsQuote(name.back())) name.pop_back();
    }
    if (CheckDuplicates && HasName(Params, name))
      throw Exception("PreprocessSQL - Duplicated ParamName[" + name + "]");
    Params.Add(name + "=");
    result += Style == TPlaceholderStyle::Numbered ? "$" + IntToStr(Params.GetCount()) : std::string("?");
    if (j < SQL.size()) result += SQL[j];
    i = j + 1;
  }
  return result;
}

}  // namespace voxa
