// Reading dates and times with a format: the system view, the run-time's scanners under the
// view's rules, and the Far-East day name. Positions are 0-based byte offsets into UTF-8 text.
#include "foundation/DateReading.h"

#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Does S at Pos start with Word, ASCII letter case ignored?
bool StartsWithText(std::string_view s, std::size_t pos, std::string_view word) {
  return pos <= s.size() && s.size() - pos >= word.size() && SameText(s.substr(pos, word.size()), word);
}

// Only the blank (character 32) counts.
void SkipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
}

// Far-East systems write a day name after the date: move to where the time begins.
void SkipDayName(std::string_view s, std::size_t& pos, const TDateReadingSystem& sys) {
  if (!sys.ShortTimeFormat.empty() && IsDigit(sys.ShortTimeFormat[0])) {
    while (pos < s.size() && !IsDigit(s[pos])) ++pos;
    return;
  }
  do {
    while (pos < s.size() && s[pos] != ' ') ++pos;
    SkipBlanks(s, pos);
  } while (pos < s.size() && !StartsWithText(s, pos, sys.TimeAMString) && !StartsWithText(s, pos, sys.TimePMString));
}

TDateScanRules RulesOf(const TDateReadingSystem& sys, std::string_view format, std::string_view dateSep,
                       std::string_view timeSep) {
  TDateScanRules rules;
  rules.Order = DateOrderOfFormat(format);
  rules.DateSeparator = std::string(dateSep);
  rules.TimeSeparator = std::string(timeSep);
  rules.DecimalSeparator = std::string(1, sys.DecimalSeparator);
  rules.TimeAMString = sys.TimeAMString;
  rules.TimePMString = sys.TimePMString;
  rules.ThisYear = sys.ThisYear;
  rules.CenturyWindow = YearWindow;
  return rules;
}

}  // namespace

TDateReadingSystem SystemDateReading() {
  const TFormatSettings& fs = FormatSettings();
  TDateReadingSystem sys;
  sys.TimeAMString = fs.TimeAMString;
  sys.TimePMString = fs.TimePMString;
  sys.DecimalSeparator = fs.DecimalSeparator;
  sys.ShortDateFormat = fs.ShortDateFormat;
  sys.ShortTimeFormat = fs.ShortTimeFormat;
  sys.ThisYear = ThisYear();
  return sys;
}

int ThisYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(Date(), year, month, day);
  return year;
}

bool ReadDatePart(std::string_view S, std::string_view Format, std::size_t& Pos, std::string_view DateSep,
                  TDateTime& Date, const TDateReadingSystem& System) {
  if (!ScanDate(S, Pos, RulesOf(System, Format, DateSep, {}), Date)) return false;
  SkipBlanks(S, Pos);
  if (System.FarEast && System.ShortDateFormat.find("ddd") != std::string::npos) SkipDayName(S, Pos, System);
  return true;
}

bool ReadTimePart(std::string_view S, std::size_t& Pos, TDateTime& Time, std::string_view TimeSep,
                  const TDateReadingSystem& System) {
  if (!ScanTime(S, Pos, RulesOf(System, {}, {}, TimeSep), Time)) return false;
  SkipBlanks(S, Pos);
  return true;
}

TDateTime StrToDateTimeByFormat(std::string_view S, std::string_view Format, std::string_view DateSep,
                                std::string_view TimeSep, TDateTime Default, const TDateReadingSystem& System) {
  std::size_t pos = 0;
  TDateTime date = 0, time = 0;
  const bool dateOK = ReadDatePart(S, Format, pos, DateSep, date, System);
  if (!dateOK) pos = 0;
  bool timeOK = ReadTimePart(S, pos, time, TimeSep, System);
  // A date that failed its checks ("13/5/2024" in month-day-year) is not an hour followed by
  // ignored text: a time read from the start must not run on into the date separator.
  if (!dateOK && timeOK) timeOK = !ScanSeparator(S, pos, DateSep);
  if (dateOK && timeOK) return ComposeDateTime(date, time);
  if (dateOK) return date;
  if (timeOK) return time;
  return Default;
}

TDateTime StrToDateTimeByFormat(std::string_view S, std::string_view Format, std::string_view DateSep,
                                std::string_view TimeSep, TDateTime Default) {
  return StrToDateTimeByFormat(S, Format, DateSep, TimeSep, Default, SystemDateReading());
}

}  // namespace voxa
