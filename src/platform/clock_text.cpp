#include "platform/clock_text.h"

namespace gp {
namespace {
QString two(int v) { return QString::number(v).rightJustified(2, u'0'); }
} // namespace

QString dateText(const QDateTime& t) {
    const QDate d = t.date();
    return two(d.month()) + u'-' + two(d.day()) + u'-' +
           QString::number(d.year()).rightJustified(4, u'0');
}

QString timeText(const QDateTime& t) {
    const QTime tm = t.time();
    return two(tm.hour()) + u':' + two(tm.minute()) + u':' + two(tm.second());
}

QString weekdayAbbrev(const QDate& d) {
    static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const int dow = d.dayOfWeek(); // 1 = Monday .. 7 = Sunday
    return dow >= 1 && dow <= 7 ? QString::fromLatin1(names[dow - 1]) : QString();
}

int dayOfMonth(const QDate& d) { return d.day(); }
int monthOf(const QDate& d) { return d.month(); }
int yearOf(const QDate& d) { return d.year(); }

} // namespace gp
