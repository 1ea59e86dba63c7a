// Culture-aware formatting and reading: the format language, the look-ups in the cultures and
// languages documents, the fallbacks without them or without a request, and concurrent use.
// Labels: threads
#include "foundation/Culture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/XMLCursor.h"
#include "platform/Exception.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "request/XMLRequest.h"

namespace voxa {
namespace {

const std::string kData = std::string(VOXA_SOURCE_DIR) + "/tests/foundation/data/";

Ref<IXMLCursor> LoadDoc(const std::string& name) {
  Ref<IXMLCursor> doc = NewXMLCursor();
  doc->Load(kData + name);
  return doc;
}

// A request whose context names a culture and a language (empty: not set).
Ref<IXMLRequest> MakeRequest(const std::string& culture, const std::string& language = "") {
  Ref<IXMLRequest> request = MakeRef<TXMLRequest>(nullptr, nullptr);
  if (!culture.empty()) request->GetContext()->SetValue("VOXA_Culture", culture);
  if (!language.empty()) request->GetContext()->SetValue("VOXA_Language", language);
  return request;
}

// Monday 4 March 2024, with and without 13:05:09.007.
const TDateTime kMonday = EncodeDate(2024, 3, 4);
const TDateTime kMondayAfternoon = kMonday + EncodeTime(13, 5, 9, 7);

// The system settings are the run-time's defaults: "dd/mm/yyyy", "hh:nn:ss", "/" and ":".
class CultureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CulturesDoc.store(LoadDoc("cultures.xml"));
    LanguagesDoc.store(LoadDoc("languages.xml"));
  }
  void TearDown() override {
    CulturesDoc.store(nullptr);
    LanguagesDoc.store(nullptr);
  }
};

// Restores the process-wide settings a test changes.
class SystemSettingsGuard {
 public:
  SystemSettingsGuard() : saved_(FormatSettings()) {}
  ~SystemSettingsGuard() { FormatSettings() = saved_; }

 private:
  TFormatSettings saved_;
};

// A cultures document whose every look-up fails.
class FailingCursor : public TXMLCursor {
 public:
  std::string GetValueImpl(const std::string&) override { throw EOleException("look-up failed"); }
};

TEST(CultureFormat, FormatLanguageWithSystemNames) {
  struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
  };
  const Case cases[] = {
      {"h:nn am/pm", kMonday + EncodeTime(0, 5, 0, 0), "12:05 am"},
      {"h:nn am/pm", kMonday + EncodeTime(13, 5, 0, 0), "1:05 pm"},
      {"hh:mm", kMondayAfternoon, "13:05"},         // minutes after an hour
      {"h d mm", kMondayAfternoon, "13 4 03"},      // a day in between: month again
      {"h a/p", kMondayAfternoon, "1 p"},
      {"hh:nn AMPM", kMondayAfternoon, "01:05 PM"},
      {"h am/pm h", kMondayAfternoon, "1 pm 1"},     // the 12-hour clock stays once set
      {"h 'am/pm'", kMondayAfternoon, "13 am/pm"},   // a quoted marker does not count
      {"hhh:nnn:sss", kMondayAfternoon, "13:05:09"},
      {"z zz zzz zzzz", kMondayAfternoon, "7 07 007 007"},
      {"'yyyy' \"d\"", kMonday, "yyyy d"},
      {"\"unclosed", kMonday, "unclosed"},
      {"yy yyy", EncodeDate(2005, 7, 1), "05 2005"},
      {"d/m dd/mm", EncodeDate(2005, 7, 1), "1/7 01/07"},
      {"dddd d mmmm yyyy", kMonday, "Monday 4 March 2024"},
      {"ddd mmm aaa aaaa", kMonday, "Mon Mar Mon Monday"},
      {"Ee.Gg", kMonday, "."},
      {"ddddd", kMonday, "04/03/2024"},
      {"dddddd", kMonday, "Monday, 4 March 2024"},
      {"t|tt", kMondayAfternoon, "13:05|13:05:09"},
      {"c", kMonday, "04/03/2024"},
      {"c", kMondayAfternoon, "04/03/2024 13:05:09"},
      {"", kMondayAfternoon, "04/03/2024 13:05:09"},
      {"Bx", kMonday, "Bx"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTimeCulture(c.format, nullptr, "", c.value), c.expected) << c.format;
  EXPECT_THROW(FormatDateTimeCulture("yyyy", nullptr, "", 1e9), EConvertError);
}

