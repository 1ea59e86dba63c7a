// The Delphi run-time stand-in: date arithmetic, Format, FormatFloat, FormatDateTime,
// text-to-value conversions and streams.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/DelimitedText.h"
#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatDateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"

namespace voxa {
namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, mi, s, ms));
}

// ---- calendar ----

TEST(DateTime, EncodeDecodeRoundTripsEveryDayAcrossTheEpoch) {
  // From 1600 to 2400, crossing 1899-12-30 (day 0), century and leap-year rules.
  int year = 1600, month = 1, day = 1;
  const TDateTime first = EncodeDate(1600, 1, 1);
  const TDateTime last = EncodeDate(2400, 12, 31);
  for (TDateTime dt = first; dt <= last; dt += 1) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day) << "day " << dt;
    ASSERT_EQ(EncodeDate(y, m, d), dt);
    if (++day > DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) month = 1, ++year;
    }
  }
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
}

TEST(DateTime, NegativeValuesKeepTheFractionAsTimeOfDay) {
  // -1.25 is 1899-12-29 06:00: the whole days count toward zero, the fraction is the time.
  struct Case {
    TDateTime dt;
    int y, m, d, h, mi;
  } cases[] = {
      {-1.25, 1899, 12, 29, 6, 0},
      {-0.5, 1899, 12, 30, 12, 0},
      {-2.75, 1899, 12, 28, 18, 0},
      {1.25, 1899, 12, 31, 6, 0},
  };
  for (const Case& c : cases) {
    int y, m, d, h, mi, s, ms;
    DecodeDate(c.dt, y, m, d);
    DecodeTime(c.dt, h, mi, s, ms);
    EXPECT_EQ(std::make_tuple(y, m, d, h, mi), std::make_tuple(c.y, c.m, c.d, c.h, c.mi)) << c.dt;
  }
  EXPECT_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);
  EXPECT_EQ(DayOfWeek(-1.25), 6);  // 1899-12-29 was a Friday
}

TEST(DateTime, TimeRoundingCarriesIntoTheDate) {
  // 23:59:59.9996 rounds to midnight of the next day in both the date and the time.
  const TDateTime dt = EncodeDate(2024, 2, 29) + (86399999.6 / 86400000.0);
  int y, m, d, h, mi, s, ms;
  DecodeDate(dt, y, m, d);
  DecodeTime(dt, h, mi, s, ms);
  EXPECT_EQ(std::make_tuple(y, m, d, h, mi, s, ms), std::make_tuple(2024, 3, 1, 0, 0, 0, 0));
}

TEST(DateTime, DayOfWeekAndEncodeErrors) {
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);    // Tuesday
  EXPECT_EQ(DayOfWeek(EncodeDate(1800, 1, 1)), 4);    // Wednesday
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_TRUE(IsLeapYear(2000) && IsLeapYear(2024) && !IsLeapYear(1900) && !IsLeapYear(2023));
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDate(1, 1, 1, value));
  EXPECT_EQ(value, -693593.0);
  EXPECT_TRUE(TryEncodeDate(9999, 12, 31, value));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(2024, 4, 31, value));
  EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, value));
  EXPECT_NEAR(value, 86399999.0 / 86400000.0, 1e-15);
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, value));
  try {
    EncodeDate(2024, 13, 1);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to date encode");
  }
}

// ---- FormatDateTime ----

TEST(FormatDateTime, Specifiers) {
  const TDateTime dt = At(2024, 3, 5, 13, 7, 9, 45);  // a Tuesday
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"d dd ddd dddd", "5 05 Tue Tuesday"},
      {"m mm mmm mmmm", "3 03 Mar March"},
      {"yy yyyy", "24 2024"},
      {"h hh n nn s ss", "13 13 7 07 9 09"},
      {"z zzz", "45 045"},
      {"ddddd", "05/03/2024"},
      {"dddddd", "Tuesday, 5 March 2024"},
      {"t|tt", "13:07|13:07:09"},
      {"c", "05/03/2024 13:07:09"},
      {"", "05/03/2024 13:07:09"},
      {"hh:mm", "13:07"},            // m after h is minutes
      {"hh:ss mm", "13:09 03"},      // month: the last letter run was the seconds
      {"mm/dd hh", "03/05 13"},
      {"yyyy-mm-dd hh:nn:ss", "2024-03-05 13:07:09"},
      {"'dd' \"mm\" dd", "dd mm 05"},
      {"'unclosed", "unclosed"},
      {"h:nn am/pm", "1:07 pm"},
      {"h:nn AM/PM", "1:07 PM"},
      {"h:nn a/p", "1:07 p"},
      {"h:nn ampm", "1:07 PM"},
      {"aaa aaaa", "Tue Tuesday"},
      {"hh 'a' x", "13 a x"},       // a quoted "a" is no marker
      {"eeggDx", "5x"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, dt), c.expected) << c.format;
}

