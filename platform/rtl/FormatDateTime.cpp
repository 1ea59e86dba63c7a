// Delphi's FormatDateTime: reads the format left to right, one run of equal characters at a time.
// Each format read (the given one, or a named format it expands) keeps its own last letter and
// 12-hour clock; the decoded date and time are shared.
#include "platform/rtl/FormatDateTime.h"

#include <charconv>
#include <cmath>

#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Values outside (kMinDateTime, kMaxDateTime) decode outside the years 1..9999.
constexpr double kMaxDateTime = 2958466.0;
// Both bounds are themselves refused. Delphi counts days from 1899-12-30, so 2958466 is the first
// day of year 10000. Day -693593 is the first of year 1, and its times run on towards -693594.
constexpr double kMinDateTime = -693594.0;

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// pos must not exceed s.size(), or the unsigned subtraction wraps round.
bool StartsWithNoCase(std::string_view s, std::size_t pos, std::string_view what) {
  return s.size() - pos >= what.size() && SameText(s.substr(pos, what.size()), what);
}

bool TwelveHourMarkerAt(std::string_view f, std::size_t pos) {
  return StartsWithNoCase(f, pos, "AM/PM") || StartsWithNoCase(f, pos, "A/P") || StartsWithNoCase(f, pos, "AMPM");
}

// After an hour run: the first "a" or "h" ahead, outside quoted text, decides the clock.
bool TwelveHourAhead(std::string_view f, std::size_t pos) {
  // Holds the quote character that opened the text, so the other kind inside it is plain text. An
  // unclosed quote hides the rest of the format.
  char quote = 0;
  for (; pos < f.size(); ++pos) {
    const char c = f[pos];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    // The scan stops at the next hour run, which makes its own scan when it is reached.
    if (c == '\'' || c == '"') quote = c;
    else if (c == 'h' || c == 'H') return false;
    else if (c == 'a' || c == 'A') return TwelveHourMarkerAt(f, pos);
  }
  return false;
}

// The named formats and names of a TFormatSettings, by reference: the default source, which
// copies nothing.
struct SettingsNames {
  const TFormatSettings& settings;

  const std::string& NamedFormat(TDateTimeFormatKind kind) const {
    switch (kind) {
      case TDateTimeFormatKind::ShortDate: return settings.ShortDateFormat;
      case TDateTimeFormatKind::LongDate: return settings.LongDateFormat;
      case TDateTimeFormatKind::ShortTime: return settings.ShortTimeFormat;
      case TDateTimeFormatKind::LongTime: return settings.LongTimeFormat;
    }
    // Reached only for a value outside the enumeration.
    return settings.ShortDateFormat;
  }
  const std::string& MonthName(int month, bool longName) const {
    // Months count from 1 and the array from 0; there is no range check, so month must be 1..12.
    return (longName ? settings.LongMonthNames : settings.ShortMonthNames)[month - 1];
  }
  const std::string& DayName(int day, bool longName) const {
    return (longName ? settings.LongDayNames : settings.ShortDayNames)[day - 1];
  }
};

