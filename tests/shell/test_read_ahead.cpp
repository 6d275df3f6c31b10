// Start-up reads the committed picture while its windows are built; a reading that start-up
// does not take over is never shown later.
#include "support/app_fixture.h"

#include "support/limited_child.h"

#include "picture/early_load.h"
#include "platform/image/bmp/picture_file.h"
#include "shell/system_limits.h"

#include <QTest>

using namespace gp;
using namespace gp::test;

class ReadAheadTest : public QObject {
    Q_OBJECT

    static QByteArray ini(const QString& picture, int scale) {
        return "[BMP]\nFILE=" + picture.toUtf8() + "\nSCALE=" + QByteArray::number(scale) + "\n";
    }

private slots:
    // Read ahead or not, start-up shows the committed picture pixel for pixel; at a divisor it
    // is read through the shrink, never whole ahead of it.
    void startUpShowsTheCommittedPicture_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("ahead");
        QTest::newRow("own size, read ahead") << 1 << true;
        QTest::newRow("own size") << 1 << false;
        QTest::newRow("half, read ahead") << 2 << true;
    }
    void startUpShowsTheCommittedPicture() {
        QFETCH(int, scale);
        QFETCH(bool, ahead);
        AppFixture f;
        const QString picture = f.picture("p.bmp", 40, 30);
        f.writeIni(ini(picture, scale));
        if (ahead)
            readPictureAhead(f.platform);
        QVERIFY(f.start());
        const QImage file = loadPictureFile(picture).image;
        const QImage shown = f.box().Picture1.image();
        QCOMPARE(shown.size(), file.size() / scale);
        if (scale == 1)
            QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
                     file.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(f.box().Picture2.width(), 40.0f * 15);
    }

    // Start-up reads ahead on threads only where the address space has no bound, which the
    // threads' stacks and arenas could leave too small for the toolkit's font code.
    void readsAheadOnlyWithoutBound() {
        bool unbounded = true;
        for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
            rlimit lim{};
            QCOMPARE(::getrlimit(resource, &lim), 0);
            unbounded = unbounded && lim.rlim_cur == RLIM_INFINITY;
        }
        QCOMPARE(threadsToSpare(3), unbounded);
        QCOMPARE(inLimitedChild(rlim_t(1) << 30, [] { return !threadsToSpare(3); }), 0);
    }

    // The settings named another picture by the time start-up loaded: the reading is given up,
    // and the picture read ahead, changed since, is read from its file when it is chosen.
    void aReadingNotTakenOverIsGivenUp() {
        AppFixture f;
        const QString early = f.picture("early.bmp", 40, 30);
        const QString committed = f.picture("committed.bmp", 20, 10);
        startEarlyPictureLoad(early);
        f.writeIni(ini(committed, 1));
        QVERIFY(f.start());
        QCOMPARE(f.box().Picture1.image().size(), QSize(20, 10));
        QVERIFY(writeBmp(early, gradient(16, 12)));
        f.sel().Label1.setCaption(early);
        QVERIFY(f.sel().temp_load());
        QCOMPARE(f.box().Picture1.image().size(), QSize(16, 12));
    }
};

QTEST_MAIN(ReadAheadTest)
#include "test_read_ahead.moc"
