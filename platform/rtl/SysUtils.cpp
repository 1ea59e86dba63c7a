// Text and number routines of the run-time.
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/Exception.h"
#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

// Converts between text and numbers, trims and compares text, and splits file names. The number
// parsers are layered: the Try functions report failure by their result, and the others wrap them
// to raise EConvertError or return a default. The settings are one shared object, created on the
// first call and returned by reference, so a changed decimal separator affects later calls of
// TryStrToFloat.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

std::string TrimLeft(std::string_view s) {
  // Control characters count as blanks too. The unsigned comparison keeps bytes from 0x80 up, such
  // as those of UTF-8 letters, from looking negative and being trimmed.
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(0, e));
}

// The temporary from TrimLeft lives until the whole expression ends, so TrimRight may view it.
std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpCase(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

int CompareText(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, bytes from 0x80 up sort after ASCII. When one text is the start of the
    // other, the shorter comes first: "abc" against "ABCD" gives -1.
    const auto x = static_cast<unsigned char>(UpCase(a[i])), y = static_cast<unsigned char>(UpCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) noexcept { return a.size() == b.size() && CompareText(a, b) == 0; }

namespace {

// Where the name part of a file name starts.
std::size_t NameStart(std::string_view fileName) noexcept {
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Where the extension of the name part starts; the end of the text without one.
std::size_t ExtensionStart(std::string_view fileName) noexcept {
  const std::size_t dot = fileName.rfind('.');
  // A dot in a folder name is no extension: in "dir.d/file" the dot is at 3 and the name starts at
  // 6, so the end of the text is returned. In "x.tar.gz" the last dot counts, giving ".gz".
  return dot == std::string_view::npos || dot < NameStart(fileName) ? fileName.size() : dot;
}

}  // namespace

std::string ExtractFileName(std::string_view FileName) { return std::string(FileName.substr(NameStart(FileName))); }

std::string ExtractFilePath(std::string_view FileName) { return std::string(FileName.substr(0, NameStart(FileName))); }

std::string ExtractFileExt(std::string_view FileName) { return std::string(FileName.substr(ExtensionStart(FileName))); }

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension) {
  // The extension must bring its own dot: "a/b.txt" with ".bak" gives "a/b.bak". A name without an
  // extension just gets it appended.
  return std::string(FileName.substr(0, ExtensionStart(FileName))).append(Extension);
}

bool TryStrToInt64(std::string_view s, std::int64_t& value) noexcept {
  std::string t = Trim(s);
  std::string_view v = t;
  bool negative = false;
  // The sign is taken off before the base prefix, so "-$10" is read as -16. The unsigned parse
  // below accepts no further sign, and "--5" fails.
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v[0] == '$') base = 16, v.remove_prefix(1);
  else if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) base = 16, v.remove_prefix(2);
  // Catches blank input as well as a bare sign or prefix, such as "+" or "0x".
  if (v.empty()) return false;
  std::uint64_t u = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), u, base);
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  // Unsigned hexadecimal may use all 64 bits and wraps to negative: "$FFFFFFFFFFFFFFFF" gives -1.
  if (base == 16 && !negative) {
    value = static_cast<std::int64_t>(u);
    return true;
  }
  // The negative range reaches one further, so "-9223372036854775808" passes while the same digits
  // without the sign fail. Negating in unsigned arithmetic below avoids signed overflow for that
  // value.
  if (u > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return false;
  value = negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
  return true;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int StrToInt(std::string_view s) {
  const std::int64_t v = StrToInt64(s);
  // Text that fits 64 bits but not 32, such as "3000000000", raises the same message as text that
  // is no number.
  if (v < INT32_MIN || v > INT32_MAX) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return static_cast<int>(v);
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) noexcept {
  std::int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

int StrToIntDef(std::string_view s, int def) noexcept {
  std::int64_t v;
  return TryStrToInt64(s, v) && v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : def;
}

std::string IntToStr(int value) { return std::to_string(value); }
std::string IntToStr(std::int64_t value) { return std::to_string(value); }

namespace {

std::string Hex(std::uint64_t v, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  // The body runs at least once, so 0 gives "0" and not empty text.
  do {
    s.insert(s.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v);
  // digits is a minimum: 10 with 4 digits gives "000A", while longer results are not cut.
  if (static_cast<int>(s.size()) < digits) s.insert(0, digits - s.size(), '0');
  return s;
}

}  // namespace

// Going through 32 unsigned bits keeps the sign from spreading to 64: -1 gives FFFFFFFF, eight
// digits.
std::string IntToHex(int value, int digits) { return Hex(static_cast<std::uint32_t>(value), digits); }
std::string IntToHex(std::int64_t value, int digits) { return Hex(static_cast<std::uint64_t>(value), digits); }

bool TryStrToFloat(std::string_view s, double& value) noexcept {
  std::string t = Trim(s);
  const char sep = FormatSettings().DecimalSeparator;
  for (char& c : t) {
    // from_chars expects a point whatever the settings. With a comma as separator "1,5" becomes
    // "1.5", while a text that already has a point is refused.
    if (c == sep) c = '.';
    else if (c == '.' && sep != '.') return false;
  }
  if (t.empty()) return false;
  const char* b = t.data();
  // from_chars takes no leading plus sign, so it is skipped here.
  if (*b == '+') ++b;
  auto [end, ec] = std::from_chars(b, t.data() + t.size(), value);
  // The whole text must be used up, and "inf" and "nan", which from_chars reads, are refused.
  // value may have been changed even when the result is false, as with "1.5x".
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(value);
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double def) noexcept {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

std::string FloatToStr(double v) { return FloatToStrF(v, ffGeneral, 15, 0); }

}  // namespace voxa
