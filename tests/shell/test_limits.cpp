// The settings at the limits: places and paths of any length the system allows come back whole,
// a picture that cannot be read at start-up stays the user's choice, and a save that fails says
// which file and why.
#include "support/app_fixture.h"

#include "shell/settings_values.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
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
        QTest::addColumn<QString>("reason");     // in the interface's language
        QTest::addColumn<QString>("system");     // the system's own words, where it has some
        QTest::newRow("missing (media not mounted)")
            << QStringLiteral("gone.bmp") << QByteArray() << QStringLiteral("ファイルを開けません")
            << QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("a folder") << QStringLiteral("dir.bmp") << QByteArray("/")
                                  << QStringLiteral("フォルダです") << QString();
        QTest::newRow("being rewritten (empty)") << QStringLiteral("empty.bmp") << QByteArray("0")
                                                 << QStringLiteral("ファイルが空です") << QString();
        QTest::newRow("damaged") << QStringLiteral("bad.bmp") << QByteArray("hello, world\n")
                                 << QStringLiteral("BMP 画像として読み込めません") << QString();
        // A header of 16385 x 16385 pixels: more than the memory a picture may take.
        QByteArray huge = bmp24(gradient(1, 1));
        qToLittleEndian<quint32>(16385, huge.data() + 18);
        qToLittleEndian<quint32>(16385, huge.data() + 22);
        QTest::newRow("too large") << QStringLiteral("huge.bmp") << huge
                                   << QStringLiteral("画像が大きすぎます") << QString();
    }
    void startupFailureKeepsTheChoice() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QFETCH(QString, system);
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
        QVERIFY2(shows(m, QStringLiteral("理由: ") + reason), qPrintable(m.text));
        if (!system.isEmpty())
            QVERIFY2(shows(m, system), qPrintable(m.text));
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

    // A save that fails says which file and why, in a box that lets the user try again (here
    // once the cause is gone) or quit anyway; the file stays as it was. The settings file is
    // an installed program's, in the user's config folder.
    void failedSaveIsTold_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("retried");
        QTest::newRow("read-only file") << QStringLiteral("read-only") << EACCES << false;
        QTest::newRow("read-only file, made writable, saved")
            << QStringLiteral("read-only") << EACCES << true;
        QTest::newRow("link loop") << QStringLiteral("loop") << ELOOP << false;
        QTest::newRow("a folder in place of the file") << QStringLiteral("folder") << EISDIR
                                                       << false;
        QTest::newRow("a config folder that cannot be made")
            << QStringLiteral("no config folder") << ENOTDIR << false;
        QTest::newRow("far larger than any the program writes")
            << QStringLiteral("huge") << EFBIG << false;
    }
    void failedSaveIsTold() {
        QFETCH(QString, cause);
        QFETCH(int, error);
        QFETCH(bool, retried);
        AppFixture f;
        f.platform.folder = QStringLiteral("/usr/bin");
        f.platform.config = m_config->path();
        QString ini = m_config->filePath(QStringLiteral("glimmerpad2/GLIMMER.INI"));
        QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
        const QByteArray before = "[BMP]\nTIME= 9\n";
        const auto writeIni = [&] {
            QFile out(ini);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(before);
        };
        const auto readIni = [&] {
            QFile in(ini);
            return in.open(QIODevice::ReadOnly) ? in.read(1024) : QByteArray();
        };
        std::function<void()> remedy;
        if (cause == u"read-only") {
            writeIni();
            QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            remedy = [ini] { QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner); };
        } else if (cause == u"loop") {
            QVERIFY(QFile::link(ini + QStringLiteral(".b"), ini));
            QVERIFY(QFile::link(ini, ini + QStringLiteral(".b")));
        } else if (cause == u"folder") {
            QVERIFY(QDir().mkdir(ini));
        } else if (cause == u"huge") {
            writeIni();
            QCOMPARE(::truncate(QFile::encodeName(ini).constData(), off_t(8) << 20), 0);
        } else {
            // The config folder is a plain file.
            QVERIFY(m_config->remove());
            QVERIFY(QFile(m_config->path()).open(QIODevice::WriteOnly));
        }
        QVERIFY(f.start());
        QCOMPARE(f.g().INI_FILE, ini);
        if (retried) {
            f.platform.retryAnswers = {true};
            f.platform.whileBoxOpen = remedy;
        }
        f.main().Command4_Click();
        QCOMPARE(f.platform.endCount, 1);
        QCOMPARE(f.platform.messages.size(), size_t(1));
        const ShownMessage& m = f.platform.messages[0];
        QCOMPARE(m.title, QStringLiteral("警告"));
        QVERIFY(m.icon == MsgIcon::Stop);
        QVERIFY2(shows(m, ini), qPrintable(m.text));
        QVERIFY2(shows(m, QString::fromLocal8Bit(std::strerror(error))), qPrintable(m.text));
        if (retried) {
            QVERIFY(readIni().contains("\nFILE="));
        } else if (cause == u"read-only" || cause == u"huge") {
            QVERIFY(readIni().startsWith(before));
            QVERIFY(!readIni().contains("\nFILE="));
        }
    }

    // Where no box can be shown, nothing waits for an answer; a way out of that kind while the
    // box is open ends the program after one more try.
    void failedSaveWithoutABox() {
        const QString ini = m_config->filePath(QStringLiteral("glimmerpad2/GLIMMER.INI"));
        QVERIFY(QDir().mkpath(ini));
        AppFixture f;
        f.platform.folder = QStringLiteral("/usr/bin");
        f.platform.config = m_config->path();
        QVERIFY(f.start());
        f.main().P_Unload(P_main::SaveReport::StandardError);
        QCOMPARE(f.platform.endCount, 1);
        QVERIFY(f.platform.messages.empty());

        AppFixture g;
        g.platform.folder = QStringLiteral("/usr/bin");
        g.platform.config = m_config->path();
        QVERIFY(g.start());
        g.platform.retryAnswers = {true, true, true};
        int boxes = 0;
        g.platform.whileBoxOpen = [&] {
            if (++boxes == 2)
                g.main().P_Unload(P_main::SaveReport::StandardError);
        };
        g.main().Command4_Click();
        QCOMPARE(boxes, 2);
        QCOMPARE(g.platform.endCount, 1);
    }

  private:
    // Every test has a config folder of its own: no test reaches the user's.
    std::optional<QTemporaryDir> m_config;

  private slots:
    void init() {
        m_config.emplace();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    }
    void cleanup() {
        qunsetenv("XDG_CONFIG_HOME");
        if (!QFileInfo(m_config->path()).isDir())
            QFile::remove(m_config->path());
        m_config.reset();
    }
};

QTEST_MAIN(LimitsTest)
#include "test_limits.moc"
