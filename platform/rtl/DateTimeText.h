// Conversions between TDateTime and text under the short date and long time formats
// (Delphi's DateToStr, TimeToStr, StrToDate, StrToTime, StrToDateTime and their Try forms), the
// date and time scanners they are built on, and the ISO 8601 forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// The order in which a date writes its numbers.
enum class TDateOrder { doMDY, doDMY, doYMD };
/// The order decided by the first "d", "e", "y" or "m" of Format (any case); month-day-year without one.
TDateOrder DateOrderOfFormat(std::string_view Format) noexcept;

/// What the date and time scanners read by: the order of the numbers, the separators (the first
/// character of each counts; an empty one never matches), the AM and PM designators (besides
/// "AM" and "PM"), and where years written with one or two digits fall.
struct TDateScanRules {
  TDateOrder Order = TDateOrder::doMDY;
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string DecimalSeparator = ".";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  /// The year short years are placed around; 0 means the current local year.
  int ThisYear = 0;
  /// Short years fall within this many years before ThisYear and after it (0: ThisYear's century).
  int CenturyWindow = 50;
};

/// The scanners under the readers below: each skips blanks (character 32 only) before what it
/// reads and moves Pos (a byte offset into UTF-8 text) past it. ScanDate reads two or three
/// numbers joined by the date separator (two take ThisYear) and a trailing separator; ScanTime
/// reads "h[:n[:s[.z]]]" with a designator before or after it; ScanSeparator the separator.
bool ScanDate(std::string_view S, std::size_t& Pos, const TDateScanRules& Rules, TDateTime& Date);
bool ScanTime(std::string_view S, std::size_t& Pos, const TDateScanRules& Rules, TDateTime& Time);
bool ScanSeparator(std::string_view S, std::size_t& Pos, std::string_view Separator);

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

/// How much of a date and time an ISO 8601 text shows.
enum class TIsoForm {
  Seconds,  ///< "yyyy-mm-dd hh:nn:ss" (milliseconds dropped)
  Shortest  ///< "yyyy-mm-dd" at midnight, else with the time, and ".zzz" when it has milliseconds
};
/// The ISO 8601 text of a date and time (a blank between the two), whatever the settings say.
std::string DateTimeToIso(TDateTime value, TIsoForm form = TIsoForm::Seconds);
/// Reads "yyyy-mm-dd", optionally followed by " " or "T" and "hh:nn", ":ss", ".fraction".
bool TryIsoToDateTime(std::string_view text, TDateTime& value) noexcept;

}  // namespace voxa
