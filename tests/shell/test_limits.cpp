// The settings at the limits: places and paths of any length the system allows come back whole,
// a picture that cannot be read at start-up stays the user's choice, and a save that fails says
// which file and why.
#include "support/app_fixture.h"

#include "shell/settings_values.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace gp;
using namespace gp::test;

namespace {

// A picture whose path is longer than the 256-character field: three folders of 100 bytes.
QString deepPicture(AppFixture& f) {
    QString folder = f.platform.folder;
    for (const char c : {'d', 'e', 'f'})
        folder += u'/' + QString(100, QChar::fromLatin1(c));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/long.bmp");
    writeBmp(path, gradient(12, 10));
    return path;
}

bool shows(const ShownMessage& m, const QString& part) { return m.text.contains(part); }

} // namespace

class LimitsTest : public QObject {
    Q_OBJECT
  private slots:
    // Every place the program can write comes back whole, at start-up and through the next save.
    void placesRoundTrip_data() {
        QTest::addColumn<QByteArray>("top");
        QTest::addColumn<QByteArray>("left");
        QTest::newRow("six digits") << QByteArray(" 105000") << QByteArray(" 3870");
        QTest::newRow("minus and five digits") << QByteArray(" 300") << QByteArray("-10500");
        QTest::newRow("the far corner of 16-bit pixels")
            << QByteArray(" 491505") << QByteArray("-491520");
    }
    void placesRoundTrip() {
        QFETCH(QByteArray, top);
        QFETCH(QByteArray, left);
        AppFixture f;
        f.writeIni("[BMP]\nFILE=" + f.picture("a.bmp", 20, 20).toUtf8() + "\nTOP=" + top +
                   "\nLEFT=" + left + "\n");
        QVERIFY(f.start());
        QCOMPARE(f.box().top(), top.trimmed().toFloat());
        QCOMPARE(f.box().left(), left.trimmed().toFloat());
        f.main().Command4_Click();
        QVERIFY2(f.readIni().contains("\nTOP=" + top + "\nLEFT=" + left + "\n"),
                 f.readIni().constData());
    }

    // A path longer than the field is kept whole from the settings file, through the dialog's
    // "O K" and into the next save; a shorter one keeps its padding.
    void longPathRoundTrips() {
        AppFixture f;
        const QString pic = deepPicture(f);
        QVERIFY(pic.toUtf8().size() > 300);
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\n");
        QVERIFY(f.start());
        QVERIFY(f.platform.messages.empty());
        QCOMPARE(pathOf(f.g().BMP_FILE), pic);
        QVERIFY(f.box().isVisible());
        f.main().Command4_Click();
        QVERIFY(f.readIni().startsWith("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP="));
    }
    void longPathThroughTheDialog() {
        AppFixture f;
        const QString pic = deepPicture(f);
        QVERIFY(f.start());
        f.main().Command2_Click();
        f.sel().Dir1.setPath(QFileInfo(pic).absolutePath());
        QCOMPARE(f.sel().File1.listCount(), 1);
        f.sel().File1.setListIndex(0);
        QCOMPARE(pathOf(f.sel().Label1.caption()), pic);
        f.sel().Command2.click();
        QVERIFY(f.platform.messages.empty());
        QCOMPARE(pathOf(f.g().BMP_FILE), pic);
        QVERIFY(f.box().isVisible());
        f.main().Command4_Click();
        QVERIFY(f.readIni().startsWith("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP="));
    }

    // A picture that cannot be read at start-up is not shown, the warning names it and says
    // why, and the settings file keeps it for the next start.
    void startupFailureKeepsTheChoice_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing (media not mounted)")
            << QStringLiteral("gone.bmp") << QByteArray() << QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("a folder") << QStringLiteral("dir.bmp") << QByteArray("/") << QString();
        QTest::newRow("being rewritten (empty)") << QStringLiteral("empty.bmp") << QByteArray("0")
                                                 << QString();
        QTest::newRow("damaged") << QStringLiteral("bad.bmp") << QByteArray("hello, world\n")
                                 << QString();
        // 16385 x 16385 pixels: more than the memory a picture may take.
        QTest::newRow("too large")
            << QStringLiteral("huge.bmp")
            << QByteArray("BM\x46\0\0\0\0\0\0\0\x36\0\0\0(\0\0\0\x01\x40\0\0\x01\x40\0\0\x01\0"
                          "\x18\0",
                          30)
            << QString();
    }
    void startupFailureKeepsTheChoice() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        AppFixture f;
        const QString pic = f.platform.folder + u'/' + name;
        if (content == "/") {
            QVERIFY(QDir().mkdir(pic));
        } else if (!content.isEmpty()) {
            QFile out(pic);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content == "0" ? QByteArray() : content);
        }
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP= 4605\n");
        QVERIFY(f.start());
        QVERIFY(!f.box().isVisible());
        QCOMPARE(f.platform.messages.size(), size_t(1));
        const ShownMessage& m = f.platform.messages[0];
        QCOMPARE(m.title, QStringLiteral("注意"));
        QVERIFY(m.text.startsWith(QStringLiteral("設定された画像ファイルがありません。")));
        QVERIFY2(shows(m, pic), qPrintable(m.text));
        QVERIFY2(m.text.count(u'\n') >= 2, qPrintable(m.text)); // a line for the reason
        if (!reason.isEmpty())
            QVERIFY2(shows(m, reason), qPrintable(m.text));
        // Restoring the control window and "ＯＫ" do not show a picture that is not there.
        f.main().Command1_Click();
        QVERIFY(!f.box().isVisible());
        f.main().Command4_Click();
        QCOMPARE(f.platform.endCount, 1);
        QVERIFY2(f.readIni().startsWith("[BMP]\nFILE=" + fixedWidth(pic).toUtf8() + "\nTOP= 4605\n"),
                 f.readIni().constData());
    }

    // Until the user commits another picture: then that one is saved.
    void anotherPictureReplacesTheUnreadOne() {
        AppFixture f;
        f.writeIni("[BMP]\nFILE=" + f.platform.folder.toUtf8() + "/gone.bmp\n");
        const QString other = f.picture("b.bmp", 10, 10);
        QVERIFY(f.start());
        f.main().Command2_Click();
        f.sel().File1.setListIndex(0);
        f.sel().Command2.click();
        QVERIFY(f.box().isVisible());
        f.main().Command4_Click();
        QVERIFY(f.readIni().startsWith("[BMP]\nFILE=" + fixedWidth(other).toUtf8() + "\n"));
    }
};

QTEST_MAIN(LimitsTest)
#include "test_limits.moc"
