#pragma once
// Calendar arithmetic of the month grid, free of any window.
#include <QStringView>

namespace gp::calendar {

// Weekday column from its English abbreviation: "Sun" 0 .. "Fri" 5; any other text 6.
int weekdayColumn(QStringView abbrev);

// Column (0 = Sunday) of the 1st of the month, from today's column and day of the month.
int firstColumn(int todayColumn, int dayOfMonth);

// Days of a month; the year matters only for February.
int daysInMonth(int month, int year);

} // namespace gp::calendar
