// Reading dates and times with a format: a table of texts, formats and separators, the
// two-digit year window, AM/PM designators and the texts that must give the default.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/DateReading.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace voxa {
namespace {

// No valid case in the table expects this day, so a fallback cannot be mistaken for a date that
// was read.
constexpr TDateTime kDefault = -12345.0;
// Half a millisecond as a fraction of a day. Times are compared within this tolerance because most
// fractions of a day are not exact in a double.
constexpr double kHalfMillisecond = 0.5 / 86400000.0;

// Starts from the system's settings and fixes those that the results depend on. Otherwise the
// locale would change designators and decimals, and the clock would move both the default year and
// the two-digit window, which begins 50 years before ThisYear.
TDateReadingSystem System2024() {
  TDateReadingSystem sys = SystemDateReading();
  sys.TimeAMString = "AM";
  sys.TimePMString = "PM";
  sys.DecimalSeparator = '.';
  sys.ThisYear = 2024;
  return sys;
}

TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  // A year of 0 stands for a time without a date. The parts must be joined by ComposeDateTime and
  // not by adding: 29/12/1899 18:00 is day -1 with a fraction of 0.75, so -1.75, whereas the sum
  // would be -0.25.
  return ComposeDateTime(y ? EncodeDate(y, m, d) : 0.0, EncodeTime(h, n, s, ms));
}

TEST(DateReading, TextsFormatsAndSeparators) {
  // The format decides the order of the fields, not their width, so "5/3/24" fits dd/mm/yyyy. A
  // date without a year gets ThisYear, and a lone number is an hour. Designators may stand before
  // or after the time in either case, but only with hours 1 to 12: 12 PM is noon, 12 AM is
  // midnight, and 0 PM and 13 PM give the default.
  const struct {
    const char* text;
    const char* format;
    const char* dateSep;
    const char* timeSep;
    TDateTime expected;
  } cases[] = {
      {"5/3/2024", "dd/mm/yyyy", "/", ":", At(2024, 3, 5)},
      {"5/3", "dd/mm/yyyy", "/", ":", At(2024, 3, 5)},
      {"5/3/24", "dd/mm/yyyy", "/", ":", At(2024, 3, 5)},
      {"5/3/80", "dd/mm/yyyy", "/", ":", At(1980, 3, 5)},
      {"5/3/74", "dd/mm/yyyy", "/", ":", At(1974, 3, 5)},  // the window is 1974 to 2073
      {"5/3/73", "dd/mm/yyyy", "/", ":", At(2073, 3, 5)},
      {" 5 / 3 / 2024 / ", "dd/mm/yyyy", "/", ":", At(2024, 3, 5)},
      {"05/03/2024 abc", "dd/mm/yyyy", "/", ":", At(2024, 3, 5)},
      {"2024-03-05", "yyyy-mm-dd", "-", ":", At(2024, 3, 5)},
      {"24-03-05", "YYYY-MM-DD", "-", ":", At(2024, 3, 5)},
      {"3/5/2024", "mm/dd/yyyy", "/", ":", At(2024, 3, 5)},
      {"3/5", "mm/dd/yyyy", "/", ":", At(2024, 3, 5)},
      {"5.3.2024", "d.m.y", ".", ":", At(2024, 3, 5)},
      {"29/2/2024", "dd/mm/yyyy", "/", ":", At(2024, 2, 29)},
      {"12:30", "dd/mm/yyyy", "/", ":", At(0, 0, 0, 12, 30)},
      {"05/03/2024 14:30:15.250", "dd/mm/yyyy", "/", ":", At(2024, 3, 5, 14, 30, 15, 250)},
      {"05/03/2024 14:30:15.250 zone", "dd/mm/yyyy", "/", ":", At(2024, 3, 5, 14, 30, 15, 250)},
      {"12 PM", "dd/mm/yyyy", "/", ":", At(0, 0, 0, 12)},
      {"12 AM", "dd/mm/yyyy", "/", ":", At(0, 0, 0, 0)},
      {"PM 3:15", "dd/mm/yyyy", "/", ":", At(0, 0, 0, 15, 15)},
      {"3:15 pm", "dd/mm/yyyy", "/", ":", At(0, 0, 0, 15, 15)},
      {"7", "dd/mm/yyyy", "/", ":", At(0, 0, 0, 7)},
      // Both separators the same: a failed date is read again as a time.
      {"12.30", "dd.mm.yyyy", ".", ".", At(0, 0, 0, 12, 30)},
      // Before 1899-12-30 the time of day counts backwards from the day.
      {"29/12/1899 18:00", "dd/mm/yyyy", "/", ":", At(1899, 12, 29, 18)},
      // Texts that are neither a date nor a time.
      {"", "dd/mm/yyyy", "/", ":", kDefault},
      {"abc", "dd/mm/yyyy", "/", ":", kDefault},
      {"0 PM", "dd/mm/yyyy", "/", ":", kDefault},
      {"13 PM", "dd/mm/yyyy", "/", ":", kDefault},
      {"24:00", "dd/mm/yyyy", "/", ":", kDefault},
      {"12:60", "dd/mm/yyyy", "/", ":", kDefault},
      {"12:30:15.", "dd/mm/yyyy", "/", ":", kDefault},
      {"31/2/2024", "dd/mm/yyyy", "/", ":", kDefault},
      {"29/2/2023", "dd/mm/yyyy", "/", ":", kDefault},
      {"5/3/0000", "dd/mm/yyyy", "/", ":", kDefault},
      {"12345/1/1", "yyyy/mm/dd", "/", ":", kDefault},
      // An impossible date is not an hour followed by ignored text.
      {"13/5/2024", "mm/dd/yyyy", "/", ":", kDefault},
      {"5/13/2024", "dd/mm/yyyy", "/", ":", kDefault},
      {"5/3/", "dd/mm/yyyy", "/", ":", kDefault},
  };
  const TDateReadingSystem sys = System2024();
  for (const auto& c : cases) {
    const TDateTime got = StrToDateTimeByFormat(c.text, c.format, c.dateSep, c.timeSep, kDefault, sys);
    EXPECT_NEAR(got, c.expected, kHalfMillisecond) << "\"" << c.text << "\" as " << c.format;
  }
}

