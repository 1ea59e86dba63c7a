// Calendar arithmetic of TDateTime.
#include "platform/rtl/DateTime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/Exception.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

namespace {
// Converts between TDateTime values and calendar fields with whole-day arithmetic. Encoding checks
// the ranges and counts days from 0001-01-01; decoding goes through ToTimeStamp, so DecodeDate,
// DecodeTime and DayOfWeek agree on the day. A negative value holds its time of day as a
// magnitude, so a date and a time are joined by ComposeDateTime and not by plain addition. The
// clock and Unix seconds pass through the C library's local time.
constexpr int kDateDelta = 693594;  // days from 0001-01-01 to 1899-12-30
constexpr double kMsPerDay = 86400000.0;
}  // namespace

bool IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) noexcept {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // The month is checked first because it indexes the table; the bool adds 1 for February of a
  // leap year.
  return days[month - 1] + (month == 2 && IsLeapYear(year));
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  int days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  const int y = year - 1;
  // Days of the full years before, leap days included, plus the day of this year. For 1899-12-30
  // that is 693230 + 364 = 693594, which gives 0.
  result = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + days - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) noexcept {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // 06:00 is 21600000 ms, hence 0.25; the largest accepted time stays below 1.
  result = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / kMsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

namespace {

// Delphi's time stamp: whole milliseconds rounded once, the day truncated toward zero and the
// time of day taken from the magnitude, so that -1.25 is 1899-12-29 06:00 and date and time
// always agree (23:59:59.9999 rounds into the next day in both).
struct TimeStamp {
  long long date;  // days since 1899-12-30
  long long time;  // milliseconds of the day
};

TimeStamp ToTimeStamp(TDateTime dt) noexcept {
  constexpr double kLimit = 1e15;  // far beyond any valid date; keeps the conversion defined
  if (!(dt > -kLimit && dt < kLimit)) return {0, 0};
  const long long ms = std::llround(dt * kMsPerDay);
  const long long perDay = static_cast<long long>(kMsPerDay);
  // Integer division truncates toward zero: for -1.25, ms is -108000000, the day -1 and the rest
  // 21600000 ms.
  return {ms / perDay, (ms < 0 ? -ms : ms) % perDay};
}

}  // namespace

void DecodeDate(TDateTime dt, int& year, int& month, int& day) noexcept {
  // Civil-from-days (proleptic Gregorian) on days since 1970-01-01.
  long long z = ToTimeStamp(dt).date - 25569 + 719468;
  // An era is 400 years or 146097 days. Subtracting 146096 first makes the division round down for
  // negative z.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, which leaves the year within the era, 0..399.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years here start on 1 March, so the leap day comes last and the month lengths follow one
  // formula. For the value 0, doy is 304 and mp is 9, which gives day 304 - 275 + 1 = 30 and month
  // 12.
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) noexcept {
  long long ms = ToTimeStamp(dt).time;
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

int DayOfWeek(TDateTime dt) noexcept {
  // 1899-12-30 was a Saturday.
  const long long d = ToTimeStamp(dt).date;
  // The second "+ 7" keeps the remainder from going negative for early dates. Day 0 gives 7
  // (Saturday), day -1 gives 6.
  return static_cast<int>(((d + 6) % 7 + 7) % 7) + 1;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept {
  // Date -1 with time 0.25 gives -1.25, which decodes to 06:00 on 1899-12-29.
  return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

TDateTime IncMonth(TDateTime dt, int months) {
  int year, month, day;
  DecodeDate(dt, year, month, day);
  // Counts months from year 0 so that a move can cross years. 2023-01-31 plus one month is 24277:
  // year 2023, month 2, and the day is cut to 28.
  const long long total = static_cast<long long>(year) * 12 + (month - 1) + months;
  year = static_cast<int>(total / 12);
  month = static_cast<int>(total % 12) + 1;
  day = std::min(day, DaysInMonth(year, month));
  const TDateTime time = std::fabs(dt - std::trunc(dt));
  // A target year outside 1..9999 raises EConvertError here.
  return ComposeDateTime(EncodeDate(year, month, day), time);
}

TDateTime Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm;
  localtime_r(&ts.tv_sec, &tm);
  // Date and time come from one clock reading, so they cannot straddle midnight. A leap second
  // (60) is cut to 59, which EncodeTime accepts.
  return ComposeDateTime(EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                                    static_cast<int>(ts.tv_nsec / 1000000)));
}

TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() {
  const TDateTime n = Now();
  return n - std::trunc(n);
}

TDateTime UnixToDateTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm;
  // localtime_r returns null when the year does not fit in tm.
  if (!localtime_r(&t, &tm)) throw EConvertError("Invalid argument to date encode");
  return ComposeDateTime(EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0));
}

std::int64_t DateTimeToUnix(TDateTime dt) {
  int y, m, d, h, n, s, ms;
  DecodeDate(dt, y, m, d);
  DecodeTime(dt, h, n, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = n;
  tm.tm_sec = s;
  // -1 leaves it to mktime to find out whether daylight saving time applies.
  tm.tm_isdst = -1;
  // The milliseconds in ms are dropped.
  return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

}  // namespace voxa
