// Decoding of the values that the PostgreSQL server sends in its binary result format (big-endian,
// dates counted from 2000-01-01) into the driver's text, under the process-wide formats. Every
// decoder checks the value's length against its type before it reads.
#pragma once

#include <cstdint>
#include <string>

#include "dac/PgLib.h"

namespace voxa {

/// The text of one binary value of type TypeNumber, Length bytes at Data. IntegerDateTimes tells
/// whether times are 64-bit microseconds (true) or 8-byte float seconds. A value whose length does
/// not fit its type raises EConvertError; a date or time the platform cannot hold raises
/// EConvertError, one before the first Julian day ERangeError.
std::string PgBinaryToText(Oid TypeNumber, const char* Data, int Length, bool IntegerDateTimes);

/// The Gregorian date of a Julian day; ERangeError for a negative day.
void JulianToDate(std::int64_t JulianDay, int& Year, int& Month, int& Day);

}  // namespace voxa
