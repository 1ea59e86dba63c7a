// Calendar and date-steps documents: whole weeks around a month (leap February, months that
// start on a Monday or a Sunday, ISO weeks across year ends), today's mark and the date steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Calendar.h"
#include "foundation/XMLCursor.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DateTimeText.h"

namespace voxa {
namespace {

// A fresh page for each case keeps the paths below from finding cells or steps of an earlier one.
Ref<IXMLCursor> Page() {
  Ref<IXMLCursor> page = NewXMLCursor();
  page->LoadXML("<Page/>");
  return page;
}

// Each cell as "date in-month weekday week".
std::vector<std::string> Cells(const Ref<IXMLCursor>& page) {
  std::vector<std::string> cells;
  // Select gives a cursor over the matching cells, and the loop moves that same cursor on until it
  // runs past the last one.
  for (Ref<IXMLCursor> c = page->Select("Calendar/Cell"); !c->GetEOF(); c->Next())
    cells.push_back(c->GetValue("Date") + " " + c->GetValue("@IsInSelectedMonth") + " " + c->GetValue("DayOfWeek") +
                    " " + c->GetValue("WeekOfYear"));
  return cells;
}

// The grid runs from the Monday on or before the first of the month to the Sunday on or after its
// last day, so each count is a multiple of 7. August 2021 starts on a Sunday: 6 days of July, 31
// of August and 5 of September make 42.
TEST(Calendar, WholeWeeksAroundTheMonth) {
  const struct {
    int year, month;
    std::size_t count, outside;
    const char* first;
    const char* last;
  } months[] = {
      {2021, 2, 28, 0, "01/02/2021 1 1 5", "28/02/2021 1 7 8"},     // starts on a Monday, 28 days
      {2021, 8, 42, 11, "26/07/2021 0 1 30", "05/09/2021 0 7 35"},  // starts on a Sunday, 31 days
      {2024, 2, 35, 6, "29/01/2024 0 1 5", "03/03/2024 0 7 9"},     // leap February
      {2021, 1, 35, 4, "28/12/2020 0 1 53", "31/01/2021 1 7 4"},    // 1 January in week 53
      {2024, 12, 42, 11, "25/11/2024 0 1 48", "05/01/2025 0 7 1"},   // 31 December in week 1
  };
  for (const auto& m : months) {
    SCOPED_TRACE(std::to_string(m.year) + "-" + std::to_string(m.month));
    const Ref<IXMLCursor> page = Page();
    // The 17th at 18:00 shows that neither the day nor the time of day affects the grid.
    BuildCalendar("Agenda", page, EncodeDate(m.year, m.month, 17) + 0.75);
    const std::vector<std::string> cells = Cells(page);
    // This must stop the test on a wrong count, because front and back need a cell to exist.
    ASSERT_EQ(cells.size(), m.count);
    EXPECT_EQ(cells.front(), m.first);
    EXPECT_EQ(cells.back(), m.last);
    std::size_t outside = 0;
    // Only the month flag can match: it alone can be 0 with a space on both sides, since weekdays
    // run from 1 to 7 and the week ends the text.
    for (const std::string& c : cells) outside += c.find(" 0 ") != std::string::npos;
    EXPECT_EQ(outside, m.outside);
  }
}

TEST(Calendar, DocumentShape) {
  const Ref<IXMLCursor> page = Page();
  BuildCalendar("Agenda", page, EncodeDate(2021, 2, 10));
  const std::string xml = page->GetXML();
  // Comparing the text itself fixes the order of attributes and elements as well as the zero
  // padding, which day and month have but weekday and week do not.
  EXPECT_NE(xml.find("<Calendar Name=\"Agenda\" MonthDate=\"01/02/2021\" MonthName=\"February\" Month=\"02\" "
                     "Year=\"2021\"><Cell IsInSelectedMonth=\"1\"><Date>01/02/2021</Date><Day>01</Day>"
                     "<Month>02</Month><Year>2021</Year><DayOfWeek>1</DayOfWeek><WeekOfYear>5</WeekOfYear></Cell>"
                     "<Cell IsInSelectedMonth=\"1\"><Date>02/02/2021</Date>"),
            std::string::npos)
      << xml;
  // This holds as long as the clock is not within the weeks shown for February 2021.
  EXPECT_EQ(xml.find("Today"), std::string::npos);
}

TEST(Calendar, OnlyTodayIsMarked) {
  const Ref<IXMLCursor> page = Page();
  BuildCalendar("Now", page, Date());
  const Ref<IXMLCursor> marked = page->Select("Calendar/Cell[@Today]");
  ASSERT_EQ(marked->GetCount(), 1);
  EXPECT_EQ(marked->GetValue("Date"), DateToStr(Date()));
  // The mark is the presence of the attribute, whose value is empty, so a reader has to test for
  // existence as the path above does.
  EXPECT_EQ(marked->GetValue("@Today"), "");
}

TEST(Calendar, DateSteps) {
  // Month steps keep the day and cut it to the length of the target month: 31 January plus one
  // month gives 29 February 2024, and 29 February 2024 minus twelve gives 28 February 2023. The
  // time of day is written only when it is not midnight.
  const struct {
    TDateTime date;
    const char* expected;
  } cases[] = {
      {EncodeDate(2024, 1, 31),
       "<DateSteps><PrevYear>31/01/2023</PrevYear><PrevMonth>31/12/2023</PrevMonth><PrevWeek>24/01/2024</PrevWeek>"
       "<PrevDay>30/01/2024</PrevDay><NextDay>01/02/2024</NextDay><NextWeek>07/02/2024</NextWeek>"
       "<NextMonth>29/02/2024</NextMonth><NextYear>31/01/2025</NextYear></DateSteps>"},
      {EncodeDate(2024, 12, 31) + EncodeTime(13, 45, 0, 0),
       "<DateSteps><PrevYear>31/12/2023 13:45:00</PrevYear><PrevMonth>30/11/2024 13:45:00</PrevMonth>"
       "<PrevWeek>24/12/2024 13:45:00</PrevWeek><PrevDay>30/12/2024 13:45:00</PrevDay>"
       "<NextDay>01/01/2025 13:45:00</NextDay><NextWeek>07/01/2025 13:45:00</NextWeek>"
       "<NextMonth>31/01/2025 13:45:00</NextMonth><NextYear>31/12/2025 13:45:00</NextYear></DateSteps>"},
      {EncodeDate(2024, 2, 29),
       "<DateSteps><PrevYear>28/02/2023</PrevYear><PrevMonth>29/01/2024</PrevMonth><PrevWeek>22/02/2024</PrevWeek>"
       "<PrevDay>28/02/2024</PrevDay><NextDay>01/03/2024</NextDay><NextWeek>07/03/2024</NextWeek>"
       "<NextMonth>29/03/2024</NextMonth><NextYear>28/02/2025</NextYear></DateSteps>"},
  };
  for (const auto& c : cases) {
    const Ref<IXMLCursor> page = Page();
    AddDateSteps(page, -12, -1, c.date, 1, 12);
    EXPECT_EQ(page->Select("DateSteps")->GetXML(), c.expected);
  }
  // Across 1899-12-30 the day changes, not the time of day.
  const Ref<IXMLCursor> page = Page();
  // The value 0.25 is 30/12/1899 06:00. Before that day the fraction still counts forwards in
  // time, so the day before is -1.25. Plain subtraction would give -0.75, which reads as 18:00 on
  // the 30th.
  AddDateSteps(page, -12, -1, 0.25, 1, 12);
  EXPECT_EQ(page->GetValue("DateSteps/PrevDay"), "29/12/1899 06:00:00");
  EXPECT_EQ(page->GetValue("DateSteps/PrevWeek"), "23/12/1899 06:00:00");
}

TEST(Calendar, DateArithmetic) {
  // The month comes first, then the year. 1900 is divisible by 100 but not by 400, so it is no
  // leap year, and a month outside 1 to 12 gives 0 instead of an error.
  EXPECT_EQ(MonthLength(2, 2024), 29);
  EXPECT_EQ(MonthLength(2, 1900), 28);
  EXPECT_EQ(MonthLength(4, 2023), 30);
  EXPECT_EQ(MonthLength(13, 2024), 0);
  EXPECT_EQ(MonthLength(0, 2024), 0);
  EXPECT_EQ(IsoWeekday(EncodeDate(2021, 8, 1)), 7);
  // The fraction is dropped before the weekday is taken, so 0.99 does not move Monday to Tuesday.
  EXPECT_EQ(IsoWeekday(EncodeDate(2021, 8, 2) + 0.99), 1);
  int year = 0, week = 0;
  DecodeIsoWeek(EncodeDate(2021, 1, 1), year, week);
  // Joining both numbers checks them at once, and the year matters: the week year of 1 January
  // 2021 is 2020, while that of 31 December 2024 is already 2025.
  EXPECT_EQ(year * 100 + week, 202053);
  DecodeIsoWeek(EncodeDate(2024, 12, 31), year, week);
  EXPECT_EQ(year * 100 + week, 202501);
  DecodeIsoWeek(EncodeDate(2020, 12, 31), year, week);  // a leap year with 53 weeks
  EXPECT_EQ(year * 100 + week, 202053);
  EXPECT_EQ(IsoWeekOfYear(EncodeDate(2026, 1, 1)), 1);
  EXPECT_EQ(CalendarFirstDay(EncodeDate(2021, 8, 20)), EncodeDate(2021, 7, 26));
  EXPECT_EQ(CalendarLastDay(EncodeDate(2021, 8, 20)), EncodeDate(2021, 9, 5));
  // The result is a whole day, without the noon of the argument.
  EXPECT_EQ(MonthLastDay(EncodeDate(2024, 2, 3) + 0.5), EncodeDate(2024, 2, 29));
}

TEST(Calendar, IsoWeeksOfEveryDayFrom1990To2040MatchPython) {
  // Python's date.isocalendar() for every day, one "year week weekday" line each.
  FILE* pipe = ::popen(
      "python3 -c \"import datetime as d\n"
      "day = d.date(1990, 1, 1)\n"
      "while day <= d.date(2040, 12, 31):\n"
      "    y, w, wd = day.isocalendar(); print(y, w, wd); day += d.timedelta(1)\"",
      "r");
  // A null pipe only means that no shell could be started. A missing python3 shows later, as a
  // failing exit status and too few days.
  ASSERT_NE(pipe, nullptr);
  int days = 0, mismatches = 0;
  TDateTime date = EncodeDate(1990, 1, 1);
  // Reading stops at the first line without three numbers, so output that breaks off early ends
  // the loop quietly; the count of days below catches that.
  for (int y, w, wd; std::fscanf(pipe, "%d %d %d", &y, &w, &wd) == 3; ++days, date += 1) {
    int year = 0, week = 0;
    DecodeIsoWeek(date, year, week);
    if (year != y || week != w || IsoWeekday(date) != wd || IsoWeekOfYear(date) != w) {
      // Only the first five differences are printed, while all of them are counted for the final
      // check.
      if (++mismatches <= 5) ADD_FAILURE() << DateToStr(date) << ": " << year << "-W" << week << " expected " << y << "-W" << w;
    }
  }
  EXPECT_EQ(::pclose(pipe), 0);
  // Both end days are included, hence the 1 added to the difference.
  EXPECT_EQ(days, static_cast<int>(EncodeDate(2040, 12, 31) - EncodeDate(1990, 1, 1)) + 1);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace voxa
