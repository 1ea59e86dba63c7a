// Delphi's FormatDateTime: one writer of the date-time format language, over the process-wide
// TFormatSettings, given settings, or a TDateTimeNames source of named formats and names (the
// cultures use one that looks them up in their documents).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// The four named formats a format can expand.
enum class TDateTimeFormatKind { ShortDate, LongDate, ShortTime, LongTime };

/// Where a format takes its named formats and its month and day names; asked only for what the
/// format uses, so a source may look them up on demand.
class TDateTimeNames {
 public:
  virtual ~TDateTimeNames() = default;
  /// The named format; empty writes nothing.
  virtual std::string NamedFormat(TDateTimeFormatKind kind) = 0;
  /// The name of month 1..12.
  virtual std::string MonthName(int month, bool longName) = 0;
  /// The name of day of the week 1..7 (1 = Sunday).
  virtual std::string DayName(int day, bool longName) = 0;
};

/// Formats `dt` by Delphi's format specifiers ("c", "d", "dd", "ddd", "dddd", "ddddd", "dddddd", "m",
/// "mm", "mmm", "mmmm", "yy", "yyyy", "h", "hh", "n", "nn", "s", "ss", "z", "zzz", "t", "tt", "am/pm",
/// "a/p", "ampm", "aaa", "aaaa", "/", ":", quoted literals); other characters are copied. An empty
/// format means "c". Named formats expand in the given format only: one met inside an expansion
/// writes nothing. Each format read (the given one or an expansion) keeps its own last letter and
/// 12-hour clock. A value outside the years 1..9999 raises EConvertError.
std::string FormatDateTime(std::string_view format, TDateTime dt);
/// The same with explicit settings (separators, named formats, month and day names).
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings);
/// The same with named formats and names from `names`; separators and AM/PM designators from `settings`.
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings,
                           TDateTimeNames& names);

}  // namespace voxa
