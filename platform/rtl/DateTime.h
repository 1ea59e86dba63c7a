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
bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept;
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) noexcept;
void DecodeDate(TDateTime dt, int& year, int& month, int& day) noexcept;
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) noexcept;
/// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dt) noexcept;
bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;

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
