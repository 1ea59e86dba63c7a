// Delphi's floating-point text conversions: FloatToStrF (general, exponent, fixed, number and
// currency forms) and FormatFloat (picture formats "0", "#", ".", ",", "E+", "E-", ";" sections).
// Rounding is half away from zero, on the exact binary value, to at most 18 significant digits.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// The forms of FloatToStrF.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

/// `value` in `format` with `precision` significant digits (1..18) and `digits` (decimals for
/// fixed, number and currency; minimum exponent digits 0..4 for general and exponent).
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
/// The same with explicit separators and currency settings.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings);

/// `value` by a picture format; an empty format gives the general form of FloatToStr.
std::string FormatFloat(std::string_view format, double value);
/// The same with explicit separators.
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);

namespace detail {
/// The general form of FloatToStrF worked out from the exact binary value only, never from the
/// short decimal that reads back as the value, which FloatToStrF takes when it has few enough
/// digits (tests compare the two).
std::string GeneralTextFromExactValue(double value, int precision, int digits, const TFormatSettings& settings);
}  // namespace detail

}  // namespace voxa
