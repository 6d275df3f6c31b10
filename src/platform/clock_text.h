#pragma once
// Date and time texts in fixed forms, whatever the user's locale: a localised weekday or digit
// would put the calendar in the wrong columns.
#include <QDateTime>
#include <QString>

namespace gp {

QString dateText(const QDateTime& t); // mm-dd-yyyy
QString timeText(const QDateTime& t); // hh:mm:ss, 24-hour
// Milliseconds from `t` until just after the next second begins: a reading taken then shows the
// new second even when the timer and the clock disagree by a millisecond.
int msToNextSecond(const QDateTime& t);

// The parts of a date that the patterns "ddd", "d", "m" and "yyyy" give.
QString weekdayAbbrev(const QDate& d); // "Sun" .. "Sat", always English
int dayOfMonth(const QDate& d);
int monthOf(const QDate& d);
int yearOf(const QDate& d);

} // namespace gp
