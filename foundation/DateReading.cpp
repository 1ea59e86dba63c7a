// Reading dates and times with a format: small scanners over the text (blanks, numbers,
// separators, words) and the date and time readers built from them. Positions are 0-based
// byte offsets into UTF-8 text; every delimiter the readers look for is matched as whole bytes.
#include "foundation/DateReading.h"

#include <cstdint>

#include "platform/Utf8.h"

namespace voxa {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Does S at Pos start with Word, ASCII letter case ignored?
bool StartsWithText(std::string_view s, std::size_t pos, std::string_view word) {
  if (pos > s.size() || s.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (AsciiLower(s[pos + i]) != AsciiLower(word[i])) return false;
  return true;
}

// Only the blank (character 32) counts.
void SkipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
}

// Digits while the value is below 1000, so at most 9999; false when no digit follows the blanks.
bool ReadNumber(std::string_view s, std::size_t& pos, unsigned& n, int& digits) {
  SkipBlanks(s, pos);
  n = 0;
  digits = 0;
  while (pos < s.size() && IsDigit(s[pos]) && n < 1000) {
    n = n * 10 + static_cast<unsigned>(s[pos] - '0');
    ++digits;
    ++pos;
  }
  return digits > 0;
}

// The separator is one character: the first code point of `ch`; an empty one never matches.
bool ReadSeparator(std::string_view s, std::size_t& pos, std::string_view ch) {
  SkipBlanks(s, pos);
  const std::string sep = Utf8Left(ch, 1);
  if (sep.empty() || s.substr(pos, sep.size()) != sep) return false;
  pos += sep.size();
  return true;
}

bool MatchText(std::string_view s, std::size_t& pos, std::string_view word) {
  if (word.empty()) return false;
  SkipBlanks(s, pos);
  if (!StartsWithText(s, pos, word)) return false;
  pos += word.size();
  return true;
}

void SkipToDigit(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && !IsDigit(s[pos])) ++pos;
}

// Far-East systems write a day name after the date: move to where the time begins.
void SkipDayName(std::string_view s, std::size_t& pos, const TDateReadingSystem& sys) {
  if (!sys.ShortTimeFormat.empty() && IsDigit(sys.ShortTimeFormat[0])) {
    SkipToDigit(s, pos);
    return;
  }
  do {
    while (pos < s.size() && s[pos] != ' ') ++pos;
    SkipBlanks(s, pos);
  } while (pos < s.size() && !StartsWithText(s, pos, sys.TimeAMString) && !StartsWithText(s, pos, sys.TimePMString));
}

// The base hour of an AM (0) or PM (12) designator at Pos, or -1.
int ReadDesignator(std::string_view s, std::size_t& pos, const TDateReadingSystem& sys) {
  if (MatchText(s, pos, sys.TimeAMString) || MatchText(s, pos, "AM")) return 0;
  if (MatchText(s, pos, sys.TimePMString) || MatchText(s, pos, "PM")) return 12;
  return -1;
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

TDateOrder DateOrderOfFormat(std::string_view Format) {
  for (char c : Format) {
    switch (AsciiLower(c)) {
      case 'd':
        return TDateOrder::doDMY;
      case 'e':
      case 'y':
        return TDateOrder::doYMD;
      case 'm':
        return TDateOrder::doMDY;
      default:
        break;
    }
  }
  return TDateOrder::doMDY;
}

bool YearIsLeap(unsigned Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

bool MakeDate(unsigned Year, unsigned Month, unsigned Day, TDateTime& Date) {
  static constexpr unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
  const unsigned length = Month == 2 && YearIsLeap(Year) ? 29 : kLengths[Month - 1];
  if (Day > length) return false;
  return TryEncodeDate(static_cast<int>(Year), static_cast<int>(Month), static_cast<int>(Day), Date);
}

bool MakeTime(unsigned Hour, unsigned Min, unsigned Sec, unsigned MSec, TDateTime& Time) {
  if (Hour > 23 || Min > 59 || Sec > 59 || MSec > 999) return false;
  const std::uint32_t ms = Hour * 3600000u + Min * 60000u + Sec * 1000u + MSec;
  Time = static_cast<double>(ms) / 86400000.0;
  return true;
}

int ThisYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(Date(), year, month, day);
  return year;
}

bool ReadDatePart(std::string_view S, std::string_view Format, std::size_t& Pos, std::string_view DateSep,
                  TDateTime& Date, const TDateReadingSystem& System) {
  const TDateOrder order = DateOrderOfFormat(Format);
  unsigned n1 = 0, n2 = 0, n3 = 0;
  int l1 = 0, l2 = 0, l3 = 0;
  if (!ReadNumber(S, Pos, n1, l1) || !ReadSeparator(S, Pos, DateSep) || !ReadNumber(S, Pos, n2, l2)) return false;

  unsigned y = 0, m = 0, d = 0;
  if (ReadSeparator(S, Pos, DateSep)) {
    if (!ReadNumber(S, Pos, n3, l3)) return false;
    int yearDigits = l3;
    switch (order) {
      case TDateOrder::doMDY:
        m = n1, d = n2, y = n3;
        break;
      case TDateOrder::doDMY:
        d = n1, m = n2, y = n3;
        break;
      case TDateOrder::doYMD:
        y = n1, m = n2, d = n3, yearDigits = l1;
        break;
    }
    if (yearDigits <= 2) {
      const int base = System.ThisYear - YearWindow;
      int year = static_cast<int>(y) + (base / 100) * 100;
      if (year < base) year += 100;
      y = static_cast<unsigned>(year);
    }
  } else {
    y = static_cast<unsigned>(System.ThisYear);
    if (order == TDateOrder::doDMY)
      d = n1, m = n2;
    else
      m = n1, d = n2;
  }

  ReadSeparator(S, Pos, DateSep);  // a trailing separator is allowed
  SkipBlanks(S, Pos);
  if (System.FarEast && System.ShortDateFormat.find("ddd") != std::string::npos) SkipDayName(S, Pos, System);
  return MakeDate(y, m, d, Date);
}

bool ReadTimePart(std::string_view S, std::size_t& Pos, TDateTime& Time, std::string_view TimeSep,
                  const TDateReadingSystem& System) {
  int baseHour = ReadDesignator(S, Pos, System);
  if (baseHour >= 0) SkipBlanks(S, Pos);

  unsigned hour = 0, min = 0, sec = 0, msec = 0;
  int digits = 0;
  if (!ReadNumber(S, Pos, hour, digits)) return false;
  if (ReadSeparator(S, Pos, TimeSep)) {
    if (!ReadNumber(S, Pos, min, digits)) return false;
    if (ReadSeparator(S, Pos, TimeSep)) {
      if (!ReadNumber(S, Pos, sec, digits)) return false;
      if (ReadSeparator(S, Pos, std::string_view(&System.DecimalSeparator, 1)) && !ReadNumber(S, Pos, msec, digits))
        return false;
    }
  }

  if (baseHour < 0) baseHour = ReadDesignator(S, Pos, System);
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += static_cast<unsigned>(baseHour);
  }
  SkipBlanks(S, Pos);
  return MakeTime(hour, min, sec, msec, Time);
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
  if (!dateOK && timeOK) timeOK = !ReadSeparator(S, pos, DateSep);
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