TEST(FormatDateTime, TwelveHourClockAtMidnightAndNoon) {
  EXPECT_EQ(FormatDateTime("h:nn am/pm", At(2024, 1, 1, 0, 5)), "12:05 am");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", At(2024, 1, 1, 12, 5)), "12:05 pm");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", At(2024, 1, 1, 13, 5)), "1:05 pm");
  // The look-ahead stops at the next hour run, so only the second "h" is on the 12-hour clock.
  EXPECT_EQ(FormatDateTime("h h am/pm", At(2024, 1, 1, 13, 5)), "13 1 pm");
  // "c" without a time of day writes the date only.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 1, 1)), "01/01/2024");
}

TEST(FormatDateTime, SettingsDriveSeparatorsNamesAndNesting) {
  TFormatSettings fs;
  fs.DateSeparator = '.';
  fs.TimeSeparator = 0;  // the character 0 writes nothing
  fs.ShortDateFormat = "dd/mm/yyyy c";  // a named format inside an expansion writes nothing
  fs.ShortMonthNames[2] = "mär";
  const TDateTime dt = At(2024, 3, 5, 8, 30);
  EXPECT_EQ(FormatDateTime("ddddd", dt, fs), "05.03.2024 ");
  EXPECT_EQ(FormatDateTime("hh:nn mmm", dt, fs), "0830 mär");
}

TEST(FormatDateTime, EachFormatReadKeepsItsOwnClockAndLastLetter) {
  TFormatSettings fs;
  fs.ShortTimeFormat = "nn:hh";
  fs.LongTimeFormat = "h:nn am/pm";
  const TDateTime dt = At(2024, 3, 5, 13, 7);
  // The expansion's marker sets its own clock only; its closing hour run does not make "m" minutes.
  EXPECT_EQ(FormatDateTime("tt hh", dt, fs), "1:07 pm 13");
  EXPECT_EQ(FormatDateTime("t mm", dt, fs), "07:13 03");
  // A marker in the given format does not reach into an expansion either.
  EXPECT_EQ(FormatDateTime("am/pm t", dt, fs), "pm 07:13");
}

// Names and named formats from a source that records what it is asked for.
class RecordingNames final : public TDateTimeNames {
 public:
  std::string NamedFormat(TDateTimeFormatKind kind) override {
    asked += "F" + std::to_string(static_cast<int>(kind));
    return kind == TDateTimeFormatKind::ShortDate ? "d mmm tt c dddddd" : "[hh]";
  }
  std::string MonthName(int month, bool longName) override {
    asked += "M";
    return (longName ? "month" : "mon") + std::to_string(month);
  }
  std::string DayName(int day, bool longName) override {
    asked += "D";
    return (longName ? "day" : "dy") + std::to_string(day);
  }
  std::string asked;
};

TEST(FormatDateTime, NamesSourceIsAskedOnlyForWhatTheFormatUses) {
  const TDateTime dt = At(2024, 3, 5, 13, 7);  // a Tuesday
  TFormatSettings fs;
  fs.TimeAMString = "vorm.";
  fs.TimePMString = "nachm.";
  RecordingNames names;
  EXPECT_EQ(FormatDateTime("yyyy/mm", dt, fs, names), "2024/03");
  EXPECT_EQ(names.asked, "");
  // Named formats inside the expansion are neither looked up nor written; the designators and
  // separators stay the settings'.
  EXPECT_EQ(FormatDateTime("ddddd|mmmm|aaaa|ampm", dt, fs, names), "5 mon3   |month3|day3|nachm.");
  EXPECT_EQ(names.asked, "F0MMD");
  names.asked.clear();
  EXPECT_EQ(FormatDateTime("", dt, fs, names), "5 mon3    [13]");
  EXPECT_EQ(names.asked, "F0MF3");
}

