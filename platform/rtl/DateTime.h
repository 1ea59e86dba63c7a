// TDateTime: days since 1899-12-30 as a double, local time; the fraction is the time of day.
#pragma once

#include <cstdint>
#include <string>

namespace voxa {

using TDateTime = double;

/// Date from year, month, day; EConvertError "Invalid argument to date encode" when out of range.
TDateTime EncodeDate(int year, int month, int day);
/// Time of day from its parts; EConvertError "Invalid argument to time encode" when out of range.
TDateTime EncodeTime(int hour, int min, int sec, int msec);
/// The same, false when out of range (`result` then unchanged).
bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept;
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) noexcept;
/// Date and time parts; the whole days (toward zero) are the date, the fraction's magnitude the time.
void DecodeDate(TDateTime dt, int& year, int& month, int& day) noexcept;
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) noexcept;
/// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dt) noexcept;
/// A date plus a time of day; before 1899-12-30 the time is subtracted (the fraction is the time).
TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept;
/// Gregorian leap years, and the days of `month` (0 for a month outside 1..12).
bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;

/// `dt` moved by `months` (negative moves back); the day is cut to the target month's length, the time kept.
TDateTime IncMonth(TDateTime dt, int months = 1);

/// The current local date and time, the date alone and the time alone.
TDateTime Now();
TDateTime Date();
TDateTime Time();

/// Conversions between TDateTime (local time) and Unix seconds.
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime dt);

/// Short date format, then the long time format when there is a time part.
std::string DateTimeToStr(TDateTime dt);

}  // namespace voxa
