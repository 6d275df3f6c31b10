// The program's reading of the wall clock: the local date and time of the user's zone, whatever
// its offset from UTC.
#include "platform/real_platform.h"

#include <QScopeGuard>
#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace gp;

// Each row switches the whole process to another time zone, then compares the program's clock with
// Qt's own.
class RealClockTest : public QObject {
    Q_OBJECT
private slots:
    void readsTheLocalTime_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC0");
        // In a TZ string the sign is the reverse of the usual notation: XYZ-5:45 lies 5 h 45 min
        // ahead of UTC, while NST3:30 lies behind it.
        QTest::newRow("ahead by 5:45") << QByteArray("XYZ-5:45");
        QTest::newRow("behind by 3:30, summer time part of the year")
            << QByteArray("NST3:30NDT,M3.2.0,M11.1.0");
        QTest::newRow("ahead by 13") << QByteArray("TOT-13");
    }
    void readsTheLocalTime() {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        // The old zone comes back on an early return too, and a variable that was unset is unset
        // again, not left empty.
        const auto restore = qScopeGuard([&] {
            if (before.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", before);
            tzset();
        });
        RealPlatform platform;
        const QDateTime read = platform.now();
        const QDateTime local = QDateTime::currentDateTime();
        QCOMPARE(read.offsetFromUtc(), local.offsetFromUtc());
        QVERIFY(qAbs(read.msecsTo(local)) < 1000);
        // The fields the clock shows, not only the instant.
        const qint64 apart = QDateTime(read.date(), read.time(), Qt::UTC)
                                 .msecsTo(QDateTime(local.date(), local.time(), Qt::UTC));
        // Qt's clock is read second, so the difference cannot be negative unless the clock is set
        // back.
        QVERIFY2(apart >= 0 && apart < 1000, qPrintable(QString::number(apart)));
    }
};

QTEST_GUILESS_MAIN(RealClockTest)
#include "test_real_clock.moc"