TEST(FormatDateTime, NegativeDatesAndOutOfRangeValues) {
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", EncodeDate(1, 1, 1)), "0001-01-01");
  EXPECT_THROW(FormatDateTime("yyyy", 1e12), EConvertError);
  EXPECT_THROW(FormatDateTime("yyyy", std::nan("")), EConvertError);
}

// ---- floating point text ----

TEST(FloatToStr, GeneralFormWithFifteenDigits) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0, "0"},          {-0.0, "0"},         {1, "1"},
      {-2.5, "-2.5"},    {0.1 + 0.2, "0.3"},  {1.0 / 3, "0.333333333333333"},
      {1e20, "1E20"},    {1.5e-5, "1.5E-5"},  {0.0001, "0.0001"},
      {1e-5, "1E-5"},    {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},    {-1.25e100, "-1.25E100"},
      {2.0 / 3, "0.666666666666667"}, {12345.678901234567, "12345.6789012346"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << c.value;
  EXPECT_EQ(FloatToStr(INFINITY), "INF");
  EXPECT_EQ(FloatToStr(NAN), "NAN");
}

TEST(FloatToStrF, Forms) {
  EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2), "1234.57");
  EXPECT_EQ(FloatToStrF(1234.5678, ffNumber, 15, 2), "1,234.57");
  EXPECT_EQ(FloatToStrF(-1234567.5, ffNumber, 15, 0), "-1,234,568");
  EXPECT_EQ(FloatToStrF(1234.5678, ffExponent, 4, 2), "1.235E+03");
  EXPECT_EQ(FloatToStrF(0.000123, ffExponent, 3, 0), "1.23E-4");
  EXPECT_EQ(FloatToStrF(0.125, ffFixed, 15, 2), "0.13");  // half away from zero
  EXPECT_EQ(FloatToStrF(-0.004, ffFixed, 15, 2), "0.00");  // no "-0.00"
  EXPECT_EQ(FloatToStrF(9.995, ffFixed, 15, 2), "9.99");   // 9.995 is 9.99499.. as a double
  EXPECT_EQ(FloatToStrF(99.5, ffFixed, 15, 0), "100");
  EXPECT_EQ(FloatToStrF(-5, ffCurrency, 15, 2), "($5.00)");
  EXPECT_EQ(FloatToStrF(1234, ffCurrency, 15, 2), "$1,234.00");
}

// The general form takes a decimal that reads back as the value when it has no more digits than
// the precision asks (at most 15): over values of every kind it must give the text that rounding
// the exact binary value gives.
TEST(FloatToStrF, ShortDecimalGivesTheTextOfTheExactValue) {
  std::mt19937_64 random(20261219);
  std::vector<double> values = {0.1 + 0.2, 1.0 / 3, 5e-324, 2.2250738585072014e-308, 2.2250738585072009e-308,
                                1.7976931348623157e308, 9007199254740993.0, 1e15, 1e16, 999999999999999.9,
                                0.30000000000000004, 123456789012345.6};
  // Decimals of up to 17 digits at every scale, read as the nearest double.
  for (int i = 0; i < 60000; ++i) {
    const int length = 1 + static_cast<int>(random() % 17);
    std::uint64_t mantissa = random() % 100000000000000000ull;
    for (int k = length; k < 17; ++k) mantissa /= 10;
    const std::string text = std::to_string(mantissa) + "e" + std::to_string(static_cast<int>(random() % 600) - 320);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    values.push_back(random() % 2 ? -v : v);
  }
  // Amounts as a program computes them, and neighbours of powers of ten.
  for (int i = 1; i < 20000; ++i) values.insert(values.end(), {i * 1.25, i * 0.01, i / 7.0, i * 0.1 * 3});
  for (int e = -300; e <= 300; ++e) {
    const double p = std::pow(10.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY), 5 * p, 0.5 * p + p});
  }
  // Any bit pattern (mostly 17 digits), subnormals among them.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    values.push_back(std::bit_cast<double>(bits));
    values.push_back(std::bit_cast<double>(bits >> 12));
  }
  const TFormatSettings& fs = FormatSettings();
  int mismatches = 0;
  for (std::size_t i = 0; i < values.size() && mismatches < 10; ++i) {
    const double v = values[i];
    // Every precision for some, FloatToStr's 15 and the limit of 18 for all.
    for (int precision : i % 16 == 0 ? std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}
                                     : std::vector<int>{15, 18}) {
      const std::string exact = detail::GeneralTextFromExactValue(v, precision, 0, fs);
      const std::string text = FloatToStrF(v, ffGeneral, precision, 0, fs);
      if (text != exact) {
        ADD_FAILURE() << std::hexfloat << v << " at precision " << precision << ": " << text << " != " << exact;
        ++mismatches;
      }
    }
  }
  EXPECT_EQ(FloatToStr(5e-324), "4.94065645841247E-324");  // a subnormal shows its exact value
}

