// Reading dates and times written in a reader's culture: the order of day, month and year comes
// from a short date format, the separators are given, and text that is neither a date nor a time
// gives a default. The run-time's date and time scanners do the reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// Years written with one or two digits fall in the 100 years from this many years before the current one.
inline constexpr int YearWindow = 50;

/// What the readers take from the system: AM/PM designators, decimal separator, short date and
/// time formats, and whether the system locale is a Far-East one (never on this platform).
struct TDateReadingSystem {
  std::string TimeAMString;
  std::string TimePMString;
  char DecimalSeparator = '.';
  std::string ShortDateFormat;
  std::string ShortTimeFormat;
  bool FarEast = false;
  /// The year the one- and two-digit years are placed around.
  int ThisYear = 0;
};

/// The system view from the process-wide format settings and the current local year.
TDateReadingSystem SystemDateReading();

/// S read as a date, a time, or a date followed by a time; Default when it is neither.
/// Format gives only the order of the numbers; DateSep and TimeSep are one character each.
TDateTime StrToDateTimeByFormat(std::string_view S, std::string_view Format, std::string_view DateSep,
                                std::string_view TimeSep, TDateTime Default);
/// The same against an explicit system view.
TDateTime StrToDateTimeByFormat(std::string_view S, std::string_view Format, std::string_view DateSep,
                                std::string_view TimeSep, TDateTime Default, const TDateReadingSystem& System);

/// The year of the current local date.
int ThisYear();

/// Reads a date of two or three numbers at Pos (0-based, advanced past it and a trailing separator).
bool ReadDatePart(std::string_view S, std::string_view Format, std::size_t& Pos, std::string_view DateSep,
                  TDateTime& Date, const TDateReadingSystem& System);
/// Reads a time "h[:n[:s[.z]]]" at Pos, with an AM/PM designator before or after it.
bool ReadTimePart(std::string_view S, std::size_t& Pos, TDateTime& Time, std::string_view TimeSep,
                  const TDateReadingSystem& System);

}  // namespace voxa
