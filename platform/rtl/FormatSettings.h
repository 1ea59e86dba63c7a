// TFormatSettings: the process-wide number and date formats, passed explicitly to
// conversions in place of the C locale.
#pragma once

#include <array>
#include <string>

namespace voxa {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd, d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string CurrencyString = "$";
  /// Place of the currency string: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  int CurrencyFormat = 0;
  /// Form of negative amounts, 0 "($1)" .. 15 "(1 $)" as in Delphi.
  int NegCurrFormat = 0;
  int CurrencyDecimals = 2;
  /// Two-digit years read as within this many years before the current year and after it.
  int TwoDigitYearCenturyWindow = 50;
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

/// The one process-wide instance (Delphi's global format variables).
TFormatSettings& FormatSettings();

}  // namespace voxa