TEST(FormatFloat, PictureFormats) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"", 1234, "1234"},          {"", -0.5, "-0.5"},
      {"0", 1234, "1234"},         {"0", -1234, "-1234"},         {"0", 0.5, "1"},         {"0", 0, "0"},
      {"0.00", 1234, "1234.00"},   {"0.00", 0.5, "0.50"},         {"0.00", 0, "0.00"},
      {"#.##", 1234, "1234"},      {"#.##", -1234, "-1234"},      {"#.##", 0.5, ".5"},     {"#.##", 0, ""},
      {"#,##0.00", 1234, "1,234.00"},           {"#,##0.00", 0.5, "0.50"},
      {"#,##0.00", 1234567.891, "1,234,567.89"}, {"#,##0", -999.5, "-1,000"},
      {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"}, {"#,##0.00;(#,##0.00)", 1234, "1,234.00"},
      {"#,##0.00;;Zero", -1234, "-1,234.00"},    {"#,##0.00;;Zero", 0, "Zero"},
      {"0.00;-0.00;Zero", -0.001, "Zero"},       // rounds to zero: the zero section
      {"0.00;(0.00)", -0.001, "0.00"},           // or the positive one
      {"0.000E+00", 1234, "1.234E+03"},          {"0.000E+00", -1234, "-1.234E+03"},
      {"0.000E+00", 0.5, "5.000E-01"},           {"0.000E+00", 0, "0.000E+00"},
      {"#.###E-0", 1234, "1.234E3"},             {"#.###E-0", 0.5, "5E-1"},  {"#.###E-0", 0, "0E0"},
      {"000-000", 12345, "012-345"},             {"0000", 12, "0012"},
      {"\"Total: \"0.0' EUR'", 3.25, "Total: 3.3 EUR"},
      {"0.0#", 1.5, "1.5"},                      {"0.0#", 1.567, "1.57"},
      {"0.##", 1.005, "1"},  // 1.005 is 1.00499.. as a double
      {"0%", 45, "45%"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
}

TEST(FormatFloat, SeparatorsFromSettings) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1.234,50");
  fs.ThousandSeparator = 0;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1234,50");
  EXPECT_EQ(FormatFloat("0.00", 1e30), "1E30");  // too large for a fixed picture
}

// ---- Format ----

