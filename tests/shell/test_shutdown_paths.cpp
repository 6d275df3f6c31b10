// A signal reaches the program's shut-down through the event loop, once, however many come.
#include "support/app_fixture.h"

#include "shell/shutdown_paths.h"

#include <QtTest>

#include <csignal>

using namespace gp;
using namespace gp::test;

class ShutdownSignals : public QObject {
    Q_OBJECT
  private slots:
    void signalRunsTheShutDownOnce_data() {
        QTest::addColumn<QList<int>>("sent");
        QTest::newRow("TERM") << QList<int>{SIGTERM};
        QTest::newRow("HUP") << QList<int>{SIGHUP};
        QTest::newRow("INT") << QList<int>{SIGINT};
        QTest::newRow("a burst") << QList<int>{SIGTERM, SIGHUP, SIGINT, SIGTERM};
    }
    void signalRunsTheShutDownOnce() {
        QFETCH(QList<int>, sent);
        AppFixture f;
        f.writeIni("[BMP]\r\nTOP= 300\r\nLEFT= 450\r\nSCALE= 2\r\nTIME= 5\r\nX=kept\r\n");
        QVERIFY(f.start());
        ShutdownPaths paths(*f.app);
        f.box().move(900, 600);
        for (const int sig : sent)
            std::raise(sig);
        // The handler only wakes the event loop; nothing is written before it runs.
        QVERIFY(!f.readIni().contains("TOP= 600"));
        QTRY_COMPARE(f.platform.endCount, 1);
        QCoreApplication::processEvents();
        QCOMPARE(f.platform.endCount, 1);
        const QByteArray ini = f.readIni();
        QVERIFY2(ini.contains("\r\nTOP= 600\r\nLEFT= 900\r\n"), ini.constData());
        QVERIFY(ini.contains("SCALE= 2\r\nTIME= 5\r\n"));
        QVERIFY(ini.contains("X=kept\r\n"));
    }
};

QTEST_MAIN(ShutdownSignals)
#include "test_shutdown_paths.moc"
