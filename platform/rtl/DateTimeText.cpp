// Reading and writing dates and times as text: the date and time scanners (after Delphi's
// ScanDate and ScanTime), the conversions built on them, and the ISO 8601 forms.
#include "platform/rtl/DateTimeText.h"

#include <cstdio>

#include "platform/Exception.h"
#include "platform/Utf8.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Only the blank (character 32) counts.
void SkipBlanks(std::string_view s, std::size_t& pos) noexcept {
  while (pos < s.size() && s[pos] == ' ') ++pos;
}

// Blanks, then up to four digits' worth (stops once the number reaches 1000, as Delphi does);
// `length` is the digit count.
bool ScanNumber(std::string_view s, std::size_t& pos, int& n, int& length) noexcept {
  // Blanks are skipped even when no digit follows, so a failed call can still move pos. The other
  // scanners do the same, and they look for the next part from there.
  SkipBlanks(s, pos);
  const std::size_t start = pos;
  n = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && n < 1000) n = n * 10 + (s[pos++] - '0');
  // Leading zeros count as digits although they leave n at 0: "0099" gives n = 99 with a length of
  // 4. ScanDate uses this to tell a short year from one written in full.
  length = static_cast<int>(pos - start);
  return length > 0;
}

// Blanks, then `word` with ASCII letter case ignored; an empty word never matches.
bool ScanWord(std::string_view s, std::size_t& pos, std::string_view word) noexcept {
  SkipBlanks(s, pos);
  // The length test comes first so that substr yields exactly word.size() bytes to compare.
  // Nothing checks what follows the word, so "AM" also matches at the start of a longer word.
  if (word.empty() || s.size() - pos < word.size() || !SameText(s.substr(pos, word.size()), word)) return false;
  pos += word.size();
  return true;
}

