// The control window: its layout, OK and the return to the normal state, on the fake platform
// (15 twips per pixel, 1024 x 768 pixels).
#include "support/app_fixture.h"

#include <QTest>

#include <map>

using namespace gp;
using namespace gp::test;

namespace {

// Started with the 40 x 30 picture at left 4605, top 3870 twips, or with none.
struct Started : AppFixture {
    explicit Started(bool withPicture = true) {
        const QString pic = picture(QStringLiteral("p.bmp"), 40, 30);
        writeIni("[BMP]\nFILE=" + (withPicture ? pic.toUtf8() : QByteArray()) +
                 "\nTOP= 3870\nLEFT= 4605\n");
        QVERIFY(start());
        platform.windowPosCalls.clear();
    }
};

constexpr unsigned kShowNoActivate = 0x0050;

} // namespace

class ControlWindowTest : public QObject {
    Q_OBJECT
private slots:
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("pixels"); // the twips of the design at 15 twips per pixel
        QTest::newRow("Label1") << "Label1" << "Glimmerpad 2" << QRect(8, 8, 113, 25);
        QTest::newRow("Label2") << "Label2" << "Version 1.21" << QRect(118, 16, 81, 17);
        QTest::newRow("Label3") << "Label3" << QString() << QRect(8, 32, 185, 17);
        QTest::newRow("Image1") << "Image1" << QString() << QRect(200, 8, 71, 69);
        QTest::newRow("Command2") << "Command2" << "設定変更" << QRect(8, 56, 65, 25);
        QTest::newRow("Command1") << "Command1" << "ＯＫ" << QRect(80, 56, 33, 25);
        QTest::newRow("Command3") << "Command3" << "？" << QRect(120, 56, 25, 25);
        QTest::newRow("Command4") << "Command4" << "終了" << QRect(152, 56, 41, 25);
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, pixels);
        Started f;
        P_main& m = f.main();
        const std::map<QString, QWidget*> controls{
            {"Label1", &m.Label1},     {"Label2", &m.Label2},     {"Label3", &m.Label3},
            {"Image1", &m.Image1},     {"Command2", &m.Command2}, {"Command1", &m.Command1},
            {"Command3", &m.Command3}, {"Command4", &m.Command4}};
        QWidget* w = controls.at(name);
        QCOMPARE(w->geometry(), pixels);
        if (auto* b = qobject_cast<QPushButton*>(w))
            QCOMPARE(b->text(), caption);
        else if (!caption.isEmpty())
            QCOMPARE(static_cast<Label*>(w)->caption(), caption);
    }

    void windowAndLabels() {
        Started f;
        P_main& m = f.main();
        QCOMPARE(m.windowTitle(), QStringLiteral("Glimmerpad 2"));
        QCOMPARE(m.size(), QSize(272, 87));
        QCOMPARE(m.minimumSize(), m.maximumSize()); // the user cannot resize it
        QVERIFY(!(m.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(m.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(m.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
        QCOMPARE(m.Label1.foreColor(), color::Black);
        QCOMPARE(m.Label2.foreColor(), color::Blue);
        QCOMPARE(m.Label3.foreColor(), color::Red);
        QCOMPARE(m.Label3.alignment(), Align::Center);
        QVERIFY(m.Label1.font().bold() && m.Label2.font().bold());
        QCOMPARE(m.Label1.font().pointSizeF(), 12.0);
        QCOMPARE(m.Label2.font().pointSizeF(), 9.0);
        const QImage picture = controlPicture();
        QCOMPARE(picture.size(), QSize(71, 69));
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        QVERIFY(picture.colorCount() <= 256);
    }

    // The picture window's rectangle in pixels, each quotient to the nearest integer, halves to
    // even.
    void pictureRect_data() {
        QTest::addColumn<QPointF>("twips"); // left, top
        QTest::addColumn<QPoint>("pixels");
        QTest::newRow("4605 -> 307") << QPointF(4605, 3870) << QPoint(307, 258);
        QTest::newRow("22.5 -> 22, 24.5 -> 24") << QPointF(337.5, 367.5) << QPoint(22, 24);
        QTest::newRow("25.5 -> 26") << QPointF(382.5, 0) << QPoint(26, 0);
        QTest::newRow("-100 -> -6.67 -> -7") << QPointF(-100, -112.5) << QPoint(-7, -8);
    }
    void pictureRect() {
        QFETCH(QPointF, twips);
        QFETCH(QPoint, pixels);
        Started f;
        f.box().move(float(twips.x()), float(twips.y()));
        const P_main::Rect r = f.main().pictureRect();
        QCOMPARE(QRect(r.x, r.y, r.cx, r.cy), QRect(pixels, QSize(40, 30)));
    }

    void okPutsThePictureAboveAndTucksAway() {
        Started f;
        f.box().hide();
        f.main().Command1_Click();
        QCOMPARE(f.platform.windowPosCalls.size(), size_t(1));
        const WindowPosCall& c = f.platform.windowPosCalls[0];
        QCOMPARE(c.window, static_cast<QWidget*>(&f.box()));
        QCOMPARE(c.where, InsertAfter::TopMost);
        QCOMPARE(QRect(c.x, c.y, c.cx, c.cy), QRect(307, 258, 40, 30));
        QCOMPARE(c.flags, kShowNoActivate);
        QVERIFY(f.box().isVisible());
        QCOMPARE(int(f.g().ICON_MODE), 1);
        QCOMPARE(f.main().windowState(), WindowState::Minimized);
    }

    // No picture: nothing is shown or stacked, but touch-to-hide is armed and the window tucked
    // away all the same.
    void okWithoutPicture_data() {
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("BMP_FILE blank") << false;
        QTest::newRow("open dialog whose path label is blank") << true;
    }
    void okWithoutPicture() {
        QFETCH(bool, dialogOpen);
        Started f(dialogOpen); // an open dialog with a blank label blanks a committed picture
        if (dialogOpen) {
            f.main().Command2_Click();
            QCOMPARE(int(f.g().SET_MODE), 1);
            f.sel().Label1.setCaption(QString(256, u' '));
        }
        f.main().Command1_Click();
        QVERIFY(f.g().bmpFileBlank());
        QCOMPARE(int(f.g().SET_MODE), 0);
        QVERIFY(f.platform.windowPosCalls.empty());
        QVERIFY(!f.box().isVisible());
        QCOMPARE(int(f.g().ICON_MODE), 1);
        QCOMPARE(f.main().windowState(), WindowState::Minimized);
    }

    void restoringReturnsThePictureToTheNormalLayer_data() {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("picture") << true;
        QTest::newRow("no picture") << false;
    }
    void restoringReturnsThePictureToTheNormalLayer() {
        QFETCH(bool, withPicture);
        Started f(withPicture);
        f.main().Command1_Click();
        f.platform.windowPosCalls.clear();
        f.main().setWindowState(WindowState::Normal);
        QCOMPARE(int(f.g().ICON_MODE), 0);
        if (!withPicture) {
            QVERIFY(f.platform.windowPosCalls.empty());
            return;
        }
        QCOMPARE(f.platform.windowPosCalls.size(), size_t(1));
        const WindowPosCall& c = f.platform.windowPosCalls[0];
        QCOMPARE(c.where, InsertAfter::NoTopMost);
        QCOMPARE(QRect(c.x, c.y, c.cx, c.cy), QRect(307, 258, 40, 30));
        QCOMPARE(c.flags, kShowNoActivate);
    }

    // A minimisation by the desktop (a minimise button, the task list) tucks away as OK does:
    // the picture above all windows, touch-to-hide armed. An open dialog stays open with its
    // edits; only OK commits them.
    void desktopMinimisationTucksAway_data() {
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("dialog closed") << false;
        QTest::newRow("dialog open") << true;
    }
    void desktopMinimisationTucksAway() {
        QFETCH(bool, dialogOpen);
        Started f;
        if (dialogOpen)
            f.main().Command2_Click();
        f.box().hide();
        f.main().setWindowState(WindowState::Minimized);
        QCOMPARE(int(f.g().ICON_MODE), 1);
        QCOMPARE(int(f.g().SET_MODE), dialogOpen ? 1 : 0);
        QCOMPARE(f.platform.windowPosCalls.size(), size_t(1));
        const WindowPosCall& c = f.platform.windowPosCalls[0];
        QCOMPARE(c.where, InsertAfter::TopMost);
        QCOMPARE(QRect(c.x, c.y, c.cx, c.cy), QRect(307, 258, 40, 30));
        QVERIFY(f.box().isVisible());
        // Restored, it returns as after OK.
        f.main().setWindowState(WindowState::Normal);
        QCOMPARE(int(f.g().ICON_MODE), 0);
        QCOMPARE(f.platform.windowPosCalls.back().where, InsertAfter::NoTopMost);
    }
};

QTEST_MAIN(ControlWindowTest)
#include "test_control_window.moc"
