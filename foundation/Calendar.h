// The month calendar and date-steps documents that utility pages render with XSL, and the
// date arithmetic behind them (month bounds, whole weeks Monday to Sunday, ISO 8601 weeks).
#pragma once

#include <string>

#include "interfaces/IXMLCursor.h"
#include "platform/rtl/DateTime.h"

namespace voxa {

/// Appends "Calendar" (attributes Name, MonthDate, MonthName, Month, Year) under the cursor's node,
/// with one "Cell" per day of the whole weeks that cover Date's month; today's cell gets "Today".
void BuildCalendar(const std::string& Name, const Ref<IXMLCursor>& Cursor, TDateTime Date);
/// Appends one "Cell" for the day under Calendar (a cursor on the Calendar element).
void AddCalendarCell(int Year, int Month, int Day, int InSelectedMonth, const Ref<IXMLCursor>& Calendar);
/// Appends "DateSteps" with the dates a year, month, week and day before and after Date.
void AddDateSteps(const Ref<IXMLCursor>& Cursor, int PrevYearMonths, int PrevMonthMonths, TDateTime Date,
                  int NextMonthMonths, int NextYearMonths);

/// Days of Month in Year; 0 for a month outside 1 to 12.
int MonthLength(int Month, int Year);
/// The first and the last day of Date's month.
TDateTime MonthFirstDay(TDateTime Date);
TDateTime MonthLastDay(TDateTime Date);
/// The Monday on or before the first of Date's month; the Sunday on or after its last day.
TDateTime CalendarFirstDay(TDateTime Date);
TDateTime CalendarLastDay(TDateTime Date);
/// 1 = Monday to 7 = Sunday.
int IsoWeekday(TDateTime Date);
/// The ISO 8601 week-numbering year and week of Date.
void DecodeIsoWeek(TDateTime Date, int& Year, int& Week);
/// The ISO 8601 week of Date (1 to 53).
int IsoWeekOfYear(TDateTime Date);

}  // namespace voxa
