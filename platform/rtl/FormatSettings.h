// TFormatSettings: the process-wide number and date formats, passed explicitly to
// conversions in place of the C locale.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace voxa {

/// The English day and month names: the settings' defaults, and the names that Internet dates
/// (mail and HTTP headers) carry whatever the settings say. Days start with Sunday.
inline constexpr std::array<const char*, 12> EnglishShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::array<const char*, 12> EnglishLongMonthNames{
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
    "December"};
inline constexpr std::array<const char*, 7> EnglishShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr std::array<const char*, 7> EnglishLongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                                "Thursday", "Friday", "Saturday"};

/// A list of names as the settings keep them.
template <std::size_t N>
std::array<std::string, N> NameList(const std::array<const char*, N>& names) {
  std::array<std::string, N> list;
  for (std::size_t i = 0; i < N; ++i) list[i] = names[i];
  return list;
}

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
  std::array<std::string, 12> ShortMonthNames = NameList(EnglishShortMonthNames);
  std::array<std::string, 12> LongMonthNames = NameList(EnglishLongMonthNames);
  std::array<std::string, 7> ShortDayNames = NameList(EnglishShortDayNames);
  std::array<std::string, 7> LongDayNames = NameList(EnglishLongDayNames);
};

/// The one process-wide instance (Delphi's global format variables).
TFormatSettings& FormatSettings();

}  // namespace voxa
