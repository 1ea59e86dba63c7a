// The calendar and date-steps documents and their date arithmetic. Days are handled as whole
// day numbers taken from DecodeDate, so a time of day (or a date before 1899-12-30, whose
// time counts backwards) never shifts a cell or a step to the neighbouring day.
#include "foundation/Calendar.h"

#include <cmath>

#include "platform/rtl/DateTimeText.h"
#include "platform/rtl/FormatDateTime.h"

namespace voxa {

namespace {

// The day of Date as a whole day number.
TDateTime DayOf(TDateTime date) {
  // Decoding and encoding again drops the time without rounding. For example, -1.25 is 06:00 on
  // day -1, and this gives -1 where rounding down would give -2.
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return EncodeDate(year, month, day);
}

// Pads 0 to 9 only: 7 gives "07", 12 gives "12". BuildCalendar finds today's cell by comparing
// this text, so cells and query must both use it.
std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  if (value >= 0 && value < 10) text.insert(text.begin(), '0');
  return text;
}

// Date moved by whole days, its time of day kept.
TDateTime AddDays(TDateTime date, int days) {
  // The fraction counts away from zero on negative dates, so day and time are moved separately.
  // Two days after -1.25 (06:00) is day 1 at 0.25, again 06:00; plain addition would give 0.75,
  // which is 18:00.
  return ComposeDateTime(DayOf(date) + days, std::fabs(date - std::trunc(date)));
}

}  // namespace

// A year before 1 has no leap day: its months are those of year 1.
int MonthLength(int Month, int Year) { return DaysInMonth(Year > 0 ? Year : 1, Month); }

TDateTime MonthFirstDay(TDateTime Date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(Date, year, month, day);
  return EncodeDate(year, month, 1);
}

TDateTime MonthLastDay(TDateTime Date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(Date, year, month, day);
  return EncodeDate(year, month, MonthLength(month, year));
}

// DayOfWeek counts from 1 = Sunday, so Sunday gives (1 + 5) % 7 + 1 = 7 and Monday gives (2 + 5) %
// 7 + 1 = 1.
int IsoWeekday(TDateTime Date) { return (DayOfWeek(DayOf(Date)) + 5) % 7 + 1; }

TDateTime CalendarFirstDay(TDateTime Date) {
  const TDateTime first = MonthFirstDay(Date);
  // A month that starts on a Thursday (4) goes back 3 days; one that starts on a Monday goes back
  // none.
  return first - (IsoWeekday(first) - 1);
}

TDateTime CalendarLastDay(TDateTime Date) {
  const TDateTime last = MonthLastDay(Date);
  return last + (7 - IsoWeekday(last));
}

void DecodeIsoWeek(TDateTime Date, int& Year, int& Week) {
  // A week belongs to the year that holds its Thursday.
  const TDateTime thursday = DayOf(Date) - IsoWeekday(Date) + 4;
  int month = 0, day = 0;
  DecodeDate(thursday, Year, month, day);
  // Counts whole weeks from 1 January of the Thursday's year. For Friday 2021-01-01 the Thursday
  // is 2020-12-31, 365 days after 2020-01-01, so 365 / 7 + 1 gives week 53 of 2020.
  Week = static_cast<int>(thursday - EncodeDate(Year, 1, 1)) / 7 + 1;
}

int IsoWeekOfYear(TDateTime Date) {
  int year = 0, week = 0;
  DecodeIsoWeek(Date, year, week);
  return week;
}

// Cells are appended in call order, so the caller must add the days in date order.
void AddCalendarCell(int Year, int Month, int Day, int InSelectedMonth, const Ref<IXMLCursor>& Calendar) {
  const TDateTime date = EncodeDate(Year, Month, Day);
  const Ref<IXMLCursor> cell = Calendar->AppendChild("Cell", "");
  cell->SetAttribute("IsInSelectedMonth", std::to_string(InSelectedMonth));
  cell->SetValue("Date", DateToStr(date));
  cell->SetValue("Day", TwoDigits(Day));
  cell->SetValue("Month", TwoDigits(Month));
  cell->SetValue("Year", std::to_string(Year));
  cell->SetValue("DayOfWeek", std::to_string(IsoWeekday(date)));
  cell->SetValue("WeekOfYear", std::to_string(IsoWeekOfYear(date)));
}

