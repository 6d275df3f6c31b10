// The month grid over real months, and the weekday text that places the month in its columns.
#include "overlay/overlay_fixture.h"

#include "overlay/calendar.h"

using namespace gp;
using namespace gp::test;

class LoadDayTest : public QObject {
    Q_OBJECT
private slots:
    // The first cell and the day count are the calendar's own facts, not derived from the code.
    void monthGrid_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("firstCell");
        QTest::addColumn<int>("days");
        QTest::newRow("January 2022, 31 days from a Saturday, today the 1st")
            << QDate(2022, 1, 1) << 6 << 31;
        QTest::newRow("September 2018, 30 days from a Saturday, today Sunday the 30th")
            << QDate(2018, 9, 30) << 6 << 30;
        QTest::newRow("October 2022, 31 days from a Saturday, today Monday the 31st")
            << QDate(2022, 10, 31) << 6 << 31;
        QTest::newRow("December 2023, 31 days from a Friday, today Sunday the 31st")
            << QDate(2023, 12, 31) << 5 << 31;
        QTest::newRow("February 1900, not a leap year") << QDate(1900, 2, 28) << 4 << 28;
        QTest::newRow("February 2000, leap year by 400") << QDate(2000, 2, 29) << 2 << 29;
        QTest::newRow("February 2023") << QDate(2023, 2, 1) << 3 << 28;
        QTest::newRow("February 2024, today a Saturday") << QDate(2024, 2, 17) << 4 << 29;
        QTest::newRow("February 2100, today Sunday the 7th") << QDate(2100, 2, 7) << 1 << 28;
        QTest::newRow("July 1997, today Thursday the 31st") << QDate(1997, 7, 31) << 2 << 31;
    }
    void monthGrid() {
        QFETCH(QDate, today);
        QFETCH(int, firstCell);
        QFETCH(int, days);
        OverlayFixture f;
        QVERIFY(f.startAt(QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30))));
        P_Box& box = f.box();
        // Leftovers of every kind, so that whatever the layout fails to reset shows.
        for (Label& cell : box.Label4) {
            cell.setCaption(QStringLiteral("x"));
            cell.setTag(QStringLiteral("1"));
            cell.setForeColor(color::White);
        }
        for (int i = 1; i <= 5; ++i)
            box.Label3[size_t(i)].setForeColor(color::White);

        f.platform.clock = QDateTime(today, QTime(12, 0));
        box.LOAD_DAY();

        expectGrid(box, firstCell, days, today.day());
        expectHeader(box, color::Black);
        // Neither visibility nor the clock's labels belong to the layout.
        QVERIFY(gridShown(box, false));
        QCOMPARE(box.Label1.caption(), QStringLiteral("Label1"));
        QCOMPARE(box.Label2.caption(), QStringLiteral("Label2"));
        QCOMPARE(box.Label2.foreColor(), color::SysWindowText);
    }

    void laidOutTheSameWhenShown() {
        OverlayFixture f;
        QVERIFY(f.startAt(QDateTime(QDate(2022, 1, 1), QTime(8, 0))));
        P_Box& box = f.box();
        f.sel().Option5.click();
        QVERIFY(gridShown(box, true));
        box.LOAD_DAY();
        box.LOAD_DAY();
        QVERIFY(gridShown(box, true));
        expectGrid(box, 6, 31, 1);
    }

    // Only the six compared names count; anything else, a translated or lower-case name
    // included, lands in the Saturday column.
    void weekdayColumn_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column");
        QTest::newRow("Sun") << "Sun" << 0;
        QTest::newRow("Mon") << "Mon" << 1;
        QTest::newRow("Tue") << "Tue" << 2;
        QTest::newRow("Wed") << "Wed" << 3;
        QTest::newRow("Thu") << "Thu" << 4;
        QTest::newRow("Fri") << "Fri" << 5;
        QTest::newRow("Sat") << "Sat" << 6;
        QTest::newRow("Japanese") << QStringLiteral("日") << 6;
        QTest::newRow("lower case") << "sun" << 6;
        QTest::newRow("whole name") << "Sunday" << 6;
        QTest::newRow("empty") << "" << 6;
    }
    void weekdayColumn() {
        QFETCH(QString, text);
        QFETCH(int, column);
        QCOMPARE(calendar::weekdayColumn(text), column);
    }
};

QTEST_MAIN(LoadDayTest)
#include "test_load_day.moc"