TEST(Format, Conversions) {
  int x = 0;
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {Format("%d|%5d|%-5d|%.3d|%.3d", {42, 42, 42, 7, -7}), "42|   42|42   |007|-007"},
      {Format("%d %d", {-2147483647 - 1, static_cast<long long>(1) << 40}), "-2147483648 1099511627776"},
      {Format("%u %x %X %.4x", {-1, 255, 255, 10}), "4294967295 FF FF 000A"},
      {Format("%x", {-1LL}), "FFFFFFFFFFFFFFFF"},
      {Format("%s|%5s|%-5s|%.2s", {"abc", "abc", std::string("abc"), "abc"}), "abc|  abc|abc  |ab"},
      {Format("%.2s|%3s", {"äöü", "é"}), "äö|  é"},  // characters, not bytes
      {Format("%s%s", {'x', std::string_view("y")}), "xy"},
      {Format("%s", std::vector<FormatArg>{'q'}, FormatSettings()), "q"},  // a copied character argument
      {Format("%f|%.0f|%.3f|%8.2f", {1.005, 2.5, -1.0 / 3, 3.14159}), "1.00|3|-0.333|    3.14"},
      {Format("%e", {1000.0}), "1.00000000000000E+003"},
      {Format("%.3e", {-0.000123456}), "-1.23E-004"},
      {Format("%g|%g|%g", {0.5, 1e20, 1.0 / 3}), "0.5|1E020|0.333333333333333"},
      {Format("%n|%.0n", {1234567.891, 1234.5}), "1,234,567.89|1,235"},
      {Format("%m|%m", {1234.5, -2.0}), "$1,234.50|($2.00)"},
      {Format("%1:s %0:s %s", {"a", "b"}), "b a b"},
      {Format("%*d|%-*d|%.*f", {4, 1, 3, 2, 1, 2.25}), "   1|2  |2.3"},
      {Format("%*d|", {-3, 1}), "1  |"},
      {Format("100%% %s", {"done"}), "100% done"},
      {Format("no args", {}), "no args"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(Format("%4096d", {1}).size(), 4096u);  // the cap itself is allowed
  EXPECT_EQ(Format("%p", {nullptr}), std::string(sizeof(void*) * 2, '0'));
  EXPECT_EQ(Format("%p", {static_cast<const void*>(&x)}).size(), sizeof(void*) * 2);
}

TEST(Format, SettingsChangeSeparators) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  EXPECT_EQ(Format("%.2f", {1234.5}, fs), "1234,50");
  EXPECT_EQ(Format("%n", {1234.5}, fs), "1.234,50");
}

