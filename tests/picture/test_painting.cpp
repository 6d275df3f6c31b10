// The picture window paints into its backing store only what lies on the screens; whatever a
// move or a reappearance brings into sight must still show the picture's own pixels.
#include "support/app_fixture.h"

#include <QPainter>
#include <QScreen>
#include <QTest>

#include <optional>

using namespace gp;
using namespace gp::test;

namespace {

// Every pixel different from its neighbours, so that a part painted from the wrong place shows.
QImage pattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 251, y % 241, (x * 7 + y * 13) % 256));
    return img;
}

// A picture of twice the screen, shown at the screen's top-left corner.
QImage startLarge(AppFixture& f) {
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    QImage picture = pattern(s.width() * 2 + 31, s.height() * 2 + 17);
    const QString path = f.platform.folder + QStringLiteral("/big.bmp");
    if (!writeBmp(path, picture))
        return {};
    f.writeIni("[BMP]\nFILE=" + path.toUtf8() + "\nSCALE=1\nTOP=0\nLEFT=0\nTIME=0\n");
    if (!f.start() || !QTest::qWaitForWindowExposed(&f.box()))
        return {};
    return picture;
}

// The first pixel where the screen differs from what the window draws of itself, if any.
std::optional<QPoint> screenDiffers(QWidget& window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect part = window.geometry() & screen->geometry();
    const QImage shot = screen->grabWindow(0, part.x(), part.y(), part.width(), part.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    const QImage own =
        window.grab(part.translated(-window.pos())).toImage().convertToFormat(QImage::Format_RGB32);
    if (shot.size() != part.size() || own.size() != part.size())
        return part.topLeft();
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (shot.pixel(x, y) != own.pixel(x, y))
                return part.topLeft() + QPoint(x, y);
    return std::nullopt;
}

} // namespace

class PaintingTest : public QObject {
    Q_OBJECT

  private slots:
    // The picture is larger than the screen. After each step, the part of the window on the
    // screen shows the picture, whatever was painted before.
    void whatComesIntoSightShowsThePicture() {
        AppFixture f;
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect s = screen->geometry();
        const QImage picture = startLarge(f);
        QVERIFY(!picture.isNull());
        P_Box& box = f.box();

        struct Step {
            const char* what;
            QPoint at; // the window's top-left on the screen, pixels
            bool hideFirst;
        };
        const Step steps[] = {{"shown", {0, 0}, false},
                              {"moved left and up", {-s.width() - 5, -s.height() - 3}, false},
                              {"hidden and shown again", {-s.width() - 5, -s.height() - 3}, true},
                              {"moved back", {-7, -9}, false}};
        for (const Step& step : steps) {
            if (step.hideFirst) {
                box.hide();
                QCoreApplication::processEvents();
                box.show();
            }
            box.move(float(step.at.x() * 15), float(step.at.y() * 15));
            // A region of the screen away from the overlay's labels at the top-left corner.
            const QRect probe(s.width() / 2, s.height() / 2, 64, 48);
            QImage shot;
            QVERIFY(QTest::qWaitFor([&] {
                shot = screen->grabWindow(0, probe.x(), probe.y(), probe.width(), probe.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
                return !shot.isNull() &&
                       shot.pixel(0, 0) == picture.pixel(probe.x() - step.at.x(),
                                                         probe.y() - step.at.y());
            }));
            for (int y = 0; y < probe.height(); ++y)
                for (int x = 0; x < probe.width(); ++x) {
                    const QPoint inPicture = probe.topLeft() + QPoint(x, y) - step.at;
                    if (shot.pixel(x, y) != picture.pixel(inPicture))
                        QFAIL(qPrintable(QStringLiteral("%1: screen pixel (%2, %3)")
                                             .arg(step.what)
                                             .arg(probe.x() + x)
                                             .arg(probe.y() + y)));
                }
        }
        // A picture of the area itself holds all of it, not only what the screen shows.
        const QImage grabbed = box.Picture1.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(grabbed.pixel(picture.width() - 1, picture.height() - 1),
                 picture.pixel(picture.width() - 1, picture.height() - 1));
    }

    // A window shown again does not paint again what its backing store kept, so whatever
    // changed meanwhile, on the picture or on the labels over it, must still reach the screen.
    void whatChangedMeanwhileReachesTheScreen_data() {
        QTest::addColumn<int>("change");
        QTest::addColumn<bool>("whileHidden");
        QTest::newRow("clock ticked while hidden") << 0 << true;
        QTest::newRow("calendar shown") << 1 << false;
        QTest::newRow("calendar shown while hidden") << 1 << true;
        QTest::newRow("calendar, then clock while hidden") << 2 << true;
        QTest::newRow("picture drawn over") << 3 << false;
        QTest::newRow("picture drawn over while hidden") << 3 << true;
    }
    void whatChangedMeanwhileReachesTheScreen() {
        QFETCH(int, change);
        QFETCH(bool, whileHidden);
        AppFixture f;
        QVERIFY(!startLarge(f).isNull());
        P_Box& box = f.box();
        // Two touch cycles first, so that the store holds what it keeps.
        for (int i = 0; i < 2; ++i) {
            box.hide();
            QCoreApplication::processEvents();
            box.show();
            QCoreApplication::processEvents();
        }
        if (whileHidden)
            box.hide();
        switch (change) {
        case 0:
            f.platform.clock = f.platform.clock.addSecs(3600 * 5 + 60 * 7 + 11);
            box.Timer2_Timer();
            break;
        case 1:
            f.sel().Option5.click();
            break;
        case 2:
            f.sel().Option5.click();
            QCoreApplication::processEvents();
            f.sel().Option4.click();
            break;
        case 3: {
            box.Picture1.setAutoRedraw(true);
            QPainter p(box.Picture1.hDC());
            p.fillRect(40, 10, 300, 200, Qt::darkMagenta);
            p.end();
            box.Picture1.setAutoRedraw(false);
            break;
        }
        }
        box.show();
        std::optional<QPoint> at;
        QVERIFY2(QTest::qWaitFor([&] { return !(at = screenDiffers(box)); }),
                 qPrintable(QStringLiteral("screen pixel (%1, %2)").arg(at->x()).arg(at->y())));
    }
};

QTEST_MAIN(PaintingTest)
#include "test_painting.moc"