TEST_F(CultureTest, FormatDateTimeCultureUsesCultureFormatsAndLanguageNames) {
  const Ref<IXMLCursor> languages = LanguagesDoc.load();
  const Ref<IXMLCursor> french = languages->Select("FRENCH");
  EXPECT_EQ(FormatDateTimeCulture("dddd d mmmm yyyy", french, "FR", kMonday), "lundi 4 mars 2024");
  EXPECT_EQ(FormatDateTimeCulture("ddd mmm", french, "FR", kMonday), "lun. mars");
  EXPECT_EQ(FormatDateTimeCulture("c", french, "EN", kMondayAfternoon), "03/04/2024 1:05:09 pm");
  EXPECT_EQ(FormatDateTimeCulture("dddddd", french, "FR", kMonday), "lundi 4 mars 2024");
  // Entries the language lacks write nothing.
  const Ref<IXMLCursor> german = languages->Select("GERMAN");
  EXPECT_EQ(FormatDateTimeCulture("dddd d mmmm|mmm", german, "FR", kMonday), " 4 März|");
  // A culture without the element a letter needs writes nothing for it; named formats met inside
  // an expansion write nothing either.
  EXPECT_EQ(FormatDateTimeCulture("tt|t", nullptr, "DE", kMondayAfternoon), "|");
  EXPECT_EQ(FormatDateTimeCulture("ddddd", nullptr, "XX", kMondayAfternoon), "2024-03-04  ");
  // Without a culture name the system formats apply.
  EXPECT_EQ(FormatDateTimeCulture("ddddd", nullptr, "", kMonday), "04/03/2024");
}

TEST_F(CultureTest, FormatDateTimeExLooksUpTheRequestsCulture) {
  const Ref<IXMLRequest> fr = MakeRequest("FR", "FRENCH");
  for (const char* name : {"c", "ShortDate", "LongDateTime", "dd/mm/yyyy", ""}) {
    EXPECT_EQ(FormatDateTimeEx(fr, name, 0), "") << name;
    EXPECT_EQ(FormatDateTimeEx(nullptr, name, 0), "") << name;
  }
  EXPECT_EQ(FormatDateTimeEx(fr, "ShortDateTime", kMonday), "04/03/2024");
  EXPECT_EQ(FormatDateTimeEx(fr, "shortdatetime", kMonday), "04/03/2024");
  EXPECT_EQ(FormatDateTimeEx(fr, "ShortDateTime", kMondayAfternoon), "04/03/2024 13h05");
  EXPECT_EQ(FormatDateTimeEx(fr, "LongDateTime", kMonday), "lundi 4 mars 2024");
  EXPECT_EQ(FormatDateTimeEx(fr, "Invoice", kMonday), "le 4 mars 2024");
  EXPECT_EQ(FormatDateTimeEx(fr, "dddd dd.mm.yyyy hh:nn", kMondayAfternoon), "lundi 04.03.2024 13:05");
  EXPECT_EQ(FormatDateTimeEx(fr, "", kMondayAfternoon), "04/03/2024 13:05:09");
  EXPECT_EQ(FormatDateTimeEx(fr, "", kMonday), "04/03/2024");
  // A format without ":" or "/" that is no element name is a format too, not a failing look-up.
  EXPECT_EQ(FormatDateTimeEx(fr, "d mmmm yyyy", kMonday), "4 mars 2024");
  EXPECT_EQ(FormatDateTimeEx(fr, "yyyy", kMonday), "2024");
  // No culture and no language in the request: "EN" and "ENGLISH".
  EXPECT_EQ(FormatDateTimeEx(MakeRequest(""), "LongDate", kMonday), "Monday, March 4, 2024");
}