TEST(Format, ErrorsRaiseConvertErrors) {
  struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* message;
  } cases[] = {
      {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
      {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
      {"%s", {7}, "Format '%s' invalid or incompatible with argument"},
      {"%d", {"7"}, "Format '%d' invalid or incompatible with argument"},
      {"%p", {7}, "Format '%p' invalid or incompatible with argument"},
      {"%k", {7}, "Format '%k' invalid or incompatible with argument"},
      {"abc %", {7}, "Format 'abc %' invalid or incompatible with argument"},
      {"%5.", {7}, "Format '%5.' invalid or incompatible with argument"},
      {"%*d", {"x", 1}, "Format '%*d' invalid or incompatible with argument"},
      {"%99999999999d", {1}, "Format '%99999999999d' invalid or incompatible with argument"},
      // Widths and precisions are capped, so that a format cannot ask for gigabytes; a "*"
      // width of INT_MIN must not be negated.
      {"%2000000000d", {5}, "Format '%2000000000d' invalid or incompatible with argument"},
      {"%4097s", {"x"}, "Format '%4097s' invalid or incompatible with argument"},
      {"%.5000f", {1.0}, "Format '%.5000f' invalid or incompatible with argument"},
      {"%*d", {-2147483647 - 1, 5}, "Format '%*d' invalid or incompatible with argument"},
      {"%*d", {5000, 5}, "Format '%*d' invalid or incompatible with argument"},
      {"%s %s", {"a"}, "No argument for format '%s %s'"},
      {"%5:s", {"a"}, "No argument for format '%5:s'"},
      {"%s and a long tail of text that is cut", {}, "No argument for format '%s and a long tail of text that'"},
  };
  for (const Case& c : cases) {
    try {
      Format(c.format, c.args, FormatSettings());
      ADD_FAILURE() << "no error for " << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// ---- text to values ----

TEST(StrToNumber, AcceptedAndRejectedTexts) {
  EXPECT_EQ(StrToInt(" 42 "), 42);
  EXPECT_EQ(StrToInt("-$1F"), -31);
  EXPECT_EQ(StrToInt64("0x7FFFFFFFFFFFFFFF"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToIntDef("12a", -1), -1);
  EXPECT_EQ(StrToFloat(" -1.5E3 "), -1500.0);
  EXPECT_EQ(StrToFloat(".5"), 0.5);
  for (const char* bad : {"", " ", "1 2", "+-1", "2147483648", "-2147483649", "1.5", "$", "0x"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
  for (const char* bad : {"", "1,5", "1.2.3", "inf", "nan", "1e400", "0x10", "5 e"}) {
    try {
      StrToFloat(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid floating point value");
    }
  }
}

TEST(StrToDate, ReadsInTheOrderOfTheShortDateFormat) {
  TFormatSettings fs;  // dd/mm/yyyy
  struct Case {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"05/03/2024", EncodeDate(2024, 3, 5)},
      {" 5 / 3 / 2024 ", EncodeDate(2024, 3, 5)},
      {"5/3/2024/", EncodeDate(2024, 3, 5)},
      {"29/02/2024", EncodeDate(2024, 2, 29)},
      {"05/03/24", EncodeDate(2024, 3, 5)},  // two-digit years: within 50 years of today
      {"05/03/0024", EncodeDate(24, 3, 5)},  // four digits are taken as written
  };
  for (const Case& c : cases) {
    TDateTime v = -1;
    EXPECT_TRUE(TryStrToDate(c.text, v, fs)) << c.text;
    EXPECT_EQ(v, c.expected) << c.text;
  }
  int y, m, d;
  DecodeDate(Now(), y, m, d);
  EXPECT_EQ(StrToDate("5/3"), EncodeDate(y, 3, 5));  // the current year
  TFormatSettings ymd;
  ymd.ShortDateFormat = "yyyy-mm-dd";
  ymd.DateSeparator = '-';
  TDateTime v;
  ASSERT_TRUE(TryStrToDate("2024-03-05", v, ymd));
  EXPECT_EQ(v, EncodeDate(2024, 3, 5));
  TFormatSettings mdy;
  mdy.ShortDateFormat = "m/d/yy";
  ASSERT_TRUE(TryStrToDate("3/5/2024", v, mdy));
  EXPECT_EQ(v, EncodeDate(2024, 3, 5));
  for (const char* bad : {"", "5", "31/02/2024", "05-03-2024", "05/03/2024 x", "05/13/2024", "a/b/c", "05/03/20245"})
    EXPECT_FALSE(TryStrToDate(bad, v, fs)) << bad;
  try {
    StrToDate("31/02/2024");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'31/02/2024' is not a valid date");
  }
}

TEST(StrToDateTime, TimesAloneAndAfterADate) {
  struct Case {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"13:07", EncodeTime(13, 7, 0, 0)},
      {"13:07:09.045", EncodeTime(13, 7, 9, 45)},
      {"1:05 pm", EncodeTime(13, 5, 0, 0)},
      {"12:05 AM", EncodeTime(0, 5, 0, 0)},
      {"PM 12:00", EncodeTime(12, 0, 0, 0)},
      {"05/03/2024 13:07:09", At(2024, 3, 5, 13, 7, 9)},
      {"05/03/2024", EncodeDate(2024, 3, 5)},
      {"29/12/1899 06:00", -1.25},
  };
  for (const Case& c : cases) {
    TDateTime v = -99;
    EXPECT_TRUE(TryStrToDateTime(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
  }
  TDateTime v;
  for (const char* bad : {"", "24:00", "13:60", "13 pm", "0:30 am", "13:07:", "05/03/2024 25:00", "noon"})
    EXPECT_FALSE(TryStrToDateTime(bad, v)) << bad;
  EXPECT_DOUBLE_EQ(StrToTime("8:30"), EncodeTime(8, 30, 0, 0));
  EXPECT_THROW(StrToTime("05/03/2024"), EConvertError);
  EXPECT_EQ(StrToDateTimeDef("x", 7), 7);
  try {
    StrToDateTime("x");
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid date and time");
  }
}

TEST(DateTimeText, WritesAndReadsBack) {
  const TDateTime dt = At(2024, 3, 5, 13, 7, 9);
  EXPECT_EQ(DateToStr(dt), "05/03/2024");
  EXPECT_EQ(TimeToStr(dt), "13:07:09");
  EXPECT_EQ(DateTimeToStr(dt), "05/03/2024 13:07:09");
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(dt)), dt);
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(-1.25)), -1.25);
}

TEST(DateTimeText, IsoFormsAndTheirReading) {
  const struct {
    TDateTime value;
    const char *seconds, *shortest;
  } cases[] = {
      {0, "1899-12-30 00:00:00", "1899-12-30"},
      {At(2005, 3, 1, 10, 20, 30), "2005-03-01 10:20:30", "2005-03-01 10:20:30"},
      {At(2005, 3, 1, 10, 20, 30, 250), "2005-03-01 10:20:30", "2005-03-01 10:20:30.250"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToIso(c.value), c.seconds);
    EXPECT_EQ(DateTimeToIso(c.value, TIsoForm::Shortest), c.shortest);
    TDateTime read = -1;
    EXPECT_TRUE(TryIsoToDateTime(c.shortest, read)) << c.shortest;
    EXPECT_NEAR(read, c.value, 1e-9) << c.shortest;
  }
  TDateTime read = 0;
  for (const char* bad : {"2005-02-30", "2005-3-01", "2005-03-01 10", "2005-03-01 10:20:30.", "2005-03-01x"})
    EXPECT_FALSE(TryIsoToDateTime(bad, read)) << bad;
  EXPECT_TRUE(TryIsoToDateTime("2005-03-01T10:20", read));
}

TEST(DateTime, IncMonthCutsTheDayAndKeepsTheTime) {
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2023, 11, 15), 14), EncodeDate(2025, 1, 15));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 15), -13), EncodeDate(2022, 12, 15));
  EXPECT_DOUBLE_EQ(IncMonth(At(2024, 1, 31, 18)), At(2024, 2, 29, 18));
  EXPECT_DOUBLE_EQ(IncMonth(-1.25, -1), ComposeDateTime(EncodeDate(1899, 11, 29), 0.25));
}

