// Binary value decoders of the PostgreSQL driver, one per type family.
#include "dac/PgBinary.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "dac/PgOutputForm.h"
#include "dac/detail/PgWire.h"
#include "platform/Exception.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

using namespace pgwire;

namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kJulianDay2000 = 2'451'545;

// A single shows the digits that identify it, not those of its widened double (3.14, not
// 3.14000010490417).
std::string SingleText(const char* data) {
  const float f = Float32(data);
  if (!std::isfinite(f)) return FloatToStr(f);
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
  double shortest = 0;
  std::from_chars(buffer, end, shortest);
  return FloatToStr(shortest);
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
      return PgNumericText(TypeNumber, Data, Length, FormatSettings().DecimalSeparator);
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
      // Types without a form of the process's own (uuid, json, interval, inet, ...) and arrays
      // read as the server writes them; any other type raises rather than show its raw bytes.
      if (IsPgArrayType(TypeNumber)) return PgArrayText(Data, Length, IntegerDateTimes);
      return PgOutputText(TypeNumber, Data, Length, IntegerDateTimes);
  }
}

}  // namespace voxa
