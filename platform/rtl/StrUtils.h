// Delphi's text replacement and quoting routines (StringReplace, QuotedStr, AnsiQuotedStr,
// AnsiDequotedStr).
#pragma once

#include <string>
#include <string_view>

namespace voxa {

/// Options of StringReplace; combine with "|".
enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) {
  return static_cast<TReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

/// Replaces the first (or with rfReplaceAll every) occurrence of `oldPattern`, left to right without
/// overlap; rfIgnoreCase folds ASCII letters only (WideStringReplace folds all). An empty pattern
/// replaces nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

/// `s` between apostrophes, its apostrophes doubled.
std::string QuotedStr(std::string_view s);
/// `s` between `quote` characters, its `quote` characters doubled.
std::string AnsiQuotedStr(std::string_view s, char quote);
/// The text of a quoted `s` with doubled quotes made single, up to the closing quote (or the end);
/// `s` itself when it does not start with `quote`.
std::string AnsiDequotedStr(std::string_view s, char quote);

}  // namespace voxa