TEST(DateReading, SystemDesignatorsAndCurrentYear) {
  // These settings are shared by the process, so the copy is needed to put them back before other
  // tests read dates. The calls without a TDateReadingSystem pick up the changed values.
  TFormatSettings& fs = FormatSettings();
  const TFormatSettings saved = fs;
  fs.TimeAMString = "vorm.";
  fs.TimePMString = "nachm.";
  fs.DecimalSeparator = ',';
  EXPECT_NEAR(StrToDateTimeByFormat("3 NACHM.", "dd.mm.yyyy", ".", ":", kDefault), At(0, 0, 0, 15), kHalfMillisecond);
  // The plain English designator still works when the system has its own.
  EXPECT_NEAR(StrToDateTimeByFormat("3 PM", "dd.mm.yyyy", ".", ":", kDefault), At(0, 0, 0, 15), kHalfMillisecond);
  // The digits after the decimal separator are a number of milliseconds, not a fraction: ",4"
  // means 4 ms, not 400.
  EXPECT_NEAR(StrToDateTimeByFormat("1:02:03,4", "dd.mm.yyyy", ".", ":", kDefault), At(0, 0, 0, 1, 2, 3, 4),
              kHalfMillisecond);
  fs = saved;
  // This runs after the settings are restored and takes the year from the clock.
  EXPECT_EQ(StrToDateTimeByFormat("5/3", "dd/mm/yyyy", "/", ":", kDefault), EncodeDate(ThisYear(), 3, 5));
}

TEST(DateReading, FarEastDayNameAfterTheDate) {
  TDateReadingSystem sys = System2024();
  sys.ShortDateFormat = "yyyy/mm/dd ddd";
  sys.ShortTimeFormat = "tt h:nn";
  const char* text = "2024/03/05 Tue PM 3:15";
  // Without FarEast the reader stops at "Tue" and returns the bare date. With it the day name is
  // passed over, and "PM 3:15" adds 15:15.
  EXPECT_EQ(StrToDateTimeByFormat(text, sys.ShortDateFormat, "/", ":", kDefault, sys), At(2024, 3, 5));
  sys.FarEast = true;
  EXPECT_NEAR(StrToDateTimeByFormat(text, sys.ShortDateFormat, "/", ":", kDefault, sys), At(2024, 3, 5, 15, 15),
              kHalfMillisecond);
}

// Random texts of the characters the readers react to: every result is the default or a valid
// date-time, and no read runs past the text (checked by the address sanitizer).
TEST(DateReading, RandomTextsStayInBounds) {
  const std::string alphabet = "0123456789/:.- APMapm";
  const TDateReadingSystem sys = System2024();
  // The fixed seed gives the same texts on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the shifts avoid the low bits, which repeat quickly in
  // such a generator.
  std::uint32_t x = 7;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    std::string text((x >> 8) % 24, ' ');
    for (char& c : text) {
      x = x * 1103515245u + 12345u;
      c = alphabet[(x >> 16) % alphabet.size()];
    }
    // Each text is read in three field orders, since the same digits can be a valid date in one
    // and not in another.
    for (const char* format : {"dd/mm/yyyy", "mm/dd/yy", "yyyy-mm-dd"}) {
      const TDateTime got = StrToDateTimeByFormat(text, format, "/", ":", kDefault, sys);
      EXPECT_TRUE(got == kDefault || (got > -693594.0 && got < 2958466.0)) << text;
    }
  }
}

// The first day, month or year letter decides, in upper or lower case, and "e" counts as a year. A
// format with none of them, such as an empty one or "hh:nn", falls back to month first.
TEST(DateReading, OrderOfTheFormat) {
  const struct {
    const char* format;
    TDateOrder order;
  } orders[] = {{"dd/mm/yyyy", TDateOrder::doDMY}, {"MM/dd/yy", TDateOrder::doMDY}, {"yyyy-mm-dd", TDateOrder::doYMD},
                {"ee/mm/dd", TDateOrder::doYMD},   {"", TDateOrder::doMDY},         {"hh:nn", TDateOrder::doMDY}};
  for (const auto& o : orders) EXPECT_EQ(DateOrderOfFormat(o.format), o.order) << o.format;
}

}  // namespace
}  // namespace voxa