// The base hour of an AM (0) or PM (12) designator at Pos, or -1.
int ScanDesignator(std::string_view s, std::size_t& pos, const TDateScanRules& rules) noexcept {
  // The designators from the settings are tried before the fixed English ones. A failed ScanWord
  // moves pos past blanks only, so the attempts can follow one another on the same position.
  if (ScanWord(s, pos, rules.TimeAMString) || ScanWord(s, pos, "AM")) return 0;
  if (ScanWord(s, pos, rules.TimePMString) || ScanWord(s, pos, "PM")) return 12;
  return -1;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

bool AtEnd(std::string_view s, std::size_t& pos) noexcept {
  SkipBlanks(s, pos);
  return pos >= s.size();
}

// The rules of the settings' short date format and separators.
TDateScanRules RulesOf(const TFormatSettings& fs) {
  TDateScanRules rules;
  rules.Order = DateOrderOfFormat(fs.ShortDateFormat);
  // A separator of character 0 becomes an empty string, which ScanSeparator never matches. Without
  // a date separator ScanDate therefore always fails, while ScanTime without a time separator can
  // still read a lone hour.
  rules.DateSeparator = fs.DateSeparator ? std::string(1, fs.DateSeparator) : std::string();
  rules.TimeSeparator = fs.TimeSeparator ? std::string(1, fs.TimeSeparator) : std::string();
  rules.DecimalSeparator = fs.DecimalSeparator ? std::string(1, fs.DecimalSeparator) : std::string();
  rules.TimeAMString = fs.TimeAMString;
  rules.TimePMString = fs.TimePMString;
  rules.CenturyWindow = fs.TwoDigitYearCenturyWindow;
  return rules;
}

// Exactly `digits` decimal digits at Pos.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t digits, int& value) {
  // pos moves only when the full count of digits was read, but value may already hold part of the
  // number after a failure.
  if (pos + digits > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += digits;
  return true;
}

[[noreturn]] void Invalid(std::string_view s, const char* what) {
  throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

}  // namespace

TDateOrder DateOrderOfFormat(std::string_view Format) noexcept {
  for (const char c : Format) {
    switch (UpCase(c)) {
      case 'D': return TDateOrder::doDMY;
      case 'M': return TDateOrder::doMDY;
      case 'Y':
      case 'E': return TDateOrder::doYMD;
      default: break;
    }
  }
  return TDateOrder::doMDY;
}

// Pos must not lie beyond the end of S, or substr throws. When the separator is absent Pos still
// moves past the blanks.
bool ScanSeparator(std::string_view S, std::size_t& Pos, std::string_view Separator) {
  SkipBlanks(S, Pos);
  const std::string sep = Utf8Left(Separator, 1);
  if (sep.empty() || S.substr(Pos, sep.size()) != sep) return false;
  Pos += sep.size();
  return true;
}

bool ScanDate(std::string_view S, std::size_t& Pos, const TDateScanRules& Rules, TDateTime& Date) {
  int n1, n2, n3, l1, l2, l3 = 0;
  if (!(ScanNumber(S, Pos, n1, l1) && ScanSeparator(S, Pos, Rules.DateSeparator) && ScanNumber(S, Pos, n2, l2)))
    return false;
  // A lambda, so that the clock is read only when the text has a short year or no year at all.
  auto thisYear = [&] { return Rules.ThisYear != 0 ? Rules.ThisYear : CurrentYear(); };
  int y, m, d;
  if (ScanSeparator(S, Pos, Rules.DateSeparator)) {
    if (!ScanNumber(S, Pos, n3, l3)) return false;
    int yearLength;
    switch (Rules.Order) {
      case TDateOrder::doMDY: y = n3, m = n1, d = n2, yearLength = l3; break;
      case TDateOrder::doDMY: y = n3, m = n2, d = n1, yearLength = l3; break;
      default: y = n1, m = n2, d = n3, yearLength = l1; break;
    }
    // Both tests are needed: "0099" stays the year 99 because it was written with four digits,
    // while "99" is placed in a century.
    if (y <= 99 && yearLength <= 2) {
      // With ThisYear 2024 and a window of 50 the base is 1974 and its century 1900. A year 80
      // becomes 1980; 30 becomes 1930, which is below the base, and so 2030. With a window of 0
      // the base is 2024 and 30 becomes 2030 directly.
      const int base = thisYear() - Rules.CenturyWindow;
      y += base / 100 * 100;
      if (Rules.CenturyWindow > 0 && y < base) y += 100;
    }
  } else {
    // With two numbers only day-month-year puts the day first; the year-first order reads them as
    // month and day, like month-day-year.
    y = thisYear();
    if (Rules.Order == TDateOrder::doDMY) d = n1, m = n2;
    else m = n1, d = n2;
  }
  ScanSeparator(S, Pos, Rules.DateSeparator);  // a trailing separator is allowed
  return TryEncodeDate(y, m, d, Date);
}

bool ScanTime(std::string_view S, std::size_t& Pos, const TDateScanRules& Rules, TDateTime& Time) {
  int base = ScanDesignator(S, Pos, Rules);
  int hour, min = 0, sec = 0, msec = 0, length;
  if (!ScanNumber(S, Pos, hour, length)) return false;
  if (ScanSeparator(S, Pos, Rules.TimeSeparator)) {
    if (!ScanNumber(S, Pos, min, length)) return false;
    if (ScanSeparator(S, Pos, Rules.TimeSeparator)) {
      if (!ScanNumber(S, Pos, sec, length)) return false;
      // These digits are a plain count of milliseconds: ".5" is 5 ms here, whereas
      // TryIsoToDateTime reads it as a fraction, 500 ms.
      if (ScanSeparator(S, Pos, Rules.DecimalSeparator) && !ScanNumber(S, Pos, msec, length)) return false;
    }
  }
  // A second designator is looked for only if none came before the hour. In "AM 5 PM" the "PM"
  // stays unread, and the AtEnd test of the callers then rejects the text.
  if (base < 0) base = ScanDesignator(S, Pos, Rules);
  if (base >= 0) {
    // A designator implies the 12-hour clock, so only hours 1 to 12 pass. Turning 12 into 0 before
    // adding the base makes 12 AM hour 0, 12 PM hour 12 and 1 PM hour 13.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base;
  }
  return TryEncodeTime(hour, min, sec, msec, Time);
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("ddddd", dt, fs); }
std::string DateToStr(TDateTime dt) { return DateToStr(dt, FormatSettings()); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("tt", dt, fs); }
std::string TimeToStr(TDateTime dt) { return TimeToStr(dt, FormatSettings()); }

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  std::size_t pos = 0;
  TDateTime date;
  // The scan goes into a local, so value keeps its old content on failure. AtEnd allows trailing
  // blanks but no other text.
  if (!ScanDate(s, pos, RulesOf(fs), date) || !AtEnd(s, pos)) return false;
  value = date;
  return true;
}
bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  std::size_t pos = 0;
  TDateTime time;
  if (!ScanTime(s, pos, RulesOf(fs), time) || !AtEnd(s, pos)) return false;
  value = time;
  return true;
}
bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  const TDateScanRules rules = RulesOf(fs);
  std::size_t pos = 0;
  TDateTime date, time = 0;
  // time stays 0 when the text ends after the date, which gives midnight.
  if (ScanDate(s, pos, rules, date) && (AtEnd(s, pos) || (ScanTime(s, pos, rules, time) && AtEnd(s, pos)))) {
    value = ComposeDateTime(date, time);
    return true;
  }
  // Starts again from the beginning of s, whatever the date attempt consumed: in "5:30" ScanDate
  // reads the 5 before it misses the date separator.
  return TryStrToTime(s, value, fs);
}
bool TryStrToDateTime(std::string_view s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }

