// Floating-point text forms of the Delphi run-time, built on one decimal digit record.
#include "platform/rtl/FloatFormat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace voxa {

namespace {

// value = (negative ? -1 : 1) * 0.digits * 10^exponent; digits has no leading or trailing zeros.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Digits of a double read with to_chars (locale-independent). Forty digits decide every rounding
// at up to 18 digits as the exact binary value would, so 0.125 rounds up to 0.13 but 2.675
// (2.67499.. in binary) down to 2.67, in one step.
constexpr int kExpansionDigits = 40;
// The most significant digits any form shows, as with Delphi's extended precision.
constexpr int kMaxDigits = 18;

// Digits and exponent of to_chars' scientific text "d.ddde+XX" of a positive value.
void ReadScientific(std::string_view text, Decimal& d) {
  const std::size_t e = text.find('e');
  d.digits.assign(text.data(), 1);
  if (e > 2) d.digits.append(text.data() + 2, e - 2);
  int exp10 = 0;
  std::string_view expText = text.substr(e + 1);
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  d.exponent = exp10 + 1;
  StripTrailingZeros(d);
}

// The exact binary value's digits (to kExpansionDigits), for any rounding.
Decimal ToDecimal(double v) {
  Decimal d;
  d.negative = std::signbit(v);
  v = std::fabs(v);
  if (v == 0) return d;
  char buf[kExpansionDigits + 16];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kExpansionDigits - 1);
  d.digits.reserve(kExpansionDigits);
  ReadScientific(std::string_view(buf, res.ptr - buf), d);
  return d;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// With up to this many significant digits a decimal that reads back as a double stands for its exact
// value: half a unit in the last place of a normal double is at most 2^-53 of it, under a
// quarter of half a step at the 15th digit, so rounding the exact value to that decimal's digits
// (or more, up to 15) gives exactly that decimal, far from any tie.
constexpr int kShortDigits = 15;
constexpr double kShortLimit = 1e15;

// A decimal of at most 15 digits held in place: 0.digits * 10^exponent, no trailing zeros.
struct ShortDecimal {
  char digits[24];
  int size = 0;
  int exponent = 0;
};

// The digits of a decimal of at most `keep` (<= 15) digits that reads back as `v`, when there
// is one and 1e-7 <= |v| < 1e15; false sends the caller to the exact expansion. m / 10^k is
// correctly rounded, so it equals |v| exactly when the decimal m * 10^-k reads back as |v|; and
// when such a decimal exists, |v| * 10^k lies within 0.3 of m, so rounding finds m.
bool FindShortDecimal(double v, int keep, ShortDecimal& d) {
  const double a = std::fabs(v);
  if (keep > kShortDigits || !(a >= 1e-7 && a < kShortLimit)) return false;
  for (int k = 0; k < static_cast<int>(std::size(kExactPowersOfTen)); ++k) {
    const double power = kExactPowersOfTen[k];
    const double scaled = a * power;
    if (scaled >= kShortLimit) return false;
    const auto m = static_cast<std::uint64_t>(scaled + 0.5);
    if (static_cast<double>(m) / power != a) continue;
    const int length = static_cast<int>(std::to_chars(d.digits, d.digits + sizeof d.digits, m).ptr - d.digits);
    d.size = length;
    while (d.digits[d.size - 1] == '0') --d.size;
    d.exponent = length - k;
    return d.size <= keep;
  }
  return false;
}

// Keeps the first `keep` digits (at most kMaxDigits), rounding half away from zero.
void RoundAt(Decimal& d, int keep) {
  keep = std::min(keep, kMaxDigits);
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    while (!d.digits.empty() && d.digits.back() == '9') d.digits.pop_back();
    if (d.digits.empty()) {
      d.digits = "1";
      ++d.exponent;
    } else {
      ++d.digits.back();
    }
  }
  StripTrailingZeros(d);
}

bool IsZero(const Decimal& d) { return d.digits.empty(); }

char DigitAt(const Decimal& d, int index) {
  return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[index] : '0';
}

std::string SpecialValue(double v) {
  if (std::isnan(v)) return "NAN";
  return v > 0 ? "INF" : "-INF";
}