void BuildCalendar(const std::string& Name, const Ref<IXMLCursor>& Cursor, TDateTime Date) {
  const Ref<IXMLCursor> calendar = Cursor->AppendChild("Calendar", "");
  calendar->SetAttribute("Name", Name);

  int year = 0, month = 0, day = 0;
  DecodeDate(Date, year, month, day);
  const TDateTime first = EncodeDate(year, month, 1);

  const TDateTime start = CalendarFirstDay(Date);
  // When the month starts on a Monday, start equals first and must be skipped, or the loop would
  // add the whole month as cells outside the selected month. For April 2021, start is 29 March and
  // the loop adds 29 to 31.
  if (start != first) {
    int y = 0, m = 0, d = 0;
    DecodeDate(start, y, m, d);
    for (int i = d; i <= MonthLength(m, y); ++i) AddCalendarCell(y, m, i, 0, calendar);
  }

  calendar->SetAttribute("MonthDate", DateToStr(first));
  calendar->SetAttribute("MonthName", FormatDateTime("mmmm", first));
  calendar->SetAttribute("Month", TwoDigits(month));
  calendar->SetAttribute("Year", std::to_string(year));
  for (int i = 1; i <= MonthLength(month, year); ++i) AddCalendarCell(year, month, i, 1, calendar);

  const TDateTime end = CalendarLastDay(Date);
  // Skipped when the month ends on a Sunday, since the loop would then repeat the month from day
  // 1. April 2021 ends on a Friday, so end is 2 May and two cells are added.
  if (end != MonthLastDay(Date)) {
    int y = 0, m = 0, d = 0;
    DecodeDate(end, y, m, d);
    for (int i = 1; i <= d; ++i) AddCalendarCell(y, m, i, 0, calendar);
  }

  int ty = 0, tm = 0, td = 0;
  // The qualifier is needed because the parameter Date hides the function of that name.
  DecodeDate(voxa::Date(), ty, tm, td);
  const Ref<IXMLCursor> today = calendar->Select("Cell[(Day='" + TwoDigits(td) + "') and (Month='" + TwoDigits(tm) +
                                                 "') and (Year='" + std::to_string(ty) + "')]");
  // Today may lie outside the weeks shown, in which case no cell is marked. It may also match a
  // cell of the neighbouring month.
  if (today->GetCount() > 0) today->SetAttribute("Today", "");
}

void AddDateSteps(const Ref<IXMLCursor>& Cursor, int PrevYearMonths, int PrevMonthMonths, TDateTime Date,
                  int NextMonthMonths, int NextYearMonths) {
  const Ref<IXMLCursor> steps = Cursor->AppendChild("DateSteps", "");
  // The month counts are passed on with the sign they come with, so the caller gives negative
  // ones, such as -12 and -1, to step back.
  steps->SetValue("PrevYear", DateTimeToStr(IncMonth(Date, PrevYearMonths)));
  steps->SetValue("PrevMonth", DateTimeToStr(IncMonth(Date, PrevMonthMonths)));
  steps->SetValue("PrevWeek", DateTimeToStr(AddDays(Date, -7)));
  steps->SetValue("PrevDay", DateTimeToStr(AddDays(Date, -1)));
  steps->SetValue("NextDay", DateTimeToStr(AddDays(Date, 1)));
  steps->SetValue("NextWeek", DateTimeToStr(AddDays(Date, 7)));
  steps->SetValue("NextMonth", DateTimeToStr(IncMonth(Date, NextMonthMonths)));
  steps->SetValue("NextYear", DateTimeToStr(IncMonth(Date, NextYearMonths)));
}

}  // namespace voxa
