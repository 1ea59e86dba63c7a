// Binary value decoders of the PostgreSQL driver, one per type family.
#include "dac/PgBinary.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Exception.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kJulianDay2000 = 2'451'545;

[[noreturn]] void Malformed(Oid type, int length) {
  throw EConvertError("Invalid binary value of type " + std::to_string(type) + " (" + std::to_string(length) +
                      " bytes)");
}

void RequireLength(Oid type, int length, int expected) {
  if (length != expected) Malformed(type, length);
}

std::uint64_t BigEndian(const char* data, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(data[i]);
  return v;
}

std::int16_t Int16(const char* data) { return static_cast<std::int16_t>(BigEndian(data, 2)); }
std::int32_t Int32(const char* data) { return static_cast<std::int32_t>(BigEndian(data, 4)); }
std::int64_t Int64(const char* data) { return static_cast<std::int64_t>(BigEndian(data, 8)); }

double Float64(const char* data) {
  const std::uint64_t bits = BigEndian(data, 8);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// A single shows the digits that identify it, not those of its widened double (3.14, not
// 3.14000010490417).
std::string SingleText(const char* data) {
  const auto bits = static_cast<std::uint32_t>(BigEndian(data, 4));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  if (!std::isfinite(f)) return FloatToStr(f);
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
  double shortest = 0;
  std::from_chars(buffer, end, shortest);
  return FloatToStr(shortest);
}

// The bytes up to the first zero byte, within the value.
std::string RawText(const char* data, int length) {
  const void* zero = std::memchr(data, 0, static_cast<std::size_t>(length));
  const auto n = zero ? static_cast<const char*>(zero) - data : length;
  return std::string(data, static_cast<std::size_t>(n));
}

// numeric: ndigits, weight, sign, dscale, then ndigits base-10000 digits, the first of weight
// "weight" (the integer part ends after digit index weight).
std::string NumericText(Oid type, const char* data, int length) {
  if (length < 8) Malformed(type, length);
  const int ndigits = Int16(data);
  const int weight = Int16(data + 2);
  const auto sign = static_cast<std::uint16_t>(BigEndian(data + 4, 2));
  const auto dscale = static_cast<std::uint16_t>(BigEndian(data + 6, 2));
  if (ndigits < 0 || length != 8 + 2 * ndigits || dscale > 0x3FFF) Malformed(type, length);
  if (sign == 0xC000) return "NaN";
  if (sign == 0xD000) return "Infinity";
  if (sign == 0xF000) return "-Infinity";
  if (sign != 0x0000 && sign != 0x4000) Malformed(type, length);
  std::vector<int> digits(static_cast<std::size_t>(ndigits));
  for (int i = 0; i < ndigits; ++i) {
    digits[static_cast<std::size_t>(i)] = Int16(data + 8 + 2 * i);
    if (digits[static_cast<std::size_t>(i)] < 0 || digits[static_cast<std::size_t>(i)] > 9999) Malformed(type, length);
  }
  auto digit = [&](int index) { return index >= 0 && index < ndigits ? digits[static_cast<std::size_t>(index)] : 0; };
  std::string text = sign == 0x4000 ? "-" : "";
  if (weight < 0) {
    text += '0';
  } else {
    text += std::to_string(digit(0));
    for (int i = 1; i <= weight; ++i) {
      const std::string group = std::to_string(digit(i));
      text.append(4 - group.size(), '0').append(group);
    }
  }
  if (dscale == 0) return text;
  text += FormatSettings().DecimalSeparator;
  std::string fraction;
  for (int i = weight + 1; static_cast<int>(fraction.size()) < dscale; ++i) {
    const std::string group = std::to_string(digit(i));
    fraction.append(4 - group.size(), '0').append(group);
  }
  fraction.resize(dscale);
  return text + fraction;
}

// A time or timestamp as a signed count of whole units since its origin (microseconds, or
// seconds truncated from the float form).
std::int64_t TimeCount(Oid type, const char* data, int length, bool integerDateTimes) {
  if (integerDateTimes) return Int64(data);
  const double seconds = std::trunc(Float64(data));
  // Beyond this the value is no date the platform holds; it must not reach an integer conversion.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) Malformed(type, length);
  return static_cast<std::int64_t>(seconds);
}

TDateTime TimeOfDay(std::int64_t rest, bool integerDateTimes) {
  const std::int64_t unit = integerDateTimes ? 1'000'000 : 1;
  const std::int64_t hour = rest / (3600 * unit);
  const std::int64_t minute = rest % (3600 * unit) / (60 * unit);
  const std::int64_t second = rest % (60 * unit) / unit;
  if (hour < 0 || hour > 23 || minute < 0 || second < 0)
    throw EConvertError("Invalid argument to time encode");
  return EncodeTime(static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second), 0);
}

