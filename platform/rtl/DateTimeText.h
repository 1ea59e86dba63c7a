// Conversions between TDateTime and text under the short date and long time formats
// (Delphi's DateToStr, TimeToStr, StrToDate, StrToTime, StrToDateTime and their Try forms).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// The date by the short date format ("ddddd") and the time by the long time format ("tt").
std::string DateToStr(TDateTime dt);
std::string DateToStr(TDateTime dt, const TFormatSettings& settings);
std::string TimeToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt, const TFormatSettings& settings);

/// Reads a date of two or three numbers joined by the date separator, in the order of the short
/// date format (day-month-year for "dd/mm/yyyy"); two numbers take the current year and a
/// two-digit year falls in the century window. Blanks around the parts are allowed.
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings);
/// Reads "h[:n[:s[.z]]]" with the time separator, optionally with an AM/PM designator before or after.
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
/// Reads a date optionally followed by a time, or a time alone.
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);

/// The same, raising EConvertError "'s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(std::string_view s);
TDateTime StrToTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s);
/// The same, giving `def` when the text does not convert.
TDateTime StrToDateDef(std::string_view s, TDateTime def);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime def);

}  // namespace voxa
