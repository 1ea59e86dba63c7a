// Binary values of the PostgreSQL server written as the server itself writes them in text
// (its output form: ISO dates, "." as decimal point, t/f, uuid, interval, inet, json, ...), and
// arrays of such values in the server's array syntax. Every length is checked before it is read.
#pragma once

#include <string>

#include "dac/PgLib.h"

namespace voxa {

/// True for the type numbers whose values PgOutputText writes.
bool HasPgOutputText(Oid TypeNumber) noexcept;
/// One value in the server's output form; EConvertError for a malformed value or another type.
std::string PgOutputText(Oid TypeNumber, const char* Data, int Length, bool IntegerDateTimes);

/// True for the array types (of values PgOutputText writes) that PgArrayText reads.
bool IsPgArrayType(Oid TypeNumber) noexcept;
/// An array in the server's text form ("{1,2,NULL}", "{{a,\"b c\"}}", "[0:1]={x,y}").
std::string PgArrayText(const char* Data, int Length, bool IntegerDateTimes);

/// A numeric value (base-10000 digits) with DecimalSeparator before its fraction.
std::string PgNumericText(Oid TypeNumber, const char* Data, int Length, char DecimalSeparator);

}  // namespace voxa
