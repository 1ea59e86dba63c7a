// The server's output form of binary values, one writer per type family, and arrays.
#include "dac/PgOutputForm.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "dac/PgBinary.h"
#include "dac/detail/PgWire.h"

namespace voxa {

using namespace pgwire;

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
// The Julian day number of 2000-01-01, the day from which the server counts dates; it turns day
// counts into the numbers JulianToDate takes.
constexpr std::int64_t kJulianDay2000 = 2'451'545;

[[noreturn]] void NoTextForm(Oid type) {
  throw EConvertError("Values of type " + std::to_string(type) +
                      " have no text form in this driver; cast them to text in the statement");
}

// Pads to at least two digits and never cuts: 7 gives "07", while 123 hours stay "123". Values
// must not be negative, since the sign would count as a digit.
std::string Two(std::int64_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// ".ffffff" without its trailing zeros; nothing for a whole second.
std::string Fraction(std::int64_t micros) {
  if (micros == 0) return {};
  // Takes 0 to 999999 only; more than six digits would make the padding count below wrap. 6500
  // becomes "006500" and then ".0065". The loop that strips zeros ends because a nonzero digit is
  // left.
  std::string f = std::to_string(micros);
  f.insert(0, 6 - f.size(), '0');
  while (f.back() == '0') f.pop_back();
  return "." + f;
}

// Times and timestamps as microseconds, whichever form the server sends them in.
std::int64_t Micros(Oid type, const char* data, int length, bool integerDateTimes) {
  if (integerDateTimes) return Int64(data);
  const double seconds = Float64(data);
  // The bound keeps the product below within 64 bits: 9e12 seconds are 9e18 microseconds, just
  // under the limit of about 9.22e18. NaN and infinities cannot be rounded to an integer and are
  // refused as well.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9e12) Malformed(type, length);
  return static_cast<std::int64_t>(std::llround(seconds * kMicrosPerSecond));
}

// Expects a count that is not negative. The hour is not reduced modulo 24, so a full day of
// microseconds gives "24:00:00".
std::string TimeOfDayText(std::int64_t t) {
  const std::int64_t hour = t / (3600 * kMicrosPerSecond);
  const std::int64_t minute = t / (60 * kMicrosPerSecond) % 60;
  const std::int64_t second = t / kMicrosPerSecond % 60;
  return Two(hour) + ":" + Two(minute) + ":" + Two(second) + Fraction(t % kMicrosPerSecond);
}

std::string DateText(std::int64_t days) {
  int year = 0, month = 0, day = 0;
  JulianToDate(days + kJulianDay2000, year, month, day);
  // Years are counted with a year 0 here, which the text form lacks: year 0 is written as 0001 BC
  // and year -43 as 0044 BC.
  const bool bc = year <= 0;
  std::string y = std::to_string(bc ? 1 - year : year);
  // Years are padded to four digits; longer ones keep their length, and the test keeps the
  // unsigned subtraction from wrapping.
  y.insert(0, y.size() < 4 ? 4 - y.size() : 0, '0');
  return y + "-" + Two(month) + "-" + Two(day) + (bc ? " BC" : "");
}

std::string TimestampText(std::int64_t t, const char* zone) {
  // The two extreme values stand for the infinities and must be caught before the split into days,
  // which would turn them into ordinary dates.
  if (t == std::numeric_limits<std::int64_t>::max()) return "infinity";
  if (t == std::numeric_limits<std::int64_t>::min()) return "-infinity";
  std::int64_t days = t / kMicrosPerDay;
  std::int64_t rest = t % kMicrosPerDay;
  // Division rounds toward zero, so an instant before 2000 leaves a negative rest. For t = -1 the
  // split gives day 0 and rest -1, corrected to day -1 and 86399999999, which is 1999-12-31
  // 23:59:59.999999.
  if (rest < 0) {
    rest += kMicrosPerDay;
    days -= 1;
  }
  std::string date = DateText(days);
  std::string bc;
  // DateText puts " BC" at its end, but in a timestamp it belongs after the time and the zone:
  // "0044-03-15 12:00:00+00 BC".
  if (date.size() > 3 && date.compare(date.size() - 3, 3, " BC") == 0) {
    date.resize(date.size() - 3);
    bc = " BC";
  }
  return date + " " + TimeOfDayText(rest) + zone + bc;
}

// A zone given in seconds west of UTC, written as an offset east: "+02", "-05:30".
std::string ZoneText(std::int32_t secondsWest) {
  // Widened before abs, because the most negative 32-bit value has no positive counterpart in 32
  // bits.
  const std::int64_t seconds = std::abs(static_cast<std::int64_t>(secondsWest));
  // The sign flips because the input counts west: -7200 gives "+02" and 19800 gives "-05:30".
  // Minutes and seconds appear only when they are needed.
  std::string text = (secondsWest <= 0 ? "+" : "-") + Two(seconds / 3600);
  if (seconds % 3600 != 0) text += ":" + Two(seconds / 60 % 60);
  if (seconds % 60 != 0) text += ":" + Two(seconds % 60);
  return text;
}

// The interval style "postgres": "1 year 2 mons -3 days +04:05:06.5".
std::string IntervalText(Oid type, const char* data, int length, bool integerDateTimes) {
  RequireLength(type, length, 16);
  // The layout is 8 bytes of time, 4 of days and 4 of months. The three are kept apart because a
  // month has no fixed number of days.
  const std::int64_t time = Micros(type, data, length, integerDateTimes);
  const std::int32_t days = Int32(data + 8);
  const std::int32_t months = Int32(data + 12);
  std::string text;
  // zero stays true until a part has been written; before tells whether the last written part was
  // negative, in which case a positive one after it gets an explicit "+".
  bool zero = true, before = false;
  // Skips zero parts and leaves the flags alone for them. Any value but 1 takes the plural, so -1
  // gives "-1 years".
  auto part = [&](std::int64_t value, const char* unit) {
    if (value == 0) return;
    text += std::string(zero ? "" : " ") + (before && value > 0 ? "+" : "") + std::to_string(value) + " " + unit +
            (value != 1 ? "s" : "");
    before = value < 0;
    zero = false;
  };
  // Division and remainder carry the same sign, so -14 months become "-1 years -2 mons".
  part(months / 12, "year");
  part(months % 12, "mon");
  part(days, "day");
  // The time is written when it is nonzero or when nothing else was, so an empty interval reads
  // "00:00:00". Its hours may pass 24, as they are not carried into days.
  if (zero || time != 0) {
    const std::int64_t magnitude = time < 0 ? -time : time;
    text += std::string(zero ? "" : " ") + (time < 0 ? "-" : before ? "+" : "");
    text += Two(magnitude / (3600 * kMicrosPerSecond)) + ":" + Two(magnitude / (60 * kMicrosPerSecond) % 60) + ":" +
            Two(magnitude / kMicrosPerSecond % 60) + Fraction(magnitude % kMicrosPerSecond);
  }
  return text;
}

std::string Hex(const char* data, int length, const char* separator, int group) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < length; ++i) {
    // The separator goes before every group-th byte except the first; group 0 means none. With ":"
    // and group 1, three bytes read "08:00:2b".
    if (i > 0 && group > 0 && i % group == 0) text += separator;
    const auto b = static_cast<unsigned char>(data[i]);
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string UuidText(Oid type, const char* data, int length) {
  RequireLength(type, length, 16);
  // The 16 bytes are split 4-2-2-2-6, which gives the usual 8-4-4-4-12 hex digits.
  return Hex(data, 4, "", 0) + "-" + Hex(data + 4, 2, "", 0) + "-" + Hex(data + 6, 2, "", 0) + "-" +
         Hex(data + 8, 2, "", 0) + "-" + Hex(data + 10, 6, "", 0);
}

// inet and cidr: family, bits, is-cidr flag, address length, address; an inet of a whole host
// shows no "/bits".
std::string InetText(Oid type, const char* data, int length) {
  if (length < 4) Malformed(type, length);
  const auto family = static_cast<unsigned char>(data[0]);
  const auto bits = static_cast<unsigned char>(data[1]);
  const auto size = static_cast<unsigned char>(data[3]);
  const bool v4 = family == 2;
  // The wire format numbers the families itself, 2 for IPv4 and 3 for IPv6, so they are mapped to
  // the platform's constants below. The address size must fit both the family and the value's
  // length before the address is read.
  if ((!v4 && family != 3) || size != (v4 ? 4 : 16) || length != 4 + size || bits > size * 8) Malformed(type, length);
  char text[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(v4 ? AF_INET : AF_INET6, data + 4, text, sizeof text)) Malformed(type, length);
  const bool cidr = type == 650;
  return std::string(text) + (cidr || bits != size * 8 ? "/" + std::to_string(bits) : std::string());
}

std::string BitText(Oid type, const char* data, int length) {
  if (length < 4) Malformed(type, length);
  const std::int32_t bits = Int32(data);
  // The bit count comes first, then the bits packed into whole bytes, highest bit first: 10 bits
  // need 2 bytes, so the length must be 6.
  if (bits < 0 || length != 4 + (bits + 7) / 8) Malformed(type, length);
  std::string text;
  for (std::int32_t i = 0; i < bits; ++i)
    text += (static_cast<unsigned char>(data[4 + i / 8]) >> (7 - i % 8)) & 1 ? '1' : '0';
  return text;
}

// The shortest digits that read back as the same value, written as the server writes floats:
// exponential below 1e-4 and from 1e15 (1e6 for real) on.
template <class T>
std::string FloatText(T value, int exponentLimit) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  // Without a precision to_chars gives the shortest digits for the type T itself. A real must
  // therefore arrive as float: widened to double, 0.1 would show the digits of its rounding error.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string scientific(buffer, end);
  const std::size_t e = scientific.find('e');
  // The digits are gathered without sign and point, and the point is placed anew from the
  // exponent: 12.5 arrives as "1.25e+01" and gives "125" with exponent 1.
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (scientific[i] >= '0' && scientific[i] <= '9') digits += scientific[i];
  const bool negative = scientific[0] == '-';
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string text = negative ? "-" : "";
  if (exponent < -4 || exponent >= exponentLimit) {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    // The exponent has at least two digits, as in "1e-05".
    const int magnitude = exponent < 0 ? -exponent : exponent;
    return text + (exponent < 0 ? "e-" : "e+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
  }
  // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
  if (exponent < 0) return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole = static_cast<std::size_t>(exponent + 1);
  // Too few digits for the whole part are filled up with zeros: "1" with exponent 2 gives "100".
  // Otherwise "125" with exponent 1 is split after two digits into "12.5".
  if (digits.size() <= whole) return text + digits + std::string(whole - digits.size(), '0');
  return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

// An array element as the array syntax needs it: quoted when it is empty, reads as NULL, or holds
// a brace, the delimiter, a quote, a backslash or white space.
std::string ArrayElement(const std::string& text) {
  // Or-ing 0x20 lowers the letters, so NULL is recognised in any case. Unquoted, such a text would
  // be read back as a missing element.
  bool quote = text.empty() || (text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'u' &&
                                (text[2] | 0x20) == 'l' && (text[3] | 0x20) == 'l');
  for (const char c : text)
    quote = quote || c == '{' || c == '}' || c == ',' || c == '"' || c == '\\' || c == ' ' || (c >= '\t' && c <= '\r');
  if (!quote) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string PgNumericText(Oid TypeNumber, const char* Data, int Length, char DecimalSeparator) {
  if (Length < 8) Malformed(TypeNumber, Length);
  // The header holds four 16-bit fields: digit count, weight, sign and display scale. The weight
  // is the power of 10000 of the first digit, so 12345.678 is sent as 1, 2345, 6780 with weight 1
  // and scale 3.
  const int ndigits = Int16(Data);
  const int weight = Int16(Data + 2);
  const auto sign = static_cast<std::uint16_t>(BigEndian(Data + 4, 2));
  const auto dscale = static_cast<std::uint16_t>(BigEndian(Data + 6, 2));
  if (ndigits < 0 || Length != 8 + 2 * ndigits || dscale > 0x3FFF) Malformed(TypeNumber, Length);
  // These sign values mark special numbers, which have no digits to write.
  if (sign == 0xC000) return "NaN";
  if (sign == 0xD000) return "Infinity";
  if (sign == 0xF000) return "-Infinity";
  if (sign != 0x0000 && sign != 0x4000) Malformed(TypeNumber, Length);
  std::vector<int> digits(static_cast<std::size_t>(ndigits));
  for (int i = 0; i < ndigits; ++i) {
    const int d = Int16(Data + 8 + 2 * i);
    if (d < 0 || d > 9999) Malformed(TypeNumber, Length);
    digits[static_cast<std::size_t>(i)] = d;
  }
  // Positions outside the sent digits count as zero. This supplies trailing zero groups that were
  // not sent, and the zero groups between the point and the first digit of a small fraction, where
  // the index is negative.
  auto digit = [&](int index) { return index >= 0 && index < ndigits ? digits[static_cast<std::size_t>(index)] : 0; };
  std::string text = sign == 0x4000 ? "-" : "";
  if (weight < 0) {
    text += '0';
  } else {
    // The first group is written without padding and later ones with four digits, so 1 and 45 give
    // "10045".
    text += std::to_string(digit(0));
    for (int i = 1; i <= weight; ++i) {
      const std::string group = std::to_string(digit(i));
      text.append(4 - group.size(), '0').append(group);
    }
  }
  if (dscale == 0) return text;
  text += DecimalSeparator;
  std::string fraction;
  // The fraction starts at the first group after the units. With weight -2 that is index -1, which
  // yields "0000" before the first sent digit.
  for (int i = weight + 1; static_cast<int>(fraction.size()) < dscale; ++i) {
    const std::string group = std::to_string(digit(i));
    fraction.append(4 - group.size(), '0').append(group);
  }
  // Groups come in fours, so the surplus is cut: "6780" with scale 3 becomes "678".
  fraction.resize(dscale);
  return text + fraction;
}

// Must list the same types as the switch in PgOutputText: PgArrayText relies on it to refuse an
// unsupported element type before reading elements, even in an empty array.
bool HasPgOutputText(Oid TypeNumber) noexcept {
  switch (TypeNumber) {
    case 16: case 17: case 18: case 19: case 20: case 21: case 23: case 25: case 26: case 114: case 142: case 650:
    case 700: case 701: case 705: case 774: case 829: case 869: case 1042: case 1043: case 1082: case 1083:
    case 1114: case 1184: case 1186: case 1266: case 1560: case 1562: case 1700: case 2950: case 3802:
      return true;
    default: return false;
  }
}

std::string PgOutputText(Oid TypeNumber, const char* Data, int Length, bool IntegerDateTimes) {
  // Zero length with a null pointer passes here, since an empty text is valid; types of a fixed
  // size check their length themselves.
  if (Length < 0 || (Length > 0 && !Data)) Malformed(TypeNumber, Length);
  switch (TypeNumber) {
    case 16:
      RequireLength(TypeNumber, Length, 1);
      return Data[0] ? "t" : "f";
    case 17: return "\\x" + Hex(Data, Length, "", 0);
    case 18: case 19: case 25: case 114: case 142: case 705: case 1042: case 1043:
      return std::string(Data, static_cast<std::size_t>(Length));
    case 3802:  // jsonb: a format version (1), then the text
      if (Length < 1 || Data[0] != 1) Malformed(TypeNumber, Length);
      return std::string(Data + 1, static_cast<std::size_t>(Length - 1));
    case 20: RequireLength(TypeNumber, Length, 8); return std::to_string(Int64(Data));
    case 21: RequireLength(TypeNumber, Length, 2); return std::to_string(Int16(Data));
    case 23: RequireLength(TypeNumber, Length, 4); return std::to_string(Int32(Data));
    case 26: RequireLength(TypeNumber, Length, 4); return std::to_string(BigEndian(Data, 4));
    case 700: RequireLength(TypeNumber, Length, 4); return FloatText(Float32(Data), 6);
    case 701: RequireLength(TypeNumber, Length, 8); return FloatText(Float64(Data), 15);
    case 1700: return PgNumericText(TypeNumber, Data, Length, '.');
    case 1082: {
      RequireLength(TypeNumber, Length, 4);
      const std::int32_t days = Int32(Data);
      if (days == std::numeric_limits<std::int32_t>::max()) return "infinity";
      if (days == std::numeric_limits<std::int32_t>::min()) return "-infinity";
      return DateText(days);
    }
    case 1083: {
      RequireLength(TypeNumber, Length, 8);
      const std::int64_t t = Micros(TypeNumber, Data, Length, IntegerDateTimes);
      // The upper bound is included because the server has the time 24:00:00.
      if (t < 0 || t > kMicrosPerDay) Malformed(TypeNumber, Length);
      return TimeOfDayText(t);
    }
    case 1266: {
      RequireLength(TypeNumber, Length, 12);
      // The time takes the first 8 of the 12 bytes and the zone the last 4, in seconds west of
      // UTC.
      const std::int64_t t = Micros(TypeNumber, Data, 8, IntegerDateTimes);
      if (t < 0 || t > kMicrosPerDay) Malformed(TypeNumber, Length);
      return TimeOfDayText(t) + ZoneText(Int32(Data + 8));
    }
    case 1114: case 1184: {
      RequireLength(TypeNumber, Length, 8);
      const std::int64_t t = IntegerDateTimes ? Int64(Data) : Micros(TypeNumber, Data, Length, false);
      return TimestampText(t, TypeNumber == 1184 ? "+00" : "");  // 1184: the server's UTC instant
    }
    case 1186: return IntervalText(TypeNumber, Data, Length, IntegerDateTimes);
    case 2950: return UuidText(TypeNumber, Data, Length);
    case 650: case 869: return InetText(TypeNumber, Data, Length);
    case 829: RequireLength(TypeNumber, Length, 6); return Hex(Data, Length, ":", 1);
    case 774: RequireLength(TypeNumber, Length, 8); return Hex(Data, Length, ":", 1);
    case 1560: case 1562: return BitText(TypeNumber, Data, Length);
    default: NoTextForm(TypeNumber);
  }
}

bool IsPgArrayType(Oid TypeNumber) noexcept {
  switch (TypeNumber) {
    case 143: case 199: case 651: case 775: case 1000: case 1001: case 1002: case 1003: case 1005: case 1007:
    case 1009: case 1014: case 1015: case 1016: case 1021: case 1022: case 1028: case 1040: case 1041: case 1115:
    case 1182: case 1183: case 1185: case 1187: case 1231: case 1270: case 1561: case 1563: case 2951: case 3807:
      return true;
    default: return false;
  }
}

// ndim, has-null flag, element type, (size, lower bound) per dimension, then each element as its
// length (-1 for NULL) and bytes, the last dimension varying fastest.
std::string PgArrayText(const char* Data, int Length, bool IntegerDateTimes) {
  // The method is not given the array's own type number, so errors about the array as a whole
  // carry this one.
  constexpr Oid kArray = 2277;
  if (Length < 12 || !Data) Malformed(kArray, Length);
  const std::int32_t ndim = Int32(Data);
  const auto element = static_cast<Oid>(BigEndian(Data + 8, 4));
  // At most six dimensions, each with 8 bytes after the 12-byte header; checked before the loop
  // below reads them.
  if (ndim < 0 || ndim > 6 || Length < 12 + 8 * ndim) Malformed(kArray, Length);
  if (!HasPgOutputText(element)) NoTextForm(element);
  if (ndim == 0) return "{}";
  std::vector<std::int64_t> sizes;
  std::string bounds;
  bool ownBounds = false;
  std::int64_t count = 1;
  for (int d = 0; d < ndim; ++d) {
    const std::int64_t size = Int32(Data + 12 + 8 * d);
    const std::int64_t lower = Int32(Data + 16 + 8 * d);
    // Every element takes 4 bytes at least: a count beyond the value's length cannot be true.
    if (size < 0 || (count *= size) > Length / 4) Malformed(kArray, Length);
    // One lower bound other than 1 makes the bounds of all dimensions appear: lower bound 0 with
    // two elements gives "[0:1]=".
    ownBounds = ownBounds || lower != 1;
    bounds += "[" + std::to_string(lower) + ":" + std::to_string(lower + size - 1) + "]";
    sizes.push_back(size);
  }
  std::string text = ownBounds ? bounds + "=" : "";
  int pos = 12 + 8 * ndim;
  // The braces of each dimension open and close as the running index passes its boundaries.
  std::vector<std::int64_t> index(static_cast<std::size_t>(ndim), 0);
  for (int d = 0; d < ndim; ++d) text += '{';
  for (std::int64_t n = 0; n < count; ++n) {
    if (Length - pos < 4) Malformed(kArray, Length);
    const std::int32_t size = Int32(Data + pos);
    pos += 4;
    // The length is compared with the bytes left before the element is read; -1 is the only
    // negative one allowed.
    if (size < -1 || size > Length - pos) Malformed(kArray, Length);
    text += size < 0 ? "NULL" : ArrayElement(PgOutputText(element, Data + pos, size, IntegerDateTimes));
    if (size > 0) pos += size;
    int d = ndim - 1;
    // Counts up like an odometer. In a 2 by 2 array the second element completes the inner row:
    // its index returns to 0, one "}" is written and the outer index becomes 1.
    while (d >= 0 && ++index[static_cast<std::size_t>(d)] == sizes[static_cast<std::size_t>(d)]) {
      index[static_cast<std::size_t>(d)] = 0;
      text += '}';
      --d;
    }
    // d is the dimension that moved on, so the dimensions inside it are opened again, giving "},{"
    // between rows. After the last element d is -1 and nothing follows.
    if (d >= 0) {
      text += ',';
      for (int open = d + 1; open < ndim; ++open) text += '{';
    }
  }
  // With a dimension of size 0 the loop never ran, so the braces opened above are closed here.
  if (count == 0)
    for (int d = 0; d < ndim; ++d) text += '}';
  // Bytes left over after the last element mean that header and content disagree.
  if (pos != Length) Malformed(kArray, Length);
  return text;
}

}  // namespace voxa
