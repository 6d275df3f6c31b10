#include "overlay/calendar.h"

namespace gp::calendar {

int weekdayColumn(QStringView abbrev) {
    // Saturday is not compared: every text that is none of the six lands in its column.
    static const char16_t* const names[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri"};
    for (int i = 0; i < 6; ++i)
        if (abbrev == QStringView(names[i]))
            return i;
    return 6;
}

int firstColumn(int todayColumn, int dayOfMonth) {
    static const int added[7] = {1, 0, 6, 5, 4, 3, 2};
    int f = todayColumn + added[dayOfMonth % 7];
    if (f >= 7)
        f -= 7;
    return f;
}

int daysInMonth(int month, int year) {
    if (month == 2)
        return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11)
        return 30;
    return 31;
}

} // namespace gp::calendar
