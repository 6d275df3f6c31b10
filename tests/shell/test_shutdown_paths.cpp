// A signal reaches the program's shut-down through the event loop, once, however many come.
#include "support/app_fixture.h"

#include "shell/shutdown_paths.h"

#include <QtTest>

#include <csignal>
#include <unistd.h>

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
        QTest::newRow("QUIT") << QList<int>{SIGQUIT};
        QTest::newRow("a burst") << QList<int>{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTERM};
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
        // The handler only wakes the event loop; nothing is written before it runs. Should the
        // loop never come back, the alarm ends the program; once it is back, nothing does.
        QVERIFY(!f.readIni().contains("TOP= 600"));
        const unsigned patience = ::alarm(0);
        QVERIFY(patience > 0);
        ::alarm(patience);
        QTRY_COMPARE(f.platform.endCount, 1);
        QCOMPARE(::alarm(0), 0u);
        QCoreApplication::processEvents();
        QCOMPARE(f.platform.endCount, 1);
        const QByteArray ini = f.readIni();
        QVERIFY2(ini.contains("\r\nTOP= 600\r\nLEFT= 900\r\n"), ini.constData());
        QVERIFY(ini.contains("SCALE= 2\r\nTIME= 5\r\n"));
        QVERIFY(ini.contains("X=kept\r\n"));
    }

    // From before start-up: a signal while the start-up warning is open saves, the unread
    // picture included; one before the settings are read leaves the file alone.
    void signalDuringStartup_data() {
        QTest::addColumn<bool>("beforeReading");
        QTest::newRow("during the warning") << false;
        QTest::newRow("before the settings are read") << true;
    }
    void signalDuringStartup() {
        QFETCH(bool, beforeReading);
        AppFixture f;
        const QByteArray gone = f.platform.folder.toUtf8() + "/gone.bmp";
        const QByteArray ini = "[BMP]\nFILE=" + gone + "\nTOP= 300\nSCALE= 2\n";
        f.writeIni(ini);
        f.app = std::make_unique<App>(f.platform);
        ShutdownPaths paths(*f.app);
        const auto signalled = [&] {
            std::raise(SIGTERM);
            QTRY_COMPARE(f.platform.endCount, 1);
        };
        if (beforeReading)
            signalled();
        else
            f.platform.whileBoxOpen = signalled;
        f.app->start();
        QCOMPARE(f.platform.endCount, 1);
        if (beforeReading) {
            QCOMPARE(f.readIni(), ini);
            return;
        }
        QCOMPARE(f.platform.messages.size(), size_t(1));
        QVERIFY(f.readIni().startsWith("[BMP]\nFILE=" + gone));
        QVERIFY(f.readIni().contains("\nTOP= 300\n"));
        QVERIFY(f.readIni().contains("\nSCALE= 2\n"));
    }

    // A reader of a pipe that went away is no reason to end: the program runs on, unsaved.
    void brokenPipeIsIgnored() {
        AppFixture f;
        f.writeIni("[BMP]\nTIME= 5\n");
        QVERIFY(f.start());
        ShutdownPaths paths(*f.app);
        std::raise(SIGPIPE);
        QCoreApplication::processEvents();
        QCOMPARE(f.platform.endCount, 0);
        QCOMPARE(f.readIni(), QByteArray("[BMP]\nTIME= 5\n"));
    }
};

QTEST_MAIN(ShutdownSignals)
#include "test_shutdown_paths.moc"
