#include "support/app_fixture.h"

#include "platform/image/bmp/picture_file.h"
#include "platform/image/stretch.h"

#include <QTest>

using namespace gp;
using namespace gp::test;

namespace {
const QString kNoPicture = QStringLiteral("設定された画像ファイルがありません。");

// Neighbouring pixels far apart, so that a row or column taken from the wrong place shows.
QImage noise(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    quint32 v = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            v = v * 1103515245u + 12345u;
            img.setPixel(x, y, 0xff000000u | (v >> 8));
        }
    return img;
}

// The plain box filter: each destination pixel the exact average of the source area it covers.
QRgb plainShrink(const QImage& src, int dw, int dh, int x, int y) {
    const double fx = double(src.width()) / dw, fy = double(src.height()) / dh;
    double sum[3] = {0, 0, 0}, area = 0;
    for (int j = int(y * fy); j < src.height() && j < (y + 1) * fy; ++j)
        for (int i = int(x * fx); i < src.width() && i < (x + 1) * fx; ++i) {
            const double w = (std::min(i + 1.0, (x + 1) * fx) - std::max(double(i), x * fx)) *
                             (std::min(j + 1.0, (y + 1) * fy) - std::max(double(j), y * fy));
            const QRgb p = src.pixel(i, j);
            sum[0] += w * qRed(p), sum[1] += w * qGreen(p), sum[2] += w * qBlue(p);
            area += w;
        }
    return qRgb(qRound(sum[0] / area), qRound(sum[1] / area), qRound(sum[2] / area));
}
} // namespace

class PipelineTest : public QObject {
    Q_OBJECT

