#include "platform/clock_text.h"

namespace gp {
namespace {

// The clock asks for both texts five times a second all day: they are written digit by digit,
// never through a locale or a format string.
constexpr char16_t digit(int v) { return char16_t(u'0' + v); }

void putTwo(char16_t* at, int v) {
    at[0] = digit(v / 10 % 10);
    at[1] = digit(v % 10);
}

QString fromUtf16(const char16_t* s, qsizetype n) { return QString(reinterpret_cast<const QChar*>(s), n); }

} // namespace

QString dateText(const QDateTime& t) {
    const QDate d = t.date();
    const int y = d.year();
    if (y < 0 || y > 9999)
        return QStringLiteral("%1-%2-%3")
            .arg(d.month(), 2, 10, QChar(u'0'))
            .arg(d.day(), 2, 10, QChar(u'0'))
            .arg(y, 4, 10, QChar(u'0'));
    char16_t s[10] = {0, 0, u'-', 0, 0, u'-', 0, 0, 0, 0};
    putTwo(s, d.month());
    putTwo(s + 3, d.day());
    putTwo(s + 6, y / 100);
    putTwo(s + 8, y % 100);
    return fromUtf16(s, 10);
}

QString timeText(const QDateTime& t) {
    const QTime tm = t.time();
    char16_t s[8] = {0, 0, u':', 0, 0, u':', 0, 0};
    putTwo(s, tm.hour());
    putTwo(s + 3, tm.minute());
    putTwo(s + 6, tm.second());
    return fromUtf16(s, 8);
}

QString weekdayAbbrev(const QDate& d) {
    static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const int dow = d.dayOfWeek(); // 1 = Monday .. 7 = Sunday
    return dow >= 1 && dow <= 7 ? QString::fromLatin1(names[dow - 1]) : QString();
}

int dayOfMonth(const QDate& d) { return d.day(); }
int monthOf(const QDate& d) { return d.month(); }
int yearOf(const QDate& d) { return d.year(); }

int msToNextSecond(const QDateTime& t) {
    constexpr int kAfterTheSecond = 2;
    return 1000 - t.time().msec() + kAfterTheSecond;
}

} // namespace gp
