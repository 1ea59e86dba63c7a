// Decoding of the values that the PostgreSQL server sends in its binary result format (big-endian,
// dates counted from 2000-01-01) into the driver's text: numbers, dates and times under the
// process-wide formats, the other known types (uuid, json, interval, inet, arrays, ...) in the
// server's own output form. Every decoder checks the value's length against its type before it reads.
#pragma once

#include <cstdint>
#include <string>

#include "dac/PgLib.h"

namespace voxa {

/// The text of one binary value of type TypeNumber, Length bytes at Data. IntegerDateTimes tells
/// whether times are 64-bit microseconds (true) or 8-byte float seconds. A value whose length does
/// not fit its type, or of a type without a decoder, raises EConvertError; a date or time the
/// platform cannot hold raises EConvertError, one before the first Julian day ERangeError.
std::string PgBinaryToText(Oid TypeNumber, const char* Data, int Length, bool IntegerDateTimes);

/// The Gregorian date of a Julian day; ERangeError for a negative day.
void JulianToDate(std::int64_t JulianDay, int& Year, int& Month, int& Day);

}  // namespace voxa