TEST_F(CultureTest, CombinedFormatsTakeTheirPartsFromTheCulture) {
  // EN defines no combined formats: the date keeps EN's month-first order when a time follows.
  const Ref<IXMLRequest> en = MakeRequest("EN");
  EXPECT_EQ(FormatDateTimeEx(en, "ShortDateTime", kMondayAfternoon), "03/04/2024 1:05:09 pm");
  EXPECT_EQ(FormatDateTimeEx(en, "LongDateShortTime", kMondayAfternoon), "Monday, March 4, 2024 1:05 pm");
  // DE has a short date only: the time part is the system's.
  EXPECT_EQ(FormatDateTimeEx(MakeRequest("DE"), "ShortDateLongTime", kMondayAfternoon), "04.03.2024 13:05:09");
}

TEST_F(CultureTest, FormatFallsBackToTheSystemWithoutDocumentOrRequest) {
  EXPECT_EQ(FormatDateTimeEx(nullptr, "LongDateTime", kMondayAfternoon), "Monday, 4 March 2024 13:05");
  EXPECT_EQ(FormatDateTimeEx(nullptr, "ShortDateTime", kMonday), "04/03/2024");
  EXPECT_EQ(FormatFloatEx(nullptr, "%n", 1234.5), "1,234.50");
  CulturesDoc.store(nullptr);
  const Ref<IXMLRequest> fr = MakeRequest("FR", "FRENCH");
  EXPECT_EQ(FormatDateTimeEx(fr, "dddd", kMonday), "Monday");
  EXPECT_EQ(FormatDateTimeEx(fr, "LongDate", kMonday), "Monday, 4 March 2024");
  EXPECT_EQ(CultureShortDate("EN"), "dd/mm/yyyy");
  EXPECT_EQ(CultureLongTime("EN"), "hh:nn:ss");
  EXPECT_EQ(FormatFloatEx(fr, "%.2f", 1234.5), "1234.50");
}

