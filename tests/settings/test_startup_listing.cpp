// Start-up leaves the reading of the picture's folder until the first frame is on the screen.
// Whichever handler comes first, it finds file_count, Check1 and the file list as a start-up that
// had read the folder at once leaves them.
#include "support/app_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace gp;
using namespace gp::test;

namespace {

// A folder of n "*.bmp" files: the first two are pictures, the others empty. With n 0 it
// holds one picture whose name the pattern does not match.
struct Folder {
    QTemporaryDir dir;
    QString committed;

    explicit Folder(int n) {
        const QByteArray bytes = bmp24(gradient(8, 6));
        const auto write = [&](const QString& name, bool picture) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && (!picture || f.write(bytes) == bytes.size());
        };
        committed = dir.filePath(n == 0 ? QStringLiteral("a0.dib") : QStringLiteral("a0.bmp"));
        write(QFileInfo(committed).fileName(), true);
        if (n >= 2)
            write(QStringLiteral("a1.bmp"), true);
        for (int i = 2; i < n; ++i)
            write(QStringLiteral("z%1.bmp").arg(i, 5, 10, QChar(u'0')), false);
    }
};

// What a handler can find of the listing.
struct Seen {
    int fileCount;
    bool check1Enabled;
    bool autoChangeControls; // enabled by Check1_Click when there are files
    QStringList entries;
    int listIndex;
    qsizetype selectedRows;
    QString folder;
    QString pathLabel;
    bool operator==(const Seen&) const = default;
};

Seen seen(bmp_sel& s) {
    QStringList entries;
    for (int i = 0; i < s.File1.listCount(); ++i)
        entries << s.File1.entry(i);
    return {s.file_count,
            s.Check1.isEnabled(),
            s.HScroll2.isEnabled(),
            entries,
            s.File1.listIndex(),
            s.File1.selectedItems().size(),
            s.Dir1.path(),
            s.Label1.caption().trimmed()};
}

enum class Reader { Opening, Timer, TimerWhileReading, Check1Ticked, Background };

// The first handler to come after the start.
void firstReader(AppFixture& f, Reader reader) {
    bmp_sel& s = f.sel();
    switch (reader) {
    case Reader::Opening:
        s.openForEditing();
        break;
    case Reader::TimerWhileReading:
        f.app->beginDeferredWork();
        [[fallthrough]];
    case Reader::Timer:
        // The automatic change is due: the tick selects the next entry of the list.
        s.change_count = std::int16_t(s.change_min * 60);
        s.Timer1.fire();
        break;
    case Reader::Check1Ticked:
        s.Check1.setValue(1);
        break;
    case Reader::Background:
        f.app->beginDeferredWork();
        break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Reader)

class StartupListingTest : public QObject {
    Q_OBJECT
private slots:
    void firstHandlerFindsTheWholeListing_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<Reader>("reader");
        const std::pair<const char*, Reader> readers[] = {
            {"the dialog opened", Reader::Opening},
            {"the timer", Reader::Timer},
            {"the timer while the worker reads", Reader::TimerWhileReading},
            {"Check1 ticked", Reader::Check1Ticked},
            {"the reading after the first frame", Reader::Background}};
        for (const int files : {0, 1, 2, 32768})
            for (const auto& [name, reader] : readers)
                QTest::addRow("%d files, %s", files, name) << files << reader;
    }
    void firstHandlerFindsTheWholeListing() {
        QFETCH(int, files);
        QFETCH(Reader, reader);
        static std::map<int, std::unique_ptr<Folder>> folders;
        auto& folder = folders[files];
        if (!folder)
            folder = std::make_unique<Folder>(files);
        const QByteArray ini = "[BMP]\nFILE=" + folder->committed.toUtf8() + "\n";

        // Read at once: the listing as start-up leaves it when the folder is read before
        // anything else happens.
        AppFixture atOnce;
        atOnce.writeIni(ini);
        QVERIFY(atOnce.start());
        firstReader(atOnce, reader);
        const Seen expected = seen(atOnce.sel());

        AppFixture deferred;
        deferred.writeIni(ini);
        QVERIFY(deferred.startUnsettled());
        bmp_sel& s = deferred.sel();
        firstReader(deferred, reader);
        // The folder list is filled when the reading is in and settled, not before.
        if (reader == Reader::Background)
            QTRY_VERIFY_WITH_TIMEOUT(s.Dir1.count() > 0, 30000);
        // Read before the comparison takes the listing itself.
        const int fileCount = s.file_count;
        const bool check1Enabled = s.Check1.isEnabled();
        QCOMPARE(fileCount, expected.fileCount);
        QCOMPARE(check1Enabled, expected.check1Enabled);
        QCOMPARE(seen(s), expected);

        // And as the design counts: capped at 32767, the box enabled when there are any.
        QCOMPARE(fileCount, std::min(files, 32767));
        QCOMPARE(check1Enabled, files > 0);
        QCOMPARE(int(expected.entries.size()), files);
        QCOMPARE(QDir(expected.folder), QDir(folder->dir.path()));
        if (reader == Reader::Timer || reader == Reader::TimerWhileReading) {
            const QString shown = files == 0   ? folder->committed
                                  : files == 1 ? folder->dir.filePath(QStringLiteral("a0.bmp"))
                                               : folder->dir.filePath(QStringLiteral("a1.bmp"));
            QCOMPARE(expected.pathLabel, shown);
        }
        QVERIFY(deferred.platform.messages.empty());
        QCOMPARE(deferred.platform.endCount, 0);
    }

    // A picture that cannot be loaded at start-up leaves the count at 0 and Check1 disabled,
    // though its folder holds pictures that the list shows.
    void failedLoadLeavesTheBoxDisabled() {
        Folder folder(2);
        QVERIFY(QFile::remove(folder.committed));
        AppFixture f;
        f.writeIni("[BMP]\nFILE=" + folder.committed.toUtf8() + "\n");
        QVERIFY(f.startUnsettled());
        QCOMPARE(f.platform.messages.size(), size_t(1));
        f.sel().openForEditing();
        QCOMPARE(f.sel().file_count, 0);
        QVERIFY(!f.sel().Check1.isEnabled());
        QCOMPARE(f.sel().File1.listCount(), 1);
    }
};

QTEST_MAIN(StartupListingTest)
#include "test_startup_listing.moc"
