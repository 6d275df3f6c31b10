// The picture window paints into its backing store only what lies on the screens; whatever a
// move or a reappearance brings into sight must still show the picture's own pixels.
#include "support/app_fixture.h"

#include <QScreen>
#include <QTest>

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
        const QImage picture = pattern(s.width() * 2 + 31, s.height() * 2 + 17);
        const QString path = f.platform.folder + QStringLiteral("/big.bmp");
        QVERIFY(writeBmp(path, picture));
        f.writeIni("[BMP]\nFILE=" + path.toUtf8() + "\nSCALE=1\nTOP=0\nLEFT=0\nTIME=0\n");
        QVERIFY(f.start());
        P_Box& box = f.box();
        QVERIFY(QTest::qWaitForWindowExposed(&box));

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
};

QTEST_MAIN(PaintingTest)
#include "test_painting.moc"
