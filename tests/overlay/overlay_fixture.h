#pragma once
// A started program whose clock the test sets, and the checks of the month grid that several
// overlay tests share.
#include "support/app_fixture.h"

#include <QTest>

namespace gp::test {

// A Friday in May 2024, which begins on a Wednesday: the 1st stands in cell 3, the 17th in
// cell 19.
inline const QDateTime kFriday(QDate(2024, 5, 17), QTime(10, 20, 30));

struct OverlayFixture : AppFixture {
    // Starts the program with its clock at `at`; no picture unless the settings file names one.
    bool startAt(const QDateTime& at) {
        platform.clock = at;
        return start();
    }
    // One clock tick at `at`, as Timer2 raises it.
    void tickAt(const QDateTime& at) {
        platform.clock = at;
        box().Timer2_Timer();
    }
};

// Clicks on the dialog's overlay group, one letter each: '4' to '6' the mode buttons,
// 'c' "色の変更", 'f' "フォント(大)", 'x' the dialog's "初期設定".
inline void play(bmp_sel& sel, const QString& script) {
    for (const QChar c : script) {
        switch (c.unicode()) {
        case '4': sel.Option4.click(); break;
        case '5': sel.Option5.click(); break;
        case '6': sel.Option6.click(); break;
        case 'c': sel.Command3.click(); break;
        case 'f': sel.Check3.click(); break;
        case 'x': sel.Command1.click(); break;
        default: QFAIL("unknown step");
        }
    }
}

// Checks every cell against the month whose 1st stands in `firstCell` and which has `days`
// days, with `today` marked; `weekdays` is the colour of the Monday-to-Friday cells.
inline void expectGrid(const P_Box& box, int firstCell, int days, int today,
                       OleColor weekdays = color::Black) {
    int marked = 0;
    for (int i = 0; i < 42; ++i) {
        const Label& cell = box.Label4[size_t(i)];
        const int k = i - firstCell + 1;
        const bool inMonth = k >= 1 && k <= days;
        const bool isToday = inMonth && k == today;
        const int col = i % 7;
        const OleColor want = isToday    ? color::Green
                              : col == 0 ? color::Red
                              : col == 6 ? color::Blue
                                         : weekdays;
        QVERIFY2(cell.caption() == (inMonth ? QString::number(k) : QString()),
                 qPrintable(QStringLiteral("cell %1 caption %2").arg(i).arg(cell.caption())));
        QVERIFY2(cell.tag() == (isToday ? u"1" : u"0"),
                 qPrintable(QStringLiteral("cell %1 tag %2").arg(i).arg(cell.tag())));
        QVERIFY2(cell.foreColor() == want,
                 qPrintable(QStringLiteral("cell %1 colour %2").arg(i).arg(cell.foreColor(), 0, 16)));
        marked += isToday;
    }
    QCOMPARE(marked, 1);
}

// "Sun" and "Sat" keep their red and blue; "Mon" to "Fri" have `weekdays`; captions never change.
inline void expectHeader(const P_Box& box, OleColor weekdays) {
    static const char* const names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i) {
        const Label& l = box.Label3[size_t(i)];
        QCOMPARE(l.caption(), QString::fromLatin1(names[i]));
        QCOMPARE(l.foreColor(), i == 0 ? color::Red : i == 6 ? color::Blue : weekdays);
    }
}

// The overlay's labels are shown or hidden together.
inline bool gridShown(const P_Box& box, bool shown) {
    for (const Label& l : box.Label3)
        if (l.isVisibleTo(&box.Picture1) != shown)
            return false;
    for (const Label& l : box.Label4)
        if (l.isVisibleTo(&box.Picture1) != shown)
            return false;
    return true;
}

} // namespace gp::test
