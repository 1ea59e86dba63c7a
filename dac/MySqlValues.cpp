// Date-time literals, number checks and date display for the MySQL driver.
#include "dac/MySqlValues.h"

#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {

namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t count, int& value) noexcept {
  // Checked before a digit is read, so a short text fails cleanly. pos moves only on success,
  // while value may be left partly built.
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsDigit(text[pos + i])) return false;
    value = value * 10 + (text[pos + i] - '0');
  }
  pos += count;
  return true;
}

bool ReadTime(std::string_view text, std::size_t& pos, int& h, int& n, int& s) noexcept {
  // The end test must come before text[pos++], which would otherwise read past the text when the
  // colon is absent.
  if (!ReadNumber(text, pos, 2, h) || pos >= text.size() || text[pos++] != ':') return false;
  if (!ReadNumber(text, pos, 2, n) || pos >= text.size() || text[pos++] != ':') return false;
  if (!ReadNumber(text, pos, 2, s)) return false;
  // A fraction is skipped, not returned: "10:20:30.500" gives 10, 20 and 30 with pos at 12, so the
  // caller's test for the end of the text still holds.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;
  }
  return true;
}

}  // namespace

std::string MySqlDateTimeDisplay(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  const TDateTime date = EncodeDate(Year, Month, Day);
  if (Hour == 0 && Minute == 0 && Second == 0) return DateToStr(date);
  return DateToStr(date) + " " + TimeToStr(EncodeTime(Hour, Minute, Second, 0));
}

std::string MySqlDateTextToDisplay(std::string_view Text, bool IsTime) {
  std::size_t pos = 0;
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
  if (IsTime) {
    TDateTime time = 0;
    // Digits alone do not make a time: "25:00:00" reads, but TryEncodeTime refuses the hour. Text
    // left after the seconds is refused too.
    if (ReadTime(Text, pos, h, n, s) && pos == Text.size() && TryEncodeTime(h, n, s, 0, time))
      return FormatDateTime(FormatSettings().ShortTimeFormat, time);
    return DateToStr(0);
  }
  TDateTime date = 0;
  // The chain stops at the first mismatch, and TryEncodeDate then refuses a date such as month 13.
  const bool dateRead = ReadNumber(Text, pos, 4, y) && pos < Text.size() && Text[pos++] == '-' &&
                        ReadNumber(Text, pos, 2, m) && pos < Text.size() && Text[pos++] == '-' &&
                        ReadNumber(Text, pos, 2, d) && TryEncodeDate(y, m, d, date);
  if (!dateRead) return DateToStr(0);
  if (pos < Text.size()) {
    TDateTime time = 0;
    if (Text[pos++] != ' ' || !ReadTime(Text, pos, h, n, s) || pos != Text.size() || !TryEncodeTime(h, n, s, 0, time))
      return DateToStr(0);
  }
  // For a text with a date alone h, n and s are still 0, so only the date is shown.
  return MySqlDateTimeDisplay(y, m, d, h, n, s);
}

}  // namespace voxa