TEST(CultureFormat, ResolveNamedFormatUsesTheSystemFormats) {
  struct Case {
    const char* name;
    TDateTime value;
    const char* expected;
  };
  const Case cases[] = {
      {"shortdate", kMonday, "dd/mm/yyyy"},
      {"LongTime", kMonday, "hh:nn:ss"},
      {"ShortDateTime", kMonday, "dd/mm/yyyy"},
      {"ShortDateTime", kMondayAfternoon, "dd/mm/yyyy hh:nn:ss"},
      {"LongDateTime", kMonday, "dddd, d mmmm yyyy"},
      {"LongDateTime", kMondayAfternoon, "dddd, d mmmm yyyy hh:nn"},
      {"ShortDateShortTime", kMonday, "dd/mm/yyyy hh:nn"},
      {"LongDateLongTime", kMonday, "dddd, d mmmm yyyy hh:nn:ss"},
      {"Invoice", kMonday, "Invoice"},
      {"", kMonday, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveNamedFormat(c.name, c.value), c.expected) << c.name;
}

TEST_F(CultureTest, CultureNamesNeverChangeTheLookUp) {
  // Quotes in a culture name are part of the name, not of the XPath.
  EXPECT_EQ(CultureShortDate("a'b\"c"), "yyyy.mm.dd");
  EXPECT_EQ(CultureShortDate("X\"]|//Culture[Name=\"EN"), "");
  EXPECT_EQ(CultureShortDate("nobody"), "");
  EXPECT_EQ(CultureShortDate(""), "dd/mm/yyyy");
  EXPECT_EQ(XPathLiteral("plain"), "\"plain\"");
  EXPECT_EQ(XPathLiteral("a\"b"), "'a\"b'");
  EXPECT_EQ(XPathLiteral("a'b\"c\""), "concat(\"a'b\", '\"', \"c\", '\"', \"\")");
  // A language name that is no element name selects no language, not every language.
  EXPECT_EQ(FormatDateTimeEx(MakeRequest("FR", "*"), "dddd|", kMonday), "|");
  EXPECT_EQ(FormatDateTimeEx(MakeRequest("FR", "FRENCH | ENGLISH"), "dddd|", kMonday), "|");
}

TEST_F(CultureTest, FormatFloatExUsesTheCulturesSeparators) {
  struct Case {
    const char* culture;
    const char* format;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {"FR", "%.2f", 1234.5, "1234,50"},
      {"FR", "%n", 1234.5, "1.234,50"},
      {"FR", "", 0.5, "0,5"},
      {"FR", "%m", 1234.5, "$1.234,50"},
      {"", "%n", 1234.5, "1,234.50"},                    // "EN"
      {"DE", "%n", -1234567.25, "-1\u00A0234\u00A0567,25"},  // a two-byte thousand separator
      {"XX", "%n", 1234.5, "1,234.50"},                  // separators of two characters are not used
      {"nobody", "%.1f", 2.25, "2.3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloatEx(MakeRequest(c.culture), c.format, c.value), c.expected) << c.culture << " " << c.format;
  EXPECT_THROW(FormatFloatEx(MakeRequest("FR"), "%d", 1.5), EConvertError);
  EXPECT_THROW(FormatFloatEx(nullptr, "%1000000000f", 1), EConvertError);  // no gigabyte of blanks
}

TEST_F(CultureTest, StrToFloatCultureReadsWithTheCulturesDecimalSeparator) {
  struct Case {
    const char* culture;  // nullptr: no request
    const char* text;
    double expected;
  };
  const double def = -99;
  const Case cases[] = {
      {"FR", "1,5", 1.5},
      {"FR", " -2,5e1 ", -25},
      {"FR", "1.5", def},
      {"FR", "1.234,5", def},  // no thousand separators
      {"FR", "1,5,0", def},
      {"FR", "", def},
      {"DE", "3,25", 3.25},
      {"XX", "1.5", 1.5},      // two-character separator ignored
      {"", "1,5", def},        // no culture: the system separator, no "EN" default
      {"", "1.5", 1.5},
      {nullptr, "1,5", def},
      {nullptr, "+7.5", 7.5},
      {nullptr, "+-7", def},
      {nullptr, "abc", def},
      {nullptr, "1e999", def},
      {nullptr, "nan", def},
  };
  for (const Case& c : cases) {
    const Ref<IXMLRequest> request = c.culture ? MakeRequest(c.culture) : nullptr;
    EXPECT_EQ(StrToFloatCulture(request, c.text, def), c.expected) << (c.culture ? c.culture : "-") << " " << c.text;
  }
  EXPECT_EQ(WideStrToFloatDef("abc", def), def);
  EXPECT_EQ(WideStrToFloatDef("", def), def);
  EXPECT_EQ(WideStrToFloatDef(" 2.5 ", def), 2.5);
  EXPECT_EQ(WideStrToFloatDef("2,5", def), def);
}

TEST_F(CultureTest, StrToDateCultureReadsInTheCulturesOrderAndSeparators) {
  const TDateTime def = -1;
  const TDateTime fifthOfMarch = EncodeDate(2024, 3, 5);
  EXPECT_EQ(StrToDateCulture(MakeRequest("DE"), "5.3.2024", def), fifthOfMarch);
  EXPECT_EQ(StrToDateCulture(MakeRequest("DE"), "5.3.2024 14h30", def), fifthOfMarch + EncodeTime(14, 30, 0, 0));
  EXPECT_EQ(StrToDateCulture(MakeRequest("EN"), "3/5/2024 14:30", def), fifthOfMarch + EncodeTime(14, 30, 0, 0));
  EXPECT_EQ(StrToDateCulture(MakeRequest("FR"), "5/3/2024", def), fifthOfMarch);
  EXPECT_EQ(StrToDateCulture(MakeRequest("FR"), "not a date", def), def);
  // No culture, an unknown one, or no request: the system order with "/" and ":".
  EXPECT_EQ(StrToDateCulture(MakeRequest(""), "5/3/2024", def), fifthOfMarch);
  EXPECT_EQ(StrToDateCulture(MakeRequest("nobody"), "5/3/2024", def), fifthOfMarch);
  EXPECT_EQ(StrToDateCulture(nullptr, "12:30", def), EncodeTime(12, 30, 0, 0));
}

TEST(CultureRead, WithoutARequestReadsWithSlashAndColonWhateverTheSystemSeparators) {
  SystemSettingsGuard guard;
  FormatSettings().DateSeparator = '.';
  FormatSettings().TimeSeparator = 'h';
  FormatSettings().ShortDateFormat = "dd.mm.yyyy";
  EXPECT_EQ(StrToDateCulture(nullptr, "5/3/2024 10:15", -1), EncodeDate(2024, 3, 5) + EncodeTime(10, 15, 0, 0));
  // The system reader follows the system settings.
  EXPECT_EQ(WideStrToDateTimeDef("5.3.2024", -1), EncodeDate(2024, 3, 5));
  EXPECT_EQ(WideStrToDateTimeDef("", -1), -1);
  EXPECT_EQ(WideStrToDateTimeDef("abc", -1), -1);
}

TEST(CultureRead, FailingLookUpsKeepTheSystemFormat) {
  CulturesDoc.store(MakeRef<FailingCursor>());
  const Ref<IXMLRequest> fr = MakeRequest("FR");
  // Read day first as the system's "dd/mm/yyyy" says, not month first.
  EXPECT_EQ(StrToDateCulture(fr, "5/3/2024", -1), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToFloatCulture(fr, "1.5", -1), -1);
  // Formatting lets the cursor's failure through.
  EXPECT_THROW(FormatDateTimeEx(fr, "ShortDate", kMonday), EOleException);
  EXPECT_THROW(FormatFloatEx(fr, "%.2f", 1.5), EOleException);
  CulturesDoc.store(nullptr);
}

TEST(CultureThreads, ConcurrentRequestsKeepTheirOwnSeparators) {
  const Ref<IXMLCursor> cultures = LoadDoc("cultures.xml");
  const Ref<IXMLCursor> culturesCopy = LoadDoc("cultures.xml");
  CulturesDoc.store(cultures);
  LanguagesDoc.store(LoadDoc("languages.xml"));
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  // The host may replace a document while requests read it.
  std::thread host([&] {
    for (int i = 0; !done; ++i) CulturesDoc.store(i % 2 ? cultures : culturesCopy);
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      const bool french = t % 2 == 0;
      const Ref<IXMLRequest> request = MakeRequest(french ? "FR" : "EN", french ? "FRENCH" : "ENGLISH");
      for (int i = 0; i < 200; ++i) {
        const bool ok = FormatFloatEx(request, "%n", 1234.5) == (french ? "1.234,50" : "1,234.50") &&
                        StrToFloatCulture(request, french ? "2,5" : "2.5", 0) == 2.5 &&
                        FormatDateTimeEx(request, "LongDate", kMonday) ==
                            (french ? "lundi 4 mars 2024" : "Monday, March 4, 2024") &&
                        StrToDateCulture(request, french ? "5/3/2024" : "3/5/2024", 0) == EncodeDate(2024, 3, 5);
        if (!ok) ++failures;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  done = true;
  host.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
  EXPECT_EQ(FormatSettings().ThousandSeparator, ',');
  CulturesDoc.store(nullptr);
  LanguagesDoc.store(nullptr);
}

}  // namespace
}  // namespace voxa
