// Locale-aware comparison and simple case mapping of UTF-8 text, over ICU.
// Stands in for the Windows locale services (CompareStringW, CharUpperBuffW, CharLowerBuffW).
// One collation locale is configured for the process (default: the root locale). Pure-ASCII
// strings take a table-driven path derived from the collator itself, so that both paths
// give the same order and the same equality. Safe to call from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace voxa {

/// Chooses the collation locale ("" or "root" for the root locale, else an ICU locale id
/// such as "de" or "sv_SE"); raises EOSError when ICU cannot open a collator for it.
void SetCollationLocale(std::string_view locale);
/// The configured collation locale ("root" by default).
std::string GetCollationLocale();

/// Three-way locale-aware comparison: -1, 0 or 1. With ignoreCase, case differences are
/// ignored (accents are not). Uses the ASCII path where both strings are pure ASCII.
int UnicodeCompare(std::string_view a, std::string_view b, bool ignoreCase);
/// The same comparison, always through the ICU collator (the reference of the ASCII path).
int UnicodeCompareCollator(std::string_view a, std::string_view b, bool ignoreCase);
/// True when the configured collation lets pure-ASCII strings take the table-driven path.
bool UnicodeAsciiFastPath();

/// Equality with one fixed string under the collation, prepared once for a search over many
/// strings on the calling thread (the ASCII path without per-call set-up).
class UnicodeMatcher {
 public:
  /// Prepares the comparison with `key`, which must outlive the matcher.
  UnicodeMatcher(std::string_view key, bool ignoreCase);
  /// True when UnicodeCompare(s, key, ignoreCase) is 0.
  bool Matches(std::string_view s) const;

 private:
  std::string_view key_;
  bool ignoreCase_;
  std::shared_ptr<const void> collation_;  // keeps the table below alive
  const unsigned char* classes_ = nullptr;  // null: no ASCII path for this key
  std::string keyClasses_;                  // the key's non-ignorable characters, as classes
};

/// Simple per-code-point upper-casing (u_toupper); malformed bytes are kept unchanged.
std::string UnicodeUpperCase(std::string_view s);
/// Simple per-code-point lower-casing (u_tolower); malformed bytes are kept unchanged.
std::string UnicodeLowerCase(std::string_view s);

}  // namespace voxa
