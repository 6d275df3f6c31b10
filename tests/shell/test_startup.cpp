#include "support/app_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace gp;
using namespace gp::test;

namespace {
const QString kNoPicture = QStringLiteral("設定された画像ファイルがありません。");

// Sees the events of a window and its controls.
class EventSpy final : public QObject {
public:
    EventSpy(QWidget& window, std::function<void(QEvent*)> seen)
        : m_window(window), m_seen(std::move(seen)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o->isWidgetType() && static_cast<QWidget*>(o)->window() == &m_window)
            m_seen(e);
        return false;
    }

private:
    QWidget& m_window;
    std::function<void(QEvent*)> m_seen;
};
} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartWithoutSettingsFile() {
        AppFixture f;
        QVERIFY(f.start());
        QVERIFY(f.g().bmpFileBlank());
        QCOMPARE(int(f.g().BMP_SCALE), 1);
        QCOMPARE(int(f.g().ERASE_TIME), 1);
        QCOMPARE(f.box().top(), 0.0f);
        QCOMPARE(f.box().left(), 0.0f);
        QVERIFY(!f.box().isVisible());
        QVERIFY(f.main().isVisible());
        QVERIFY(f.platform.messages.empty());
        // Centred in twips, from single-precision sizes.
        QCOMPARE(f.main().left(), float((1024 * 15 - f.main().width()) / 2));
        QCOMPARE(f.main().top(), float((768 * 15 - f.main().height()) / 2));

        f.main().Command4_Click();
        QCOMPARE(f.platform.endCount, 1);
        QCOMPARE(f.readIni(), "[BMP]\nFILE=" + QByteArray(256, ' ') +
                                  "\nTOP= 0\nLEFT= 0\nSCALE= 1\nTIME= 1\n");
    }

    // The sample that the build and an installation put beside the program's folder is the
    // first start's picture; a settings file, even one without a picture, is the user's choice.
    // The build's layout: an installed program's settings would be the user's own.
    void sampleOnFirstStartOnly_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("sampleShown");
        QTest::newRow("no settings file") << QByteArray() << true;
        QTest::newRow("settings without a picture") << QByteArray("[BMP]\nSCALE= 2\n") << false;
    }
    void sampleOnFirstStartOnly() {
        QFETCH(QByteArray, ini);
        QFETCH(bool, sampleShown);
        AppFixture f;
        const QString prefix = f.platform.folder;
        QVERIFY(QDir(prefix).mkpath(QStringLiteral("src")));
        QVERIFY(QDir(prefix).mkpath(QStringLiteral("share/glimmerpad2")));
        f.platform.folder = prefix + QStringLiteral("/src");
        const QString sample = prefix + QStringLiteral("/share/glimmerpad2/sample.bmp");
        writeBmp(sample, gradient(32, 24));
        if (!ini.isEmpty())
            f.writeIni(ini);
        QVERIFY(f.start());
        QCOMPARE(f.box().isVisible(), sampleShown);
        QCOMPARE(f.g().BMP_FILE.trimmed(), sampleShown ? sample : QString());
        f.main().Command4_Click();
        QCOMPARE(f.readIni().contains(("FILE=" + sample).toUtf8()), sampleShown);
    }

    void secondInstanceEndsWithoutTouchingAnything() {
        AppFixture f;
        const QByteArray ini = "[BMP]\nFILE=" + f.picture("a.bmp", 10, 10).toUtf8() + "\n";
        f.writeIni(ini);
        f.platform.otherInstance = true;
        QVERIFY(!f.start());
        QCOMPARE(f.platform.endCount, 1);
        QVERIFY(f.g().bmpFileBlank()); // the settings file was not read
        QVERIFY(!f.main().isVisible());
        QVERIFY(!f.box().isVisible());
        QCOMPARE(f.readIni(), ini);
        // The instance is the settings file's that this start would have used.
        QCOMPARE(f.platform.instanceAskedFor, f.platform.iniPath());
    }

    // Installed, a second start neither makes the user's folder nor takes a file over: the
    // instance test comes before both.
    void secondInstalledInstanceTakesNothingOver() {
        AppFixture f;
        QTemporaryDir config;
        f.platform.config = config.path();
        f.platform.folder = f.platform.dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkdir(f.platform.folder));
        f.writeIni("[BMP]\nTIME= 4\n");
        f.platform.otherInstance = true;
        QVERIFY(!f.start());
        QCOMPARE(f.platform.instanceAskedFor, config.path() + "/glimmerpad2/GLIMMER.INI");
        QVERIFY(QDir(config.path()).isEmpty());
        QCOMPARE(f.readIni(), QByteArray("[BMP]\nTIME= 4\n"));
    }

    void savedPictureIsShownWhereItWas() {
        AppFixture f;
        const QString pic = f.picture("sub dir.bmp", 65, 49);
        f.writeIni("[BMP]\nFILE=  " + pic.toUtf8() + "   \nTOP= 14610\nLEFT=-300\nSCALE= 2\n"
                   "TIME= 5\n");
        QVERIFY(f.start());
        QCOMPARE(pathOf(f.g().BMP_FILE), pic);
        QCOMPARE(int(f.g().BMP_SCALE), 2);
        QCOMPARE(int(f.g().ERASE_TIME), 5);
        QVERIFY(f.box().isVisible());
        QCOMPARE(f.box().top(), 14610.0f);
        QCOMPARE(f.box().left(), -300.0f);
        QCOMPARE(f.box().pos(), QPoint(-20, 974));
        QCOMPARE(f.box().size(), QSize(32, 24));
        // The dialog's lists point at the picture's folder.
        QCOMPARE(f.sel().File1.path(), f.platform.folder);
        QCOMPARE(int(f.sel().file_count), 1);
        QVERIFY(f.sel().Check1.isEnabled());
        QVERIFY(f.sel().Option2.value());
    }

    void missingPictureWarnsAndStartsWithout() {
        AppFixture f;
        f.writeIni("[BMP]\nFILE=" + f.platform.folder.toUtf8() + "/gone.bmp\n");
        QVERIFY(f.start());
        QVERIFY(f.g().bmpFileBlank());
        QVERIFY(!f.box().isVisible());
        QCOMPARE(f.platform.messages.size(), size_t(1));
        QVERIFY(f.platform.messages[0].text.startsWith(kNoPicture));
        QCOMPARE(f.platform.messages[0].title, QStringLiteral("注意"));
        QVERIFY(f.platform.messages[0].icon == MsgIcon::Warning);
        QVERIFY(!f.sel().Check1.isEnabled());
        QCOMPARE(f.platform.endCount, 0);
        f.main().P_Unload();
        QVERIFY(f.readIni().startsWith("[BMP]\nFILE=" + f.platform.folder.toUtf8() + "/gone.bmp"));
    }

    // Damaged pictures at start-up get the same warning; nothing crashes and the program runs.
    void damagedPicturesAtStartup_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("hello, world\n");
        QTest::newRow("header only") << QByteArray("BM\x46\0\0\0\0\0\0\0\x36\0\0\0(\0\0\0"
                                                   "\x88\x13\0\0\x88\x13\0\0\x01\0\x18\0",
                                                   30);
    }
    void damagedPicturesAtStartup() {
        QFETCH(QByteArray, content);
        AppFixture f;
        const QString pic = f.platform.folder + QStringLiteral("/bad.bmp");
        QFile out(pic);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
        out.close();
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\n");
        QVERIFY(f.start());
        QVERIFY(f.g().bmpFileBlank());
        QCOMPARE(f.platform.messages.size(), size_t(1));
        QCOMPARE(f.platform.messages[0].title, QStringLiteral("注意"));
        QCOMPARE(f.platform.endCount, 0);
    }

    void folderNamedLikeAPicture() {
        AppFixture f;
        QVERIFY(QDir(f.platform.folder).mkdir(QStringLiteral("x.bmp")));
        f.writeIni("[BMP]\nFILE=" + f.platform.folder.toUtf8() + "/x.bmp\n");
        QVERIFY(f.start());
        QVERIFY(f.g().bmpFileBlank());
        QCOMPARE(f.platform.messages.size(), size_t(1));
    }

    // The close box and "終了" write the same values in the same order.
    void closeBoxAndExitWriteTheSame() {
        QByteArray written[2];
        for (int way = 0; way < 2; ++way) {
            AppFixture f;
            const QString pic = f.picture("a.bmp", 20, 20);
            f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP= 4605\nLEFT= 3870\nSCALE= 3\n");
            QVERIFY(f.start());
            if (way == 0)
                f.main().Command4_Click();
            else
                f.main().close();
            QCOMPARE(f.platform.endCount, 1);
            written[way] = f.readIni();
            written[way].replace(pic.toUtf8(), "PIC");
        }
        QCOMPARE(written[0], written[1]);
        QVERIFY(written[0].contains("\nTOP= 4605\nLEFT= 3870\nSCALE= 3\nTIME= 1\n"));
    }

    // A hand-edited divisor of 4 shrinks the first picture by 4; the dialog then shows "等倍",
    // whose click stores 1.
    void divisorFourFromTheFile() {
        AppFixture f;
        const QString pic = f.picture("a.bmp", 40, 40);
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nSCALE=4\n");
        QVERIFY(f.start());
        QCOMPARE(int(f.sel().saved_scale), 4);
        QCOMPARE(f.box().size(), QSize(10, 10));
        QVERIFY(f.sel().Option1.value());
        QCOMPARE(int(f.g().BMP_SCALE), 1);
    }

    // The divisor chosen in an open dialog is stored at once, and so saved at exit.
    void leavingWithTheDialogOpenSavesItsDivisor() {
        AppFixture f;
        const QString pic = f.picture("a.bmp", 40, 40);
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nTIME= 7\n");
        QVERIFY(f.start());
        f.main().Command2_Click();
        QCOMPARE(int(f.g().SET_MODE), 1);
        f.sel().Option3.click();
        QCOMPARE(f.box().size(), QSize(13, 13));
        f.main().Command4_Click();
        const QByteArray ini = f.readIni();
        QVERIFY(ini.contains("\nSCALE= 3\n"));
        QVERIFY(ini.contains("\nTIME= 7\n"));
    }

    void offScreenPlaceIsKept() {
        AppFixture f;
        const QString pic = f.picture("a.bmp", 20, 20);
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP=-90000\nLEFT= 99999\n");
        QVERIFY(f.start());
        QCOMPARE(f.box().left(), 99999.0f);
        QCOMPARE(f.box().top(), -90000.0f);
        QCOMPARE(f.box().pos(), QPoint(6667, -6000));
        f.main().P_Unload();
        QVERIFY(f.readIni().contains("\nTOP=-90000\nLEFT= 99999\n"));
    }

    // The control window follows the picture's first frame, unless the picture can paint none.
    void controlWindowAfterThePicture_data() {
        QTest::addColumn<QByteArray>("left");
        QTest::addColumn<bool>("waits");
        QTest::newRow("picture on the screen") << QByteArray(" 300") << true;
        QTest::newRow("picture off every screen") << QByteArray("-90000") << false;
    }
    void controlWindowAfterThePicture() {
        QFETCH(QByteArray, left);
        QFETCH(bool, waits);
        AppFixture f;
        f.writeIni("[BMP]\nFILE=" + f.picture("a.bmp", 40, 30).toUtf8() + "\nTOP= 300\nLEFT=" +
                   left + "\n");
        f.app = std::make_unique<App>(f.platform);
        int paints = 0, paintsWhenShown = -1;
        EventSpy picture(f.box(), [&](QEvent* e) { paints += e->type() == QEvent::Paint; });
        EventSpy control(f.main(), [&](QEvent* e) {
            if (e->type() == QEvent::Show && !e->spontaneous() && paintsWhenShown < 0)
                paintsWhenShown = paints;
        });
        QVERIFY(f.app->start());
        QVERIFY(f.box().isVisible());
        QCOMPARE(f.main().isVisible(), !waits);
        QTRY_VERIFY(f.main().isVisible());
        if (waits)
            QVERIFY(paintsWhenShown > 0);
    }
};

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