// Writes `exp` with at least `minDigits` (0..4) digits, "+" before a positive one when asked; the end.
char* WriteExponent(char* out, int exp, int minDigits, bool plusSign) {
  if (exp < 0) *out++ = '-';
  else if (plusSign) *out++ = '+';
  char digits[12];
  char* const end = std::to_chars(digits, digits + sizeof digits, exp < 0 ? -exp : exp).ptr;
  out = std::fill_n(out, std::max(0, minDigits - static_cast<int>(end - digits)), '0');
  return std::copy(digits, end, out);
}

void AppendExponent(std::string& out, int exp, int minDigits, bool plusSign) {
  char text[20];
  out.append(text, WriteExponent(text, exp, minDigits, plusSign));
}

// Appends the integer and fraction digits of `d` with `decimals` decimals and an optional
// thousands separator; runs of digits go in one piece.
void AppendFixed(std::string& out, const Decimal& d, int decimals, char thousands, char decimal) {
  const int size = static_cast<int>(d.digits.size());
  // The first `count` digits from `from` on, zeros where `d` has none.
  auto appendDigits = [&](int from, int count) {
    const int available = std::clamp(size - from, 0, count);
    if (available > 0) out.append(d.digits, static_cast<std::size_t>(from), static_cast<std::size_t>(available));
    out.append(static_cast<std::size_t>(count - available), '0');
  };
  if (d.exponent <= 0 || IsZero(d)) {
    out += '0';
  } else if (!thousands) {
    appendDigits(0, d.exponent);
  } else {
    for (int place = d.exponent; place >= 1; --place) {
      out += DigitAt(d, d.exponent - place);
      if (place > 1 && (place - 1) % 3 == 0) out += thousands;
    }
  }
  if (decimals > 0) {
    out += decimal;
    if (IsZero(d)) {
      out.append(static_cast<std::size_t>(decimals), '0');
    } else if (d.exponent < 0) {
      const int zeros = std::min(decimals, -d.exponent);
      out.append(static_cast<std::size_t>(zeros), '0');
      appendDigits(0, decimals - zeros);
    } else {
      appendDigits(d.exponent, decimals);
    }
  }
}

// The general form of the rounded, non-zero 0.digits * 10^exponent (`digits` without trailing zeros).
std::string GeneralForm(bool negative, std::string_view digits, int exponent, int precision, int expDigits,
                        const TFormatSettings& fs) {
  // The longest form: a sign, 18 digits, a separator, 3 zeros after it or an exponent of 4 digits.
  char text[48];
  char* out = text;
  if (negative) *out++ = '-';
  const auto size = static_cast<int>(digits.size());
  const char* first = digits.data();
  if (exponent > precision || exponent < -3) {
    *out++ = first[0];
    if (size > 1) {
      *out++ = fs.DecimalSeparator;
      out = std::copy(first + 1, first + size, out);
    }
    *out++ = 'E';
    out = WriteExponent(out, exponent - 1, expDigits, false);
  } else if (exponent <= 0) {
    *out++ = '0';
    *out++ = fs.DecimalSeparator;
    out = std::fill_n(out, -exponent, '0');
    out = std::copy(first, first + size, out);
  } else {
    const int whole = std::min(size, exponent);
    out = std::copy(first, first + whole, out);
    out = std::fill_n(out, exponent - whole, '0');
    if (size > exponent) {
      *out++ = fs.DecimalSeparator;
      out = std::copy(first + exponent, first + size, out);
    }
  }
  return std::string(text, out);
}

std::string GeneralText(Decimal d, int precision, int expDigits, const TFormatSettings& fs) {
  RoundAt(d, precision);
  if (IsZero(d)) return "0";
  return GeneralForm(d.negative, d.digits, d.exponent, precision, expDigits, fs);
}