// ---- text helpers ----

TEST(StringReplace, FlagsAndOverlap) {
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    TReplaceFlags flags;
    const char* expected;
  } cases[] = {
      {"aaa", "aa", "b", rfReplaceAll, "ba"},
      {"a-a-a", "a", "xy", rfNone, "xy-a-a"},
      {"a-a-a", "a", "xy", rfReplaceAll, "xy-xy-xy"},
      {"xaBx", "Ab", "-", rfReplaceAll, "xaBx"},
      {"xaBxAB", "Ab", "-", rfReplaceAll | rfIgnoreCase, "x-x-"},
      {"abc", "", "z", rfReplaceAll, "abc"},
      {"", "a", "z", rfReplaceAll, ""},
      {"aa", "a", "aa", rfReplaceAll, "aaaa"},  // replaced text is not searched again
  };
  for (const Case& c : cases) EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s;
}

TEST(TextHelpers, QuotingAndNumbers) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiQuotedStr("say \"hi\"", '"'), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(AnsiDequotedStr("'it''s' rest", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("''", '\''), "");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  EXPECT_EQ(AnsiDequotedStr("'open", '\''), "open");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::int64_t{1} << 40), "1099511627776");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(std::int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
}

TEST(TextHelpers, FileNameParts) {
  // A dot in a folder name is no extension; a name without a folder has an empty path.
  const struct {
    const char *name, *path, *file, *ext, *changed;
  } cases[] = {
      {"/srv/app/page.xsl", "/srv/app/", "page.xsl", ".xsl", "/srv/app/page.Context.xml"},
      {"/srv/app.d/page", "/srv/app.d/", "page", "", "/srv/app.d/page.Context.xml"},
      {"archive.tar.gz", "", "archive.tar.gz", ".gz", "archive.tar.Context.xml"},
      {"/srv/", "/srv/", "", "", "/srv/.Context.xml"},
      {"", "", "", "", ".Context.xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ChangeFileExt(c.name, ".Context.xml"), c.changed) << c.name;
  }
}

// ---- streams ----

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rtl_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(StreamTest, MemoryStreamReadsWritesSeeksAndResizes) {
  TMemoryStream m;
  m.WriteBuffer("hello world", 11);
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Position(), 11);
  EXPECT_EQ(m.Seek(-5, soFromEnd), 6);
  char buf[16] = {};
  EXPECT_EQ(m.Read(buf, 10), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(m.Read(buf, 10), 0);
  m.Seek(2, soFromBeginning);
  m.Seek(2, soFromCurrent);
  m.WriteBuffer("O", 1);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 11), "hellO world");
  m.SetPosition(13);  // writing past the end fills the gap with zeros
  m.WriteBuffer("!", 1);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), 14), std::string("hellO world\0\0!", 14));
  m.SetSize(5);
  EXPECT_EQ(m.Position(), 5);
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(0);
  EXPECT_THROW(m.ReadBuffer(buf, 6), EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  try {
    m.ReadBuffer(buf, 1);
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
  }
}

