// The ":name" parameter scan shared by the drivers. It works on UTF-8 bytes: every character it
// looks for is ASCII, and no byte of a multi-byte UTF-8 sequence is ever an ASCII byte, so a
// multi-byte character can never be taken for a colon, a quote or a terminator. Every read is
// bounded by the text: any input, however malformed, is scanned to its end and nothing beyond.
#include "dac/SqlParams.h"

#include <unordered_set>

#include "foundation/WideStrings.h"
#include "platform/Exception.h"
#include "platform/Unicode.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

bool IsNameQuote(char c) noexcept { return c == '\'' || c == '"' || c == '`'; }

bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A character of an unquoted name (PostgreSQL and MySQL names may hold "$" after the first).
bool IsIdentifierChar(char c) noexcept {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a stretch opened at Pos and closed by Close; a doubled Close stands for itself and,
// with Backslash, a backslash takes the character after it.
std::size_t ClosedBy(std::string_view sql, std::size_t pos, char close, bool backslash) noexcept {
  std::size_t i = pos + 1;
  while (i < sql.size()) {
    const char c = sql[i];
    if (backslash && c == '\\') {
      i += 2;
      continue;
    }
    if (c == close) {
      if (i + 1 < sql.size() && sql[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return sql.size();
}

// A line comment ends before its line break (which is copied as any other character).
std::size_t LineEnd(std::string_view sql, std::size_t pos) noexcept {
  const std::size_t eol = sql.find('\n', pos);
  return eol == std::string_view::npos ? sql.size() : eol;
}

std::size_t BlockCommentEnd(std::string_view sql, std::size_t pos, bool nested) noexcept {
  int depth = 1;
  std::size_t i = pos + 2;
  while (i + 1 < sql.size()) {
    if (sql[i] == '*' && sql[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else if (nested && sql[i] == '/' && sql[i + 1] == '*') {
      i += 2;
      ++depth;
    } else {
      ++i;
    }
  }
  return sql.size();
}

// PostgreSQL's $tag$ ... $tag$ (the tag may be empty); Pos when no body starts there.
std::size_t DollarQuotedEnd(std::string_view sql, std::size_t pos) noexcept {
  if (pos > 0 && IsIdentifierChar(sql[pos - 1])) return pos;  // "$" inside a name such as a$b
  std::size_t j = pos + 1;
  if (j < sql.size() && sql[j] != '$') {
    if (!IsAsciiLetter(sql[j]) && sql[j] != '_' && static_cast<unsigned char>(sql[j]) < 0x80) return pos;  // $1
    while (j < sql.size() && sql[j] != '$' && IsIdentifierChar(sql[j])) ++j;
  }
  if (j >= sql.size() || sql[j] != '$') return pos;
  const std::string_view tag = sql.substr(pos, j + 1 - pos);
  const std::size_t close = sql.find(tag, j + 1);
  return close == std::string_view::npos ? sql.size() : close + tag.size();
}

std::size_t StandardQuotedEnd(std::string_view sql, std::size_t pos) noexcept {
  const char c = sql[pos];
  const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
  switch (c) {
    case '\'': case '"': case '`': return ClosedBy(sql, pos, c, false);
    case '[': {
      const std::size_t close = sql.find(']', pos + 1);
      return close == std::string_view::npos ? sql.size() : close + 1;
    }
    case '-': return next == '-' ? LineEnd(sql, pos) : pos;
    case '/': return next == '*' ? BlockCommentEnd(sql, pos, false) : pos;
    default: return pos;
  }
}

std::size_t MySqlQuotedEnd(std::string_view sql, std::size_t pos, const TSqlDialect& d) noexcept {
  const char c = sql[pos];
  const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
  switch (c) {
    case '\'': return ClosedBy(sql, pos, c, d.BackslashEscapes);
    case '"': return ClosedBy(sql, pos, c, !d.AnsiQuotes && d.BackslashEscapes);
    case '`': return ClosedBy(sql, pos, c, false);
    case '#': return LineEnd(sql, pos);
    case '-': {
      // "--" starts a comment only when a blank or a control character (or the end) follows.
      if (next != '-') return pos;
      if (pos + 2 >= sql.size()) return sql.size();
      const auto after = static_cast<unsigned char>(sql[pos + 2]);
      return after <= ' ' || after == 0x7F ? LineEnd(sql, pos) : pos;
    }
    case '/': {
      if (next != '*') return pos;
      // "/*!" and "/*M!" hold statement text that the server runs: scanned as such.
      const std::string_view rest = sql.substr(pos + 2);
      if (rest.substr(0, 1) == "!" || rest.substr(0, 2) == "M!") return pos;
      return BlockCommentEnd(sql, pos, false);
    }
    default: return pos;
  }
}

std::size_t PostgreSqlQuotedEnd(std::string_view sql, std::size_t pos, const TSqlDialect& d) noexcept {
  const char c = sql[pos];
  const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
  switch (c) {
    case '\'': {
      // E'...' reads backslash escapes whatever standard_conforming_strings says.
      const bool escape = pos > 0 && (sql[pos - 1] == 'E' || sql[pos - 1] == 'e') &&
                          (pos < 2 || !IsIdentifierChar(sql[pos - 2]));
      return ClosedBy(sql, pos, c, d.BackslashEscapes || escape);
    }
    case '"': return ClosedBy(sql, pos, c, false);
    case '$': return DollarQuotedEnd(sql, pos);
    case '-': return next == '-' ? LineEnd(sql, pos) : pos;
    case '/': return next == '*' ? BlockCommentEnd(sql, pos, true) : pos;
    default: return pos;
  }
}

// The name's quoted stretch that opens at Pos ends at its own quote (doubled: literal).
std::size_t NameQuoteEnd(std::string_view sql, std::size_t pos) noexcept { return ClosedBy(sql, pos, sql[pos], false); }

// The key under which two names that differ only in letter case are the same.
std::string FoldedName(std::string_view name) {
  bool ascii = true;
  for (const char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return ascii ? LowerCase(name) : UnicodeLowerCase(UnicodeUpperCase(name));
}

}  // namespace

bool EndsParamName(char c) noexcept { return c == '\n' || c == '\r' || c == ' ' || c == ')' || c == ',' || c == ';'; }

std::size_t SqlQuotedEnd(std::string_view SQL, std::size_t Pos, const TSqlDialect& Dialect) noexcept {
  if (Pos >= SQL.size()) return Pos;
  switch (Dialect.Kind) {
    case TSqlDialect::MySQL: return MySqlQuotedEnd(SQL, Pos, Dialect);
    case TSqlDialect::PostgreSQL: return PostgreSqlQuotedEnd(SQL, Pos, Dialect);
    default: return StandardQuotedEnd(SQL, Pos);
  }
}

std::string PreprocessSQL(std::string_view SQL, TWideStrings& Params, bool CheckDuplicates, TPlaceholderStyle Style,
                          const TSqlDialect& Dialect, std::vector<std::size_t>* Placeholders) {
  Params.Clear();
  if (Placeholders) Placeholders->clear();
  std::unordered_set<std::string> seen;
  std::string result;
  result.reserve(SQL.size());
  std::size_t i = 0;
  while (i < SQL.size()) {
    if (SQL[i] != ':') {
      const std::size_t end = SqlQuotedEnd(SQL, i, Dialect);
      if (end == i) {
        result += SQL[i++];
      } else {
        result.append(SQL.substr(i, end - i));
        i = end;
      }
      continue;
    }
    if (i + 1 < SQL.size() && SQL[i + 1] == ':') {
      result += ':';
      i += 2;
      continue;
    }
    // A parameter: its name runs to the first terminator outside the quotes that group its parts.
    std::size_t j = i + 1;
    while (j < SQL.size() && !EndsParamName(SQL[j])) j = IsNameQuote(SQL[j]) ? NameQuoteEnd(SQL, j) : j + 1;
    std::string name(SQL.substr(i + 1, j - i - 1));
    if (!name.empty() && IsNameQuote(name.front())) {
      name.erase(0, 1);
      if (!name.empty() && IsNameQuote(name.back())) name.pop_back();
    }
    if (CheckDuplicates && !seen.insert(FoldedName(name)).second)
      throw Exception("PreprocessSQL - Duplicated ParamName[" + name + "]");
    Params.Add(name + "=");
    if (Placeholders) Placeholders->push_back(result.size());
    result += Style == TPlaceholderStyle::Numbered ? "$" + IntToStr(Params.GetCount()) : std::string("?");
    if (j < SQL.size()) result += SQL[j++];
    i = j;
  }
  return result;
}

}  // namespace voxa