std::string ExponentText(Decimal d, int precision, int expDigits, const TFormatSettings& fs) {
  RoundAt(d, precision);
  std::string out = d.negative && !IsZero(d) ? "-" : "";
  out += IsZero(d) ? '0' : d.digits[0];
  if (precision > 1) {
    out += fs.DecimalSeparator;
    for (int i = 1; i < precision; ++i) out += IsZero(d) ? '0' : DigitAt(d, i);
  }
  out += 'E';
  AppendExponent(out, IsZero(d) ? 0 : d.exponent - 1, expDigits, true);
  return out;
}

std::string CurrencyText(const std::string& amount, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return amount + c;
      case 2: return c + ' ' + amount;
      case 3: return amount + ' ' + c;
      default: return c + amount;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return '-' + c + amount;
    case 2: return c + '-' + amount;
    case 3: return c + amount + '-';
    case 4: return '(' + amount + c + ')';
    case 5: return '-' + amount + c;
    case 6: return amount + '-' + c;
    case 7: return amount + c + '-';
    case 8: return '-' + amount + ' ' + c;
    case 9: return '-' + c + ' ' + amount;
    case 10: return amount + ' ' + c + '-';
    case 11: return c + ' ' + amount + '-';
    case 12: return c + ' ' + '-' + amount;
    case 13: return amount + '-' + ' ' + c;
    case 14: return '(' + c + ' ' + amount + ')';
    case 15: return '(' + amount + ' ' + c + ')';
    default: return '(' + c + amount + ')';
  }
}

// ---- picture formats ----

struct Picture {
  std::string_view text;
  int digitCount = 0;
  int decimalIndex = -1;
  int firstDigit = INT_MAX;  // placeholder index of the first "0"
  int lastDigit = -1;        // placeholder index of the last "0"
  bool thousands = false;
  bool scientific = false;
};

bool IsExponentMark(std::string_view s, std::size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

Picture ScanPicture(std::string_view text) {
  Picture p;
  p.text = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = text.find(c, i + 1);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '0' || c == '#') {
      if (c == '0') {
        p.firstDigit = std::min(p.firstDigit, p.digitCount);
        p.lastDigit = p.digitCount;
      }
      ++p.digitCount;
    } else if (c == '.') {
      if (p.decimalIndex < 0) p.decimalIndex = p.digitCount;
    } else if (c == ',') {
      p.thousands = true;
    } else if (IsExponentMark(text, i) && !p.scientific) {
      p.scientific = true;
      for (i += 2; i < text.size() && text[i] == '0';) ++i;
      --i;
    }
  }
  if (p.decimalIndex < 0) p.decimalIndex = p.digitCount;
  return p;
}

// Rounds `d` as the picture shows it; false when a fixed picture cannot show it (too large).
bool RoundForPicture(Decimal& d, const Picture& p) {
  if (p.scientific) {
    RoundAt(d, std::max(1, p.digitCount));
    if (IsZero(d)) d.digits = "0", d.exponent = p.decimalIndex;
    return true;
  }
  RoundAt(d, d.exponent + (p.digitCount - p.decimalIndex));
  return d.exponent < 18;
}

