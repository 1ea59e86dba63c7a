// Typed parameter values read from their text, shared by the drivers: a value that does not
// convert raises EConvertError naming the parameter (its value masked when the name is a
// secret's), so that no driver sends a made-up 0 or 1899-12-30 in its place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace voxa {

/// What a portable type name asks a parameter's text to be.
enum class TParamKind { Text, Integer, Int64, Float, Money, Date };

/// The kind of a portable type name (letter case ignored): "INTEGER", "INT64", "FLOAT", "MONEY",
/// "DATE"; every other name, the empty one included, is text.
TParamKind ParamKindOf(std::string_view TypeName);

/// An optional sign, digits with at most one decimal point, and an optional exponent.
bool IsWellFormedNumber(std::string_view Text) noexcept;

/// A 32-bit integer (decimal, or "$"/"0x" hexadecimal).
std::int32_t ParamAsInteger(std::string_view Name, std::string_view Value);
/// A 64-bit integer.
std::int64_t ParamAsInt64(std::string_view Name, std::string_view Value);
/// A number in the process's number format.
double ParamAsFloat(std::string_view Name, std::string_view Value);
/// A number written with "." or "," as its decimal point, as the text a server reads ("-12.5", "1e3").
std::string ParamAsNumberText(std::string_view Name, std::string_view Value);
/// A date and time in the process's format, or written "yyyy-mm-dd[ hh:nn[:ss]]".
TDateTime ParamAsDateTime(std::string_view Name, std::string_view Value);

}  // namespace voxa