TEST_F(StreamTest, FileStreamModesAndCopy) {
  const std::string file = Path("a.bin");
  {
    TFileStream f(file, fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(4);
    EXPECT_EQ(f.Position(), 4);
  }
  {
    TFileStream f(file, fmOpenWrite | fmShareDenyNone);  // no truncation
    f.Seek(0, soFromEnd);
    f.WriteBuffer("xy", 2);
    char c;
    f.SetPosition(0);
    EXPECT_THROW(f.Read(&c, 1), EReadError);  // write-only: a read error, not an end of file
  }
  TMemoryStream m;
  m.LoadFromFile(file);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), m.Size()), "0123xy");
  {
    TFileStream f(file, fmOpenRead);
    EXPECT_THROW(f.WriteBuffer("z", 1), EWriteError);
    TStringStream s;
    f.SetPosition(2);
    EXPECT_EQ(s.CopyFrom(f, 3), 3);
    EXPECT_EQ(s.DataString(), "23x");
    EXPECT_EQ(s.CopyFrom(f, 0), 6);  // 0: all of the source from its start
    EXPECT_EQ(s.DataString(), "23x0123xy");
    EXPECT_THROW(s.CopyFrom(f, 1), EReadError);  // at the end
  }
  TStringStream text("line");
  text.Seek(0, soFromEnd);
  text.WriteString(" two");
  text.SaveToFile(Path("b.txt"));
  TStringStream back;
  back.LoadFromFile(Path("b.txt"));
  EXPECT_EQ(back.DataString(), "line two");
  EXPECT_EQ(back.ReadString(4), "line");
  EXPECT_EQ(back.ReadString(100), " two");
}

TEST_F(StreamTest, OpenAndCreateFailuresNameTheFileAndTheReason) {
  const std::string missing = Path("missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  const std::string nested = Path("no/such/dir.txt");
  try {
    TFileStream f(nested, fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file \"" + nested + "\". No such file or directory");
  }
  EXPECT_THROW(TFileStream(dir_, fmOpenRead), EFOpenError);  // a folder is no file
  TMemoryStream m;
  EXPECT_THROW(m.LoadFromFile(missing), EFileStreamError);
}

TEST(DelimitedText, QuotingDependsOnTheFirstSpecialByteAtEveryPosition) {
  // The quoting test reads eight bytes at a time: every length and position around those words.
  auto expected = [](const std::string& item) {
    for (unsigned char c : item) {
      if (c == 0) return false;
      if (c <= 32 || c == ',' || c == '"') return true;
    }
    return false;
  };
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string plain(length, 'x');
    EXPECT_FALSE(DelimitedItemNeedsQuotes(plain, ",", "\"")) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char* special : {",", "\"", " ", "\t", "\x1F", "\x7F", "\xC3", "!"}) {
        std::string item = plain;
        item[at] = special[0];
        ASSERT_EQ(DelimitedItemNeedsQuotes(item, ",", "\""), expected(item)) << length << " " << at << " " << +special[0];
        std::string cut = item;  // a NUL before the special byte ends the test
        if (at > 0) cut[at - 1] = '\0';
        ASSERT_EQ(DelimitedItemNeedsQuotes(cut, ",", "\""), expected(cut)) << length << " " << at;
      }
    }
  }
  EXPECT_TRUE(DelimitedItemNeedsQuotes("a;b", ";", "'"));
  EXPECT_FALSE(DelimitedItemNeedsQuotes("a,b", ";", "'"));
  EXPECT_TRUE(DelimitedItemNeedsQuotes("a::b", "::", "'"));  // longer separators compare whole
  EXPECT_FALSE(DelimitedItemNeedsQuotes("a:b", "::", "'"));
}

}  // namespace
}  // namespace voxa