std::string ApplyPicture(const Picture& p, const Decimal& d, bool withSign, const TFormatSettings& fs) {
  std::string out = withSign ? "-" : "";
  const std::string_view f = p.text;
  const int valueExp = p.scientific ? p.decimalIndex : d.exponent;
  const int size = static_cast<int>(d.digits.size());
  const char thousands = p.thousands ? fs.ThousandSeparator : 0;
  int placeholder = 0;
  bool decimalWritten = false;
  bool exponentWritten = false;
  auto putInteger = [&](int place, char digit) {
    out += digit;
    if (thousands && place > 1 && (place - 1) % 3 == 0) out += thousands;
  };
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = f.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? f.size() : end;
      out.append(f.substr(i + 1, stop - i - 1));
      i = stop;
    } else if (c == '0' || c == '#') {
      if (placeholder == 0 && size > 0)
        for (int place = valueExp; place > p.decimalIndex; --place) putInteger(place, DigitAt(d, valueExp - place));
      if (placeholder < p.decimalIndex) {
        const int place = p.decimalIndex - placeholder;
        if (size > 0 && place <= valueExp) putInteger(place, DigitAt(d, valueExp - place));
        else if (placeholder >= p.firstDigit) putInteger(place, '0');
      } else {
        const int index = valueExp + placeholder - p.decimalIndex;
        char digit = 0;
        if (size > 0 && index < size) digit = DigitAt(d, index);
        else if (placeholder <= p.lastDigit) digit = '0';
        if (digit) {
          if (!decimalWritten && fs.DecimalSeparator) out += fs.DecimalSeparator;
          decimalWritten = true;
          out += digit;
        }
      }
      ++placeholder;
    } else if (c == '.' || c == ',') {
      continue;
    } else if (IsExponentMark(f, i) && p.scientific && !exponentWritten) {
      exponentWritten = true;
      out += c;
      const bool plus = f[i + 1] == '+';
      int minDigits = 0;
      for (i += 2; i < f.size() && f[i] == '0'; ++i) ++minDigits;
      --i;
      AppendExponent(out, IsZero(d) || d.digits == "0" ? 0 : d.exponent - p.decimalIndex, std::min(minDigits, 4), plus);
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = format.find(c, i + 1);
      i = end == std::string_view::npos ? format.size() : end;
    } else if (c == ';' && sections.size() < 2) {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(std::min(start, format.size())));
  return sections;
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialValue(value);
  precision = std::clamp(precision, 1, 18);
  if (format == ffGeneral) {
    ShortDecimal shortForm;
    if (FindShortDecimal(value, precision, shortForm))
      return GeneralForm(std::signbit(value), std::string_view(shortForm.digits, static_cast<std::size_t>(shortForm.size)),
                         shortForm.exponent, precision, std::clamp(digits, 0, 4), fs);
  }
  Decimal d = ToDecimal(value);
  switch (format) {
    case ffGeneral: return GeneralText(d, precision, std::clamp(digits, 0, 4), fs);
    case ffExponent: return ExponentText(d, precision, std::clamp(digits, 0, 4), fs);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      if (d.exponent > precision) return GeneralText(d, precision, 0, fs);
      RoundAt(d, d.exponent + digits);
      const char thousands = format == ffFixed ? 0 : fs.ThousandSeparator;
      std::string amount;
      AppendFixed(amount, d, digits, thousands, fs.DecimalSeparator);
      const bool negative = d.negative && !IsZero(d);
      if (format == ffCurrency) return CurrencyText(amount, negative, fs);
      return negative ? "-" + amount : amount;
    }
  }
  return GeneralText(d, precision, 0, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialValue(value);
  const std::vector<std::string_view> sections = SplitSections(format);
  const Decimal exact = ToDecimal(value);
  const bool negative = exact.negative && !IsZero(exact);
  std::size_t index = negative && sections.size() > 1 && !sections[1].empty() ? 1 : 0;
  if (sections[index].empty()) return FloatToStrF(value, ffGeneral, 15, 0, fs);
  Picture picture = ScanPicture(sections[index]);
  Decimal d = exact;
  if (!RoundForPicture(d, picture)) return FloatToStrF(value, ffGeneral, 15, 0, fs);
  bool zero = IsZero(d) || (picture.scientific && d.digits == "0");
  if (zero && sections.size() > 2 && !sections[2].empty()) {
    Decimal z;
    picture = ScanPicture(sections[2]);
    RoundForPicture(z, picture);
    return ApplyPicture(picture, z, false, fs);
  }
  if (zero && index == 1) {
    // A negative value that shows as zero is no negative amount: the positive section shows it.
    index = 0;
    picture = ScanPicture(sections[0]);
    d = exact;
    if (!RoundForPicture(d, picture)) return FloatToStrF(value, ffGeneral, 15, 0, fs);
    zero = IsZero(d) || (picture.scientific && d.digits == "0");
  }
  return ApplyPicture(picture, d, index == 0 && negative && !zero, fs);
}

std::string FormatFloat(std::string_view format, double value) { return FormatFloat(format, value, FormatSettings()); }

std::string detail::GeneralTextFromExactValue(double value, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(value)) return SpecialValue(value);
  return GeneralText(ToDecimal(value), std::clamp(precision, 1, 18), std::clamp(digits, 0, 4), fs);
}

}  // namespace voxa
