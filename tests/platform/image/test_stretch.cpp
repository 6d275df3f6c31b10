/*
 * Checks StretchBlt and BandedShrink on small pictures built in memory, comparing pixels with
 * hand-worked averages, a flat colour or a second way to the same result. StretchBlt is tested
 * first on its own: averaging, the area it writes, equal sizes and refusals. The banded test then
 * takes its result as the reference for BandedShrink, so a fault in StretchBlt can show there too.
 * Slots ending in _data supply rows, and Qt Test runs the matching slot once for each row; no
 * state passes between tests.
 */
#include "platform/image/stretch.h"

#include <QTest>

#include <algorithm>
#include <random>

using namespace gp;

class StretchTest : public QObject {
    Q_OBJECT

    static QImage filled(int w, int h, QRgb c) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }

private slots:
    // Every destination pixel is the average of the source block it covers.
    void integerDivisorAveragesBlocks() {
        QImage src(4, 2, QImage::Format_RGB32);
        const QRgb px[2][4] = {{qRgb(0, 0, 0), qRgb(200, 100, 40), qRgb(255, 255, 255), qRgb(1, 3, 5)},
                               {qRgb(100, 60, 20), qRgb(100, 40, 100), qRgb(255, 255, 255), qRgb(3, 1, 7)}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                src.setPixel(x, y, px[y][x]);
        QImage dst = filled(2, 1, qRgb(9, 9, 9));
        QVERIFY(StretchBlt(&dst, 0, 0, 2, 1, &src, 0, 0, 4, 2, SRCCOPY));
        // The left 2x2 block gives red (0+200+100+100)/4 = 100, green (0+100+60+40)/4 = 50 and
        // blue (0+40+20+100)/4 = 40.
        QCOMPARE(dst.pixel(0, 0), qRgb(100, 50, 40));
        QCOMPARE(dst.pixel(1, 0), qRgb(129, 129, 131)); // (255+1+255+3)/4 = 128.5 rounds up
    }

    // A flat colour stays exactly that colour at any ratio, and the part of the destination
    // that the copy does not reach keeps its background.
    void flatColourAndUntouchedRest_data() {
        QTest::addColumn<int>("sw");
        QTest::addColumn<int>("sh");
        QTest::addColumn<int>("dw");
        QTest::addColumn<int>("dh");
        // 65 = 2*32 + 1 and 49 = 2*24 + 1, so the ratio is slightly above 2 and source pixels
        // straddle destination pixels.
        QTest::newRow("65x49 by 2") << 65 << 49 << 32 << 24;
        QTest::newRow("65x49 by 3") << 65 << 49 << 21 << 16;
        QTest::newRow("57 to 28") << 57 << 57 << 28 << 28;
        QTest::newRow("enlarge") << 3 << 2 << 7 << 5;
    }
    void flatColourAndUntouchedRest() {
        QFETCH(int, sw);
        QFETCH(int, sh);
        QFETCH(int, dw);
        QFETCH(int, dh);
        const QImage src = filled(sw, sh, qRgb(17, 130, 251));
        QImage dst = filled(dw + 1, dh + 1, qRgb(255, 255, 255));
        QVERIFY(StretchBlt(&dst, 0, 0, dw, dh, &src, 0, 0, sw, sh, SRCCOPY));
        // The bounds are inclusive because the destination is one column and one row larger than
        // the copy; x == dw or y == dh must still be white.
        for (int y = 0; y <= dh; ++y)
            for (int x = 0; x <= dw; ++x)
                QCOMPARE(dst.pixel(x, y), x < dw && y < dh ? qRgb(17, 130, 251) : qRgb(255, 255, 255));
    }

    // Shrinking must not drop whole source columns: a one-pixel line still shows, blended.
    void thinLinesAreBlendedNotDecimated() {
        QImage src = filled(9, 9, qRgb(0, 0, 0));
        for (int y = 0; y < 9; ++y)
            src.setPixel(4, y, qRgb(255, 255, 255));
        QImage dst = filled(3, 3, qRgb(1, 1, 1));
        QVERIFY(StretchBlt(&dst, 0, 0, 3, 3, &src, 0, 0, 9, 9, SRCCOPY));
        // The line at x = 4 lies in the middle block, columns 3 to 5: 3 of its 9 pixels are white,
        // so 255*3/9 = 85. The left block, columns 0 to 2, stays black.
        QCOMPARE(qRed(dst.pixel(1, 1)), 85);
        QCOMPARE(qRed(dst.pixel(0, 1)), 0);
    }

    void sameSizeSharesThePixels() {
        QImage src = filled(5, 4, qRgb(1, 2, 3));
        QImage dst = filled(5, 4, qRgb(0, 0, 0));
        QVERIFY(StretchBlt(&dst, 0, 0, 5, 4, &src, 0, 0, 5, 4, SRCCOPY));
        // This compares addresses, not pixels: after a copy of the whole picture at equal size
        // both images must use one buffer. constBits() is needed, as bits() would detach and give
        // a new address.
        QCOMPARE(dst.constBits(), src.constBits());
    }

    void refusesWhatCannotBeCopied() {
        QImage src = filled(4, 4, qRgb(1, 2, 3));
        QImage dst = filled(2, 2, qRgb(7, 7, 7));
        // Three refusals: no destination, a zero width, and a target rectangle wholly outside the
        // 2x2 destination.
        QVERIFY(!StretchBlt(nullptr, 0, 0, 2, 2, &src, 0, 0, 4, 4, SRCCOPY));
        QVERIFY(!StretchBlt(&dst, 0, 0, 0, 2, &src, 0, 0, 4, 4, SRCCOPY));
        QVERIFY(!StretchBlt(&dst, 5, 5, 2, 2, &src, 0, 0, 4, 4, SRCCOPY));
        QCOMPARE(dst.pixel(0, 0), qRgb(7, 7, 7));
    }

    // Source rows handed over in bands, in any order, give the picture the whole shrink gives,
    // and no destination row is drawn before all the rows it reads have come: rows not handed
    // over yet hold junk.
    void bandedShrinkIsTheWholeShrink_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<int>("divisor");
        QTest::addColumn<int>("bandRows");
        QTest::newRow("odd, at its size, bands of 7") << QSize(301, 203) << 1 << 7;
        QTest::newRow("odd, half, bands of 2") << QSize(301, 203) << 2 << 2;
        QTest::newRow("odd, half, bands of 5") << QSize(301, 203) << 2 << 5;
        QTest::newRow("whole blocks of 2, bands of 6") << QSize(300, 200) << 2 << 6;
        QTest::newRow("whole blocks of 3, bands of 6") << QSize(300, 201) << 3 << 6;
        QTest::newRow("third, one column short, bands of 3") << QSize(302, 201) << 3 << 3;
        // Bands of 4 rows cut across blocks of about 3, so a destination row can need source rows
        // from two bands.
        QTest::newRow("odd, third, bands of 4") << QSize(301, 203) << 3 << 4;
        QTest::newRow("one band") << QSize(97, 61) << 3 << 61;
        QTest::newRow("rows one by one") << QSize(97, 61) << 2 << 1;
    }
    void bandedShrinkIsTheWholeShrink() {
        QFETCH(QSize, source);
        QFETCH(int, divisor);
        QFETCH(int, bandRows);
        // The seed comes from the row's own values, so a failing row meets the same pixels again
        // on the next run.
        std::mt19937 random(source.width() * 31 + divisor * 7 + bandRows);
        QImage src(source, QImage::Format_RGB32);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                src.setPixel(x, y, random() | 0xff000000u);
        const int dw = source.width() / divisor, dh = source.height() / divisor;
        // One column and row more than the copy, as the display area may have.
        QImage whole = filled(dw + 1, dh + 1, qRgb(1, 2, 3));
        // Copied before the reference is drawn, so both start from the same background and the
        // final comparison also covers the extra column and row.
        QImage banded = whole.copy();
        QVERIFY(StretchBlt(&whole, 0, 0, dw, dh, &src, 0, 0, src.width(), src.height(), SRCCOPY));

        // A destination row drawn too early would mix in this colour and differ from the
        // reference.
        QImage arriving = filled(src.width(), src.height(), qRgb(250, 0, 250));
        BandedShrink shrink(&banded, 0, 0, dw, dh, src.size(), 0, 0, src.width(), src.height());
        QVERIFY(!shrink.empty());
        std::vector<int> bands;
        for (int y = 0; y < src.height(); y += bandRows)
            bands.push_back(y);
        std::shuffle(bands.begin(), bands.end(), random);
        for (int from : bands) {
            // The last band may be short: 203 rows in bands of 5 end with rows 200 to 202.
            const int to = std::min(src.height(), from + bandRows);
            for (int y = from; y < to; ++y)
                std::copy_n(src.constScanLine(y), src.bytesPerLine(), arriving.scanLine(y));
            // The rows must be in place before this call, since the shrink may read them at once.
            shrink.sourceRows(arriving, from, to);
        }
        shrink.finish(arriving);
        QCOMPARE(banded, whole);
    }
};

// Needs no GUI application, as QImage works without one.
QTEST_GUILESS_MAIN(StretchTest)
#include "test_stretch.moc"
