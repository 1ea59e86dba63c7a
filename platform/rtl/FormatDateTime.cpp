// Delphi's FormatDateTime: reads the format left to right, one run of equal characters at a time.
#include "platform/rtl/FormatDateTime.h"

#include <cmath>

#include "platform/Exception.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

// Values outside (kMinDateTime, kMaxDateTime) decode outside the years 1..9999.
constexpr double kMaxDateTime = 2958466.0;
constexpr double kMinDateTime = -693594.0;

bool StartsWithNoCase(std::string_view s, std::size_t pos, std::string_view what) {
  return s.size() - pos >= what.size() && SameText(s.substr(pos, what.size()), what);
}

class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime dt, const TFormatSettings& settings) : dt_(dt), fs_(settings) {}

  std::string Run(std::string_view format) {
    Append(format.empty() ? std::string_view("C") : format);
    return std::move(out_);
  }

 private:
  void GetDate() {
    if (haveDate_) return;
    DecodeDate(dt_, year_, month_, day_);
    haveDate_ = true;
  }
  void GetTime() {
    if (haveTime_) return;
    DecodeTime(dt_, hour_, min_, sec_, msec_);
    haveTime_ = true;
  }

  void Number(int value, int digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < digits) out_.append(digits - s.size(), '0');
    out_ += s;
  }

  // Named formats expand one level deep; a named format inside an expansion writes nothing.
  void Expand(const std::string& format) {
    if (level_ >= 2) return;
    Append(format);
  }

  // Looks ahead (outside quotes) for the first "a" or "h"; an am/pm marker there means a 12-hour clock.
  bool TwelveHourAhead(std::string_view f, std::size_t pos) const {
    char quote = 0;
    for (; pos < f.size(); ++pos) {
      const char c = f[pos];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') quote = c;
      else if (c == 'h' || c == 'H') return false;
      else if (c == 'a' || c == 'A')
        return StartsWithNoCase(f, pos, "AM/PM") || StartsWithNoCase(f, pos, "A/P") || StartsWithNoCase(f, pos, "AMPM");
    }
    return false;
  }

  void Append(std::string_view f) {
    ++level_;
    std::size_t p = 0;
    while (p < f.size()) {
      const char starter = f[p++];
      char token = starter >= 'a' && starter <= 'z' ? static_cast<char>(starter - 32) : starter;
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken_ == 'H') token = 'N';
        lastToken_ = token;
      }
      if (token == '\'' || token == '"') {
        const std::size_t end = f.find(starter, p);
        const std::size_t stop = end == std::string_view::npos ? f.size() : end;
        out_.append(f.substr(p, stop - p));
        p = stop == f.size() ? stop : stop + 1;
        continue;
      }
      if (token == 'A') {
        AmPm(f, p);
        continue;
      }
      int count = 1;
      if (token >= 'A' && token <= 'Z')
        while (p < f.size() && f[p] == starter) ++p, ++count;
      Token(token, starter, count, f, p);
    }
    --level_;
  }

  void Token(char token, char starter, int count, std::string_view f, std::size_t p) {
    switch (token) {
      case 'Y':
        GetDate();
        if (count <= 2) Number(year_ % 100, 2);
        else Number(year_, 4);
        return;
      case 'M':
        GetDate();
        if (count <= 2) Number(month_, count);
        else if (count == 3) out_ += fs_.ShortMonthNames[month_ - 1];
        else out_ += fs_.LongMonthNames[month_ - 1];
        return;
      case 'D':
        GetDate();
        if (count <= 2) Number(day_, count);
        else if (count == 3) out_ += fs_.ShortDayNames[DayOfWeek(dt_) - 1];
        else if (count == 4) out_ += fs_.LongDayNames[DayOfWeek(dt_) - 1];
        else if (count == 5) Expand(fs_.ShortDateFormat);
        else Expand(fs_.LongDateFormat);
        return;
      case 'E':
      case 'G':
        return;
      case 'H': {
        GetTime();
        if (TwelveHourAhead(f, p)) twelveHour_ = true;
        int h = hour_;
        if (twelveHour_) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
        Number(h, count > 2 ? 2 : count);
        return;
      }
      case 'N':
        GetTime();
        Number(min_, count > 2 ? 2 : count);
        return;
      case 'S':
        GetTime();
        Number(sec_, count > 2 ? 2 : count);
        return;
      case 'T':
        Expand(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat);
        return;
      case 'Z':
        GetTime();
        Number(msec_, count > 3 ? 3 : count);
        return;
      case 'C':
        Expand(fs_.ShortDateFormat);
        GetTime();
        if (hour_ != 0 || min_ != 0 || sec_ != 0) {
          if (level_ < 2) out_ += ' ';
          Expand(fs_.LongTimeFormat);
        }
        return;
      case '/':
        if (fs_.DateSeparator) out_ += fs_.DateSeparator;
        return;
      case ':':
        if (fs_.TimeSeparator) out_ += fs_.TimeSeparator;
        return;
      default:
        out_.append(count, starter);
    }
  }

  // At an "a": the am/pm markers, the day names of "aaa"/"aaaa", or the letter itself.
  void AmPm(std::string_view f, std::size_t& p) {
    const std::size_t at = p - 1;
    GetTime();
    if (StartsWithNoCase(f, at, "AM/PM")) {
      out_.append(f.substr(at + (hour_ >= 12 ? 3 : 0), 2));
      p = at + 5;
      twelveHour_ = true;
    } else if (StartsWithNoCase(f, at, "A/P")) {
      out_ += f[at + (hour_ >= 12 ? 2 : 0)];
      p = at + 3;
      twelveHour_ = true;
    } else if (StartsWithNoCase(f, at, "AMPM")) {
      out_ += hour_ >= 12 ? fs_.TimePMString : fs_.TimeAMString;
      p = at + 4;
      twelveHour_ = true;
    } else if (StartsWithNoCase(f, at, "AAAA")) {
      out_ += fs_.LongDayNames[DayOfWeek(dt_) - 1];
      p = at + 4;
    } else if (StartsWithNoCase(f, at, "AAA")) {
      out_ += fs_.ShortDayNames[DayOfWeek(dt_) - 1];
      p = at + 3;
    } else {
      out_ += f[at];
    }
  }

  TDateTime dt_;
  const TFormatSettings& fs_;
  std::string out_;
  int level_ = 0;
  char lastToken_ = ' ';
  bool twelveHour_ = false;
  bool haveDate_ = false, haveTime_ = false;
  int year_ = 0, month_ = 0, day_ = 0, hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& settings) {
  if (!std::isfinite(dt) || dt >= kMaxDateTime || dt <= kMinDateTime)
    throw EConvertError("'" + FloatToStr(dt) + "' is not a valid date and time");
  return DateTimeWriter(dt, settings).Run(format);
}

std::string FormatDateTime(std::string_view format, TDateTime dt) { return FormatDateTime(format, dt, FormatSettings()); }

}  // namespace voxa