// `Names` is a TDateTimeNames source or the settings' own names.
template <class Names>
class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime dt, const TFormatSettings& settings, Names& names)
      : dt_(dt), settings_(settings), names_(names) {}

  // Good for one call per writer, since the collected text is moved out at the end.
  std::string Run(std::string_view format) {
    Append(format.empty() ? std::string_view("C") : format, true);
    return std::move(out_);
  }

 private:
  // The state of one format being read.
  struct Reading {
    std::string_view f;
    // True only for the given format. It ends the recursion: a ShortDateFormat that itself
    // contains "ddddd" would otherwise expand for ever.
    bool outermost;
    std::size_t p = 0;
    char lastLetter = ' ';
    // Once set, it holds for the rest of this reading, so later hours follow the 12-hour clock
    // too.
    bool twelveHour = false;
  };

  void DecodeDateOnce() {
    // Decoding waits until a specifier needs it and happens once, so a format with only time parts
    // never decodes the date.
    if (haveDate_) return;
    DecodeDate(dt_, year_, month_, day_);
    haveDate_ = true;
  }

  void DecodeTimeOnce() {
    if (haveTime_) return;
    DecodeTime(dt_, hour_, min_, sec_, msec_);
    haveTime_ = true;
  }

  // digits is a minimum, not a limit: 5 with 2 digits gives "05", but 123 with 2 stays "123".
  void Number(int value, int digits) {
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    const auto length = static_cast<int>(end - buf);
    if (length < digits) out_.append(static_cast<std::size_t>(digits - length), '0');
    out_.append(buf, end);
  }

  // Named formats met inside an expansion write nothing; their source is not even asked.
  void Expand(const Reading& r, TDateTimeFormatKind kind) {
    // A name source may return a temporary string; it lives until Append returns, so the view into
    // it holds. Append reads it with a fresh Reading but writes to the same out_.
    if (r.outermost) Append(names_.NamedFormat(kind), false);
  }

  void Append(std::string_view f, bool outermost) {
    Reading r{f, outermost};
    while (r.p < f.size()) {
      const char starter = f[r.p++];
      char token = UpCase(starter);
      if (IsUpperLetter(token)) {
        // An "m" run right after an hour means minutes. In "hh:mm dd/mm" the first "mm" follows H
        // and the second follows D, so it is the month. Separators and quoted text leave
        // lastLetter alone.
        if (token == 'M' && r.lastLetter == 'H') token = 'N';
        r.lastLetter = token;
      }
      if (token == '\'' || token == '"') {
        // Only the same quote character closes the text; with none left, the rest of the format is
        // copied as it stands.
        const std::size_t end = f.find(starter, r.p);
        const std::size_t stop = end == std::string_view::npos ? f.size() : end;
        out_.append(f.substr(r.p, stop - r.p));
        r.p = stop == f.size() ? stop : stop + 1;
        continue;
      }
      // Handled before runs are counted, because the markers mix different letters.
      if (token == 'A') {
        AmPm(r);
        continue;
      }
      int count = 1;
      // A run needs the same case, so "dD" is two runs. Other characters come one at a time, and
      // "//" writes two separators.
      if (IsUpperLetter(token))
        while (r.p < f.size() && f[r.p] == starter) ++r.p, ++count;
      Token(r, token, starter, count);
    }
  }

  void Token(Reading& r, char token, char starter, int count) {
    switch (token) {
      case 'Y':
        DecodeDateOnce();
        // Number never cuts, so the century is removed first: 2005 gives "05". Three letters
        // already give the four-digit year.
        if (count <= 2) Number(year_ % 100, 2);
        else Number(year_, 4);
        return;
      case 'M':
        DecodeDateOnce();
        if (count <= 2) Number(month_, count);
        else out_ += names_.MonthName(month_, count > 3);
        return;
      case 'D':
        DecodeDateOnce();
        // One or two letters give the number, three the short name, four the long name, five the
        // short date and six or more the long date.
        if (count <= 2) Number(day_, count);
        else if (count <= 4) out_ += names_.DayName(DayOfWeek(dt_), count == 4);
        else Expand(r, count == 5 ? TDateTimeFormatKind::ShortDate : TDateTimeFormatKind::LongDate);
        return;
      // These letters are consumed and write nothing.
      case 'E':
      case 'G':
        return;
      case 'H': {
        DecodeTimeOnce();
        // The scan starts after this run, so that the hour can be written before its marker is
        // reached.
        if (TwelveHourAhead(r.f, r.p)) r.twelveHour = true;
        int h = hour_;
        // Hour 0 becomes 12, 12 stays and 13 becomes 1.
        if (r.twelveHour) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
        Number(h, count > 2 ? 2 : count);
        return;
      }
      case 'N':
        DecodeTimeOnce();
        Number(min_, count > 2 ? 2 : count);
        return;
      case 'S':
        DecodeTimeOnce();
        Number(sec_, count > 2 ? 2 : count);
        return;
      case 'T':
        Expand(r, count == 1 ? TDateTimeFormatKind::ShortTime : TDateTimeFormatKind::LongTime);
        return;
      case 'Z':
        DecodeTimeOnce();
        // 7 milliseconds give "7" for "z" and "007" for "zzz".
        Number(msec_, count > 3 ? 3 : count);
        return;
      case 'C':
        // Inside an expansion not even the blank between date and time is written.
        if (!r.outermost) return;
        Expand(r, TDateTimeFormatKind::ShortDate);
        DecodeTimeOnce();
        // At midnight only the date is written. Milliseconds are not looked at, so half a second
        // past midnight still counts as midnight.
        if (hour_ != 0 || min_ != 0 || sec_ != 0) {
          out_ += ' ';
          Expand(r, TDateTimeFormatKind::LongTime);
        }
        return;
      case '/':
        // A zero separator writes nothing; appending it would put a NUL character in the text.
        if (settings_.DateSeparator) out_ += settings_.DateSeparator;
        return;
      case ':':
        if (settings_.TimeSeparator) out_ += settings_.TimeSeparator;
        return;
      default:
        // Copies the run in its original case, not the upper-case token.
        out_.append(static_cast<std::size_t>(count), starter);
    }
  }

  // At an "a": the 12-hour markers, the day names of "aaa" and "aaaa", or the letter itself.
  void AmPm(Reading& r) {
    // Append has already stepped past the "a", so go back to it.
    const std::size_t at = r.p - 1;
    const std::string_view f = r.f;
    DecodeTimeOnce();
    if (StartsWithNoCase(f, at, "AM/PM")) {
      // The letters come from the format, which keeps their case: at 15:00 "am/pm" gives "pm",
      // taken from offset 3.
      out_.append(f.substr(at + (hour_ >= 12 ? 3 : 0), 2));
      r.p = at + 5;
      r.twelveHour = true;
    } else if (StartsWithNoCase(f, at, "A/P")) {
      out_ += f[at + (hour_ >= 12 ? 2 : 0)];
      r.p = at + 3;
      r.twelveHour = true;
    } else if (StartsWithNoCase(f, at, "AMPM")) {
      // Unlike the two markers above, this one takes its text from the settings.
      out_ += hour_ >= 12 ? settings_.TimePMString : settings_.TimeAMString;
      r.p = at + 4;
      r.twelveHour = true;
    } else if (StartsWithNoCase(f, at, "AAAA")) {
      // Four letters must be tested before three, or "aaaa" would give the short name and a stray
      // "a".
      out_ += names_.DayName(DayOfWeek(dt_), true);
      r.p = at + 4;
    } else if (StartsWithNoCase(f, at, "AAA")) {
      out_ += names_.DayName(DayOfWeek(dt_), false);
      r.p = at + 3;
    } else {
      out_ += f[at];
    }
  }

  TDateTime dt_;
  const TFormatSettings& settings_;
  Names& names_;
  std::string out_;
  bool haveDate_ = false, haveTime_ = false;
  int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

template <class Names>
std::string Write(std::string_view format, TDateTime dt, const TFormatSettings& settings, Names& names) {
  // NaN compares false with both bounds, so it needs the isfinite test to be refused.
  if (!std::isfinite(dt) || dt >= kMaxDateTime || dt <= kMinDateTime)
    throw EConvertError("'" + FloatToStr(dt) + "' is not a valid date and time");
  return DateTimeWriter<Names>(dt, settings, names).Run(format);
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings,
                           TDateTimeNames& names) {
  return Write(format, dt, settings, names);
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings) {
  // A local is enough: the writer uses it only during this call, and the result owns its text.
  const SettingsNames names{settings};
  return Write(format, dt, settings, names);
}

std::string FormatDateTime(std::string_view format, TDateTime dt) { return FormatDateTime(format, dt, FormatSettings()); }

}  // namespace voxa