    // A started program with the picture committed at the divisor.
    static void startWith(AppFixture& f, int w, int h, int scale) {
        const QString pic = f.picture("p.bmp", w, h);
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nSCALE=" + QByteArray::number(scale) + "\n");
        QVERIFY(f.start());
    }

private slots:
    // Before any picture the window takes the holder's design size over the divisor.
    void loadHandlerSizes_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<float>("twips");
        QTest::addColumn<int>("copied");
        QTest::newRow("1") << 1 << 855.0f << 57;
        QTest::newRow("2: 427.5 goes to 428, 28.5 to 28") << 2 << 428.0f << 28;
        QTest::newRow("3") << 3 << 285.0f << 19;
    }
    void loadHandlerSizes() {
        QFETCH(int, scale);
        QFETCH(float, twips);
        QFETCH(int, copied);
        AppFixture f;
        f.writeIni("[BMP]\nSCALE=" + QByteArray::number(scale) + "\n");
        QVERIFY(f.start());
        P_Box& box = f.box();
        QCOMPARE(box.size(), QSize(qRound(twips / 15), qRound(twips / 15)));
        QCOMPARE(box.Picture1.image().size(), box.Picture1.size());
        // The copy of the empty holder reaches `copied` pixels; the rest is background too,
        // so check the sizes that the copy was given through a fresh copy of the same call.
        QImage probe(box.Picture1.size(), QImage::Format_RGB32);
        probe.fill(Qt::black);
        QImage holder(57, 57, QImage::Format_RGB32);
        holder.fill(Qt::white);
        QVERIFY(StretchBlt(&probe, 0, 0, copied, copied, &holder, 0, 0, 57, 57, SRCCOPY));
        QCOMPARE(probe.pixel(copied - 1, copied - 1), qRgb(255, 255, 255));
        QCOMPARE(box.Picture2.width(), 855.0f);
    }

    void shrinkSizes_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("area");   // pixels of Picture1 and of the window
        QTest::addColumn<QSize>("copied"); // pixels the picture was copied into
        QTest::newRow("whole") << 1 << QSize(65, 49) << QSize(65, 49);
        QTest::newRow("half: 487 x 367 twips") << 2 << QSize(32, 24) << QSize(32, 24);
        QTest::newRow("third: 325 x 245 twips") << 3 << QSize(22, 16) << QSize(21, 16);
    }
    void shrinkSizes() {
        QFETCH(int, scale);
        QFETCH(QSize, area);
        QFETCH(QSize, copied);
        AppFixture f;
        startWith(f, 65, 49, scale);
        P_Box& box = f.box();
        QCOMPARE(box.Picture2.width(), 975.0f);
        QCOMPARE(box.Picture2.height(), 735.0f);
        QCOMPARE(box.Picture1.size(), area);
        QCOMPARE(box.size(), area);
        QCOMPARE(box.width(), float(area.width() * 15));
        const QImage& shown = box.Picture1.image();
        QCOMPARE(shown.size(), area);
        // The copy is the box-filtered picture; beyond it lies the area's background.
        QImage expected(copied, QImage::Format_RGB32);
        const QImage source = loadPictureFile(f.platform.folder + QStringLiteral("/p.bmp")).image;
        QVERIFY(StretchBlt(&expected, 0, 0, copied.width(), copied.height(), &source, 0, 0, 65,
                           49, SRCCOPY));
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const bool inside = x < copied.width() && y < copied.height();
                QCOMPARE(shown.pixel(x, y),
                         inside ? expected.pixel(x, y) : toQColor(color::SysWindow).rgb());
            }
    }

    void shrunkPictureLooksAveraged() {
        AppFixture f;
        startWith(f, 64, 48, 2);
        const QImage src = loadPictureFile(f.platform.folder + QStringLiteral("/p.bmp")).image;
        const QImage& shown = f.box().Picture1.image();
        const QRgb a = src.pixel(10, 6), b = src.pixel(11, 6), c = src.pixel(10, 7),
                   d = src.pixel(11, 7);
        QVERIFY(qAbs(qRed(shown.pixel(5, 3)) - (qRed(a) + qRed(b) + qRed(c) + qRed(d)) / 4) <= 1);
    }

    // A file click whose picture cannot be loaded warns and changes nothing.
    void failedPreviewKeepsTheLastPicture_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("not a picture") << false;
        QTest::newRow("folder") << QByteArray() << true;
        QTest::newRow("huge header") << QByteArray("BM\0\0\0\0\0\0\0\0\x36\0\0\0(\0\0\0\xa0\x86\x01\0"
                                                   "\xa0\x86\x01\0\x01\0\x18\0\0\0\0\0", 34)
                                     << false;
    }
    void failedPreviewKeepsTheLastPicture() {
        QFETCH(QByteArray, content);
        QFETCH(bool, isFolder);
        AppFixture f;
        startWith(f, 65, 49, 1);
        const QString bad = f.platform.folder + QStringLiteral("/bad.bmp");
        if (isFolder) {
            QVERIFY(QDir().mkdir(bad));
        } else if (!content.isEmpty()) {
            QFile out(bad);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        const QImage before = f.box().Picture1.image();
        f.g().SET_MODE = 1;
        f.sel().Label1.setCaption(bad);
        QVERIFY(!f.sel().temp_load());
        QCOMPARE(f.platform.messages.size(), size_t(1));
        QVERIFY(f.platform.messages[0].text.startsWith(kNoPicture));
        QCOMPARE(f.platform.messages[0].title, QStringLiteral("警告"));
        QVERIFY(f.platform.messages[0].icon == MsgIcon::Stop);
        QCOMPARE(f.platform.endCount, 0);
        QVERIFY(f.box().isVisible());
        QCOMPARE(f.box().size(), QSize(65, 49));
        QCOMPARE(f.box().Picture1.image(), before);
    }

    void failedCommitKeepsTheCommittedPicture() {
        AppFixture f;
        startWith(f, 30, 20, 1);
        const QString committed = f.g().BMP_FILE;
        f.main().Command2_Click(); // open the dialog
        f.sel().Label1.setCaption(f.platform.folder + QStringLiteral("/gone.bmp"));
        f.sel().Command2_Click(); // "O K"
        QCOMPARE(f.g().BMP_FILE, committed);
        QCOMPARE(f.platform.messages.size(), size_t(1));
        QCOMPARE(f.platform.messages[0].title, QStringLiteral("警告"));
        QVERIFY(f.box().isVisible());
        QCOMPARE(int(f.g().SET_MODE), 0);
        f.main().P_Unload();
        QVERIFY(f.readIni().contains(pathOf(committed).toUtf8()));
    }

    void blankPathLabelChangesNothing() {
        AppFixture f;
        startWith(f, 30, 20, 1);
        f.sel().Label1.setCaption(QString(256, u' '));
        QVERIFY(f.sel().temp_load());
        QVERIFY(f.box().isVisible());
        QCOMPARE(f.box().size(), QSize(30, 20));
    }

    // With the dialog closed a new picture stays hidden while the pointer is over the window's
    // new rectangle; the edges one pixel beyond count as inside.
    void closedDialogPreviewUnderThePointer_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<bool>("shown");
        QTest::newRow("inside") << QPoint(110, 110) << false;
        QTest::newRow("right edge beyond") << QPoint(130, 110) << false;
        QTest::newRow("bottom edge beyond") << QPoint(110, 130) << false;
        QTest::newRow("past the right edge") << QPoint(131, 110) << true;
        QTest::newRow("left of it") << QPoint(99, 110) << true;
    }
    void closedDialogPreviewUnderThePointer() {
        QFETCH(QPoint, pointer);
        QFETCH(bool, shown);
        AppFixture f;
        const QString pic = f.picture("p.bmp", 30, 30);
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP= 1500\nLEFT= 1500\n");
        QVERIFY(f.start());
        f.platform.pointer = pointer;
        f.sel().Label1.setCaption(pic);
        QVERIFY(f.sel().temp_load());
        QCOMPARE(f.box().isVisible(), shown);
        if (shown)
            return;
        // Kept hidden only until the pointer has left, as after a touch: with the control window
        // up nothing else would show it again.
        QCOMPARE(f.box().Timer1.interval(), 100);
        f.g().ERASE_TIME = 1;
        for (int tick = 0; tick < 15; ++tick)
            f.box().Timer1_Timer();
        QVERIFY(!f.box().isVisible());
        f.platform.pointer = {300, 300};
        f.box().Timer1_Timer();
        QVERIFY(f.box().isVisible());
        QCOMPARE(f.box().Timer1.interval(), 0);
    }

    // Large pictures take the fast paths (shared pixels, whole blocks, bands on several threads);
    // what they show is the plain filter's picture, with the background beyond the copy.
    void largePicturesShowThePlainFilter_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("scale");
        QTest::newRow("odd, whole") << QSize(1999, 1333) << 1;
        QTest::newRow("even, half: whole blocks") << QSize(2000, 1500) << 2;
        QTest::newRow("odd, half") << QSize(2001, 1501) << 2;
        QTest::newRow("third: whole blocks") << QSize(2001, 1500) << 3;
        QTest::newRow("odd, third") << QSize(2000, 1501) << 3;
        QTest::newRow("third, one column of background") << QSize(2003, 1500) << 3;
    }
    void largePicturesShowThePlainFilter() {
        QFETCH(QSize, size);
        QFETCH(int, scale);
        AppFixture f;
        const QImage picture = noise(size.width(), size.height());
        const QString path = f.platform.folder + QStringLiteral("/noise.bmp");
        QVERIFY(writeBmp(path, picture));
        f.writeIni("[BMP]\nFILE=" + path.toUtf8() + "\nSCALE=" + QByteArray::number(scale) + "\n");
        QVERIFY(f.start());
        const QImage& shown = f.box().Picture1.image();
        QCOMPARE(shown.size(), f.box().Picture1.size());
        const int dw = size.width() / scale, dh = size.height() / scale;
        const QRgb back = toQColor(color::SysWindow).rgb();
        // Shrunk while it loaded, the picture is what the plain copy of the whole would be.
        QImage plain(shown.size(), QImage::Format_RGB32);
        plain.fill(back);
        const QImage decoded = loadPictureFile(path).image;
        QVERIFY(StretchBlt(&plain, 0, 0, dw, dh, &decoded, 0, 0, size.width(), size.height(),
                           SRCCOPY));
        QCOMPARE(shown, plain);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb got = shown.pixel(x, y);
                if (x >= dw || y >= dh) {
                    QCOMPARE(got, back);
                    continue;
                }
                const QRgb want = plainShrink(picture, dw, dh, x, y);
                // The filter's weights are whole numbers of 1/16384, so a sum may round apart.
                if (qAbs(qRed(got) - qRed(want)) > 1 || qAbs(qGreen(got) - qGreen(want)) > 1 ||
                    qAbs(qBlue(got) - qBlue(want)) > 1)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got, 8, 16)
                                         .arg(want, 8, 16)));
            }
    }

    // Where the window system no longer sees the pointer, its last place says nothing.
    void closedDialogPreviewWithThePointerUnseen() {
        AppFixture f;
        const QString pic = f.picture("p.bmp", 30, 30);
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP= 1500\nLEFT= 1500\n");
        QVERIFY(f.start());
        f.platform.pointer = {110, 110};
        f.platform.seen = false;
        f.sel().Label1.setCaption(pic);
        QVERIFY(f.sel().temp_load());
        QVERIFY(f.box().isVisible());
    }

    void pictureNamedBmpButPngLoads() {
        AppFixture f;
        const QString pic = f.platform.folder + QStringLiteral("/photo.bmp");
        QImage img(12, 8, QImage::Format_RGB32);
        img.fill(qRgb(10, 200, 30));
        QVERIFY(img.save(pic, "PNG"));
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\n");
        QVERIFY(f.start());
        QVERIFY(f.platform.messages.empty());
        QCOMPARE(f.box().size(), QSize(12, 8));
        QCOMPARE(f.box().Picture1.image().pixel(3, 3), qRgb(10, 200, 30));
    }
};

QTEST_MAIN(PipelineTest)
#include "test_pipeline.moc"
