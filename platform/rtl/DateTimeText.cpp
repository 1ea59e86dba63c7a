// Reading and writing dates and times as text, after Delphi's ScanDate and ScanTime.
#include "platform/rtl/DateTimeText.h"

#include "platform/Exception.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {

namespace {

enum class DateOrder { MDY, DMY, YMD };

// The order of day, month and year is that of their first letters in the short date format.
DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (c | 0x20) {
      case 'd': return DateOrder::DMY;
      case 'm': return DateOrder::MDY;
      case 'y':
      case 'e': return DateOrder::YMD;
      default: break;
    }
  }
  return DateOrder::MDY;
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void Blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() {
    Blanks();
    return pos_ >= s_.size();
  }
  // Up to four digits' worth (stops once the number reaches 1000, as Delphi does); `length` is the digit count.
  bool Number(int& n, int& length) {
    Blanks();
    const std::size_t start = pos_;
    n = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && n < 1000) n = n * 10 + (s_[pos_++] - '0');
    length = static_cast<int>(pos_ - start);
    return length > 0;
  }
  bool Char(char c) {
    Blanks();
    if (c == 0 || pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Text(std::string_view what) {
    Blanks();
    if (what.empty() || s_.size() - pos_ < what.size() || !SameText(s_.substr(pos_, what.size()), what)) return false;
    pos_ += what.size();
    return true;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

int CurrentYear() {
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  return y;
}

bool ScanDate(Scanner& in, TDateTime& date, const TFormatSettings& fs) {
  int n1, n2, n3, l1, l2, l3 = 0;
  if (!(in.Number(n1, l1) && in.Char(fs.DateSeparator) && in.Number(n2, l2))) return false;
  const DateOrder order = OrderOf(fs.ShortDateFormat);
  int y, m, d;
  if (in.Char(fs.DateSeparator)) {
    if (!in.Number(n3, l3)) return false;
    int yearLength;
    switch (order) {
      case DateOrder::MDY: y = n3, m = n1, d = n2, yearLength = l3; break;
      case DateOrder::DMY: y = n3, m = n2, d = n1, yearLength = l3; break;
      default: y = n1, m = n2, d = n3, yearLength = l1; break;
    }
    if (y <= 99 && yearLength <= 2) {
      const int window = fs.TwoDigitYearCenturyWindow;
      const int base = CurrentYear() - window;
      y += base / 100 * 100;
      if (window > 0 && y < base) y += 100;
    }
  } else {
    y = CurrentYear();
    if (order == DateOrder::DMY) d = n1, m = n2;
    else m = n1, d = n2;
  }
  in.Char(fs.DateSeparator);
  return TryEncodeDate(y, m, d, date);
}

bool ScanTime(Scanner& in, TDateTime& time, const TFormatSettings& fs) {
  int base = -1;
  if (in.Text(fs.TimeAMString) || in.Text("AM")) base = 0;
  else if (in.Text(fs.TimePMString) || in.Text("PM")) base = 12;
  int hour, min = 0, sec = 0, msec = 0, length;
  if (!in.Number(hour, length)) return false;
  if (in.Char(fs.TimeSeparator)) {
    if (!in.Number(min, length)) return false;
    if (in.Char(fs.TimeSeparator)) {
      if (!in.Number(sec, length)) return false;
      if (in.Char(fs.DecimalSeparator) && !in.Number(msec, length)) return false;
    }
  }
  if (base < 0) {
    if (in.Text(fs.TimeAMString) || in.Text("AM")) base = 0;
    else if (in.Text(fs.TimePMString) || in.Text("PM")) base = 12;
  }
  if (base >= 0) {
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base;
  }
  return TryEncodeTime(hour, min, sec, msec, time);
}

[[noreturn]] void Invalid(std::string_view s, const char* what) {
  throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

}  // namespace

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("ddddd", dt, fs); }
std::string DateToStr(TDateTime dt) { return DateToStr(dt, FormatSettings()); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("tt", dt, fs); }
std::string TimeToStr(TDateTime dt) { return TimeToStr(dt, FormatSettings()); }

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner in(s);
  TDateTime date;
  if (!ScanDate(in, date, fs) || !in.AtEnd()) return false;
  value = date;
  return true;
}
bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner in(s);
  TDateTime time;
  if (!ScanTime(in, time, fs) || !in.AtEnd()) return false;
  value = time;
  return true;
}
bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner in(s);
  TDateTime date, time = 0;
  if (ScanDate(in, date, fs) && (in.AtEnd() || (ScanTime(in, time, fs) && in.AtEnd()))) {
    value = ComposeDateTime(date, time);
    return true;
  }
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

}  // namespace voxa