TDateTime DateOfDays(std::int64_t days) {
  int year = 0, month = 0, day = 0;
  JulianToDate(days + kJulianDay2000, year, month, day);
  return EncodeDate(year, month, day);
}

std::string TimestampText(std::int64_t t, bool integerDateTimes) {
  const std::int64_t perDay = integerDateTimes ? kMicrosPerDay : kSecondsPerDay;
  std::int64_t days = t / perDay;
  std::int64_t rest = t - days * perDay;
  if (rest < 0) {
    rest += perDay;
    days -= 1;
  }
  const std::string date = DateToStr(DateOfDays(days));
  if (rest < (integerDateTimes ? 1'000'000 : 1)) return date;
  return date + " " + TimeToStr(TimeOfDay(rest, integerDateTimes));
}

}  // namespace

void JulianToDate(std::int64_t JulianDay, int& Year, int& Month, int& Day) {
  if (JulianDay < 0) throw ERangeError("Range check error");
  std::int64_t j = JulianDay + 32044;
  std::int64_t q = j / 146097;
  const std::int64_t e = (j % 146097) * 4 + 3;
  j = j + 60 + q * 3 + e / 146097;
  q = j / 1461;
  j = j % 1461;
  const std::int64_t y = j * 4 / 1461;
  j = ((y != 0) ? (j + 305) % 365 : (j + 306) % 366) + 123;
  const std::int64_t m = j * 2141 / 65536;
  Year = static_cast<int>(y + q * 4 - 4800);
  Day = static_cast<int>(j - 7834 * m / 256);
  Month = static_cast<int>((m + 10) % 12 + 1);
}

std::string PgBinaryToText(Oid TypeNumber, const char* Data, int Length, bool IntegerDateTimes) {
  if (Length < 0 || (Length > 0 && !Data)) Malformed(TypeNumber, Length);
  switch (TypeNumber) {
    case 16:  // boolean
      RequireLength(TypeNumber, Length, 1);
      return Data[0] ? "1" : "0";
    case 17:  // bytea: every byte, zero bytes included
      return std::string(Data, static_cast<std::size_t>(Length));
    case 20:
      RequireLength(TypeNumber, Length, 8);
      return std::to_string(Int64(Data));
    case 21:
      RequireLength(TypeNumber, Length, 2);
      return std::to_string(Int16(Data));
    case 23:
      RequireLength(TypeNumber, Length, 4);
      return std::to_string(Int32(Data));
    case 26:  // oid
      RequireLength(TypeNumber, Length, 4);
      return std::to_string(static_cast<std::uint32_t>(BigEndian(Data, 4)));
    case 790:  // money: 8 bytes since server 8.3, 4 bytes before; the amount in the smallest unit
      if (Length == 4) return std::to_string(Int32(Data));
      RequireLength(TypeNumber, Length, 8);
      return std::to_string(Int64(Data));
    case 700:
      RequireLength(TypeNumber, Length, 4);
      return SingleText(Data);
    case 701:
      RequireLength(TypeNumber, Length, 8);
      return FloatToStr(Float64(Data));
    case 1700:
      return NumericText(TypeNumber, Data, Length);
    case 25:
    case 1043:
      return std::string(Data, static_cast<std::size_t>(Length));
    case 1082:
      RequireLength(TypeNumber, Length, 4);
      return DateToStr(DateOfDays(Int32(Data)));
    case 1083:
    case 1266:  // the zone that follows the time of 1266 is not shown
      RequireLength(TypeNumber, Length, TypeNumber == 1083 ? 8 : 12);
      return TimeToStr(TimeOfDay(TimeCount(TypeNumber, Data, Length, IntegerDateTimes), IntegerDateTimes));
    case 1114:
    case 1184:  // 1184 is the server's UTC instant, shown without conversion
      RequireLength(TypeNumber, Length, 8);
      return TimestampText(TimeCount(TypeNumber, Data, Length, IntegerDateTimes), IntegerDateTimes);
    default:
      return RawText(Data, Length);
  }
}

}  // namespace voxa
