// The clock tick: its texts whatever the locale, the design captions before it, and the grid
// that follows the date across midnight, month ends and a clock set back.
#include "overlay/overlay_fixture.h"

#include "platform/clock_text.h"

#include <QLocale>

using namespace gp;
using namespace gp::test;

class ClockTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // A localised weekday would put every month in the wrong columns, and localised digits or a
    // 12-hour clock would change the texts.
    void textsWhateverTheLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("system") << QLocale::system();
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan);
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("ar_EG, other digits") << QLocale(QLocale::Arabic, QLocale::Egypt);
        QTest::newRow("en_US, 12-hour") << QLocale(QLocale::English, QLocale::UnitedStates);
    }
    void textsWhateverTheLocale() {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        static const char* const week[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(weekdayAbbrev(QDate(2024, 5, 12 + i)), QString::fromLatin1(week[i]));
        QCOMPARE(dateText(QDateTime(QDate(1900, 2, 3), QTime(0, 0))), QStringLiteral("02-03-1900"));
        QCOMPARE(timeText(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0))), QStringLiteral("00:00:00"));
        QCOMPARE(timeText(QDateTime(QDate(2024, 1, 1), QTime(13, 5, 9))), QStringLiteral("13:05:09"));

        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        f.box().Timer2_Timer();
        QCOMPARE(f.box().Label1.caption(), QStringLiteral("10:20:30"));
        QCOMPARE(f.box().Label2.caption(), QStringLiteral("05-17-2024"));
        expectGrid(f.box(), 3, 31, 17);
    }

    void designCaptionsUntilFirstTick() {
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        QCOMPARE(box.Timer2.interval(), 200);
        QCOMPARE(box.Label1.caption(), QStringLiteral("Label1"));
        QCOMPARE(box.Label2.caption(), QStringLiteral("Label2"));
        QCOMPARE(box.last_date, QStringLiteral("05-17-2024"));
        box.Timer2.fire();
        QCOMPARE(box.Label1.caption(), QStringLiteral("10:20:30"));
        QCOMPARE(box.Label2.caption(), QStringLiteral("05-17-2024"));
    }

    // The tick that first sees the new date lays out its grid at once, whichever way the
    // date moved.
    void dateChange_data() {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("firstCell");
        QTest::addColumn<int>("days");
        QTest::newRow("midnight") << QDateTime(QDate(2024, 5, 17), QTime(23, 59, 59, 900))
                                  << QDateTime(QDate(2024, 5, 18), QTime(0, 0, 0, 100))
                                  << "00:00:00" << "05-18-2024" << 3 << 31;
        QTest::newRow("month end") << QDateTime(QDate(2022, 1, 31), QTime(23, 59, 59))
                                   << QDateTime(QDate(2022, 2, 1), QTime(0, 0, 0))
                                   << "00:00:00" << "02-01-2022" << 2 << 28;
        QTest::newRow("into a leap day") << QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59))
                                         << QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0))
                                         << "00:00:00" << "02-29-2024" << 4 << 29;
        QTest::newRow("out of a leap day") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))
                                           << QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0))
                                           << "00:00:00" << "03-01-2024" << 5 << 31;
        QTest::newRow("year end") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))
                                  << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0))
                                  << "00:00:00" << "01-01-2024" << 1 << 31;
        QTest::newRow("clock set back a month") << QDateTime(QDate(2024, 3, 1), QTime(9, 0))
                                                << QDateTime(QDate(2024, 2, 20), QTime(21, 15, 7))
                                                << "21:15:07" << "02-20-2024" << 4 << 29;
    }
    void dateChange() {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(QString, time);
        QFETCH(QString, date);
        QFETCH(int, firstCell);
        QFETCH(int, days);
        OverlayFixture f;
        QVERIFY(f.startAt(before));
        f.tickAt(before);
        f.tickAt(after);
        P_Box& box = f.box();
        QCOMPARE(box.Label1.caption(), time);
        QCOMPARE(box.Label2.caption(), date);
        QCOMPARE(box.last_date, date);
        expectGrid(box, firstCell, days, after.date().day());
    }

    // A layout per tick would undo the colours of the calendar's scheme five times a second.
    void sameDateKeepsTheGrid() {
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        f.tickAt(kFriday);
        box.Label4[10].setForeColor(color::White);
        f.tickAt(kFriday.addMSecs(200));
        f.tickAt(kFriday.addSecs(3600));
        QCOMPARE(box.Label1.caption(), QStringLiteral("11:20:30"));
        QCOMPARE(box.Label4[10].foreColor(), color::White);
    }

    // Hidden labels keep their texts current, so the overlay is right the moment it returns.
    void runsWhileHiddenAndInNone() {
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        f.sel().Option6.click();
        QVERIFY(!box.isVisible());
        QVERIFY(!box.Label1.isVisibleTo(&box));
        f.tickAt(QDateTime(QDate(2024, 6, 3), QTime(7, 8, 9)));
        QCOMPARE(box.Label1.caption(), QStringLiteral("07:08:09"));
        QCOMPARE(box.Label2.caption(), QStringLiteral("06-03-2024"));
        expectGrid(box, 6, 30, 3);
    }

    // The clock wakes just after each second begins, by itself, and again after every tick:
    // each change of the texts shows within a few milliseconds of the second.
    void clockWakesJustAfterEachSecond() {
        QCOMPARE(msToNextSecond(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 0))), 1002);
        QCOMPARE(msToNextSecond(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 250))), 752);
        QCOMPARE(msToNextSecond(QDateTime(QDate(2024, 1, 1), QTime(23, 59, 59, 999))), 3);

        OverlayFixture f;
        QVERIFY(f.startAt(kFriday.addMSecs(-10))); // 10 ms before 10:20:30
        P_Box& box = f.box();
        QCOMPARE(box.Timer2.interval(), 200);
        QVERIFY(box.Timer2.msToWake() <= 12);
        f.platform.clock = kFriday;
        QVERIFY(QTest::qWaitFor([&] { return box.Label1.caption() == u"10:20:30"; }, 5000));
        // Woken at the second, it sleeps until the next one: not five times a second.
        QVERIFY(box.Timer2.msToWake() > 200);
        f.platform.clock = kFriday.addSecs(1); // read when that wake-up comes
        QVERIFY(QTest::qWaitFor([&] { return box.Label1.caption() == u"10:20:31"; }, 5000));
        box.Timer2.setInterval(0);
    }
};

QTEST_MAIN(ClockTest)
#include "test_clock.moc"