TDateTime StrToDate(std::string_view s) {
  TDateTime v;
  if (!TryStrToDate(s, v)) Invalid(s, "date");
  return v;
}

TDateTime StrToTime(std::string_view s) {
  TDateTime v;
  if (!TryStrToTime(s, v)) Invalid(s, "time");
  return v;
}

TDateTime StrToDateTime(std::string_view s) {
  TDateTime v;
  if (!TryStrToDateTime(s, v)) Invalid(s, "date and time");
  return v;
}

TDateTime StrToDateDef(std::string_view s, TDateTime def) {
  TDateTime v;
  return TryStrToDate(s, v) ? v : def;
}

TDateTime StrToDateTimeDef(std::string_view s, TDateTime def) {
  TDateTime v;
  return TryStrToDateTime(s, v) ? v : def;
}

std::string DateTimeToIso(TDateTime value, TIsoForm form) {
  int y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  char buf[40];
  const bool shortest = form == TIsoForm::Shortest;
  if (shortest && h == 0 && n == 0 && s == 0 && ms == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  else if (!shortest || ms == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
  return buf;
}

bool TryIsoToDateTime(std::string_view text, TDateTime& value) noexcept {
  std::size_t pos = 0;
  int y, m, d;
  // Each bounds test must precede its text[pos++], as the short-circuit order keeps the read
  // inside the text. The widths are fixed, so "2024-1-5" is rejected.
  if (!ReadDigits(text, pos, 4, y) || pos >= text.size() || text[pos++] != '-' || !ReadDigits(text, pos, 2, m) ||
      pos >= text.size() || text[pos++] != '-' || !ReadDigits(text, pos, 2, d))
    return false;
  TDateTime date;
  if (!TryEncodeDate(y, m, d, date)) return false;
  int h = 0, n = 0, s = 0, ms = 0;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    ++pos;
    if (!ReadDigits(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':' || !ReadDigits(text, pos, 2, n))
      return false;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadDigits(text, pos, 2, s)) return false;
      if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // The weight runs 100, 10, 1 and then 0, so ".5" gives 500 and ".1234" gives 123: digits
        // past the third are read but add nothing, and ms cannot exceed 999.
        int scale = 100;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          ms += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start) return false;
      }
    }
    // Anything left over, such as a zone suffix "Z", makes the whole text invalid.
    if (pos != text.size()) return false;
  }
  TDateTime time;
  if (!TryEncodeTime(h, n, s, ms, time)) return false;
  // Delphi's composition: before 1899-12-30 the time of day counts away from zero.
  value = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace voxa
