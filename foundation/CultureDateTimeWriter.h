// The culture-aware date-time format language: the format is read left to right, one run of
// equal characters at a time, like the run-time's FormatDateTime, but the named formats and the
// month and day names come from a culture source, and only the outermost format expands named
// formats. Separators and AM/PM designators are the system's.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

/// The four named formats a format can expand.
enum class CultureFormatKind { ShortDate, LongDate, ShortTime, LongTime };

/// Where a format takes its named formats and names from; asked only for what the format uses.
class CultureSource {
 public:
  virtual ~CultureSource() = default;
  /// The named format; empty writes nothing.
  virtual std::string NamedFormat(CultureFormatKind kind) = 0;
  /// The name of month 1..12.
  virtual std::string MonthName(int month, bool longName) = 0;
  /// The name of day of the week 1..7 (1 = Sunday).
  virtual std::string DayName(int day, bool longName) = 0;
};

/// `dt` written by `format` (empty: "C"); EConvertError for a value outside the years 1..9999.
std::string WriteCultureDateTime(std::string_view format, TDateTime dt, CultureSource& source,
                                 const TFormatSettings& system);

}  // namespace voxa
