// Shrunk while it is decoded, a band at a time with no picture held, a picture comes out
// exactly as the whole decode shrunk in one go: for every coding that goes in bands, rows in
// either order, run-length data that skips pixels and rows, colours from a profile of the file's
// own, sizes that neither the divisor nor the band divides, and runs of rows decoded side by side
// on several threads.
#include "bmp_builder.h"
#include "platform/image/bmp/bmp_decoder.h"
#include "platform/image/stretch.h"

#include <QColorSpace>
#include <QMutex>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

using gp::bmptest::BmpSpec;
using gp::bmptest::bytesOf;
using Bytes = gp::bmptest::BytesSource;
using gp::bmptest::picture;
using gp::bmptest::withProfile;

namespace {

// Shrinks the bands as they come, and notes how many rows came at once at most.
class Shrinker final : public gp::bmp::RowSink {
  public:
    explicit Shrinker(int divisor) : m_divisor(divisor) {}
    bool begin(QSize size) override {
        m_size = size;
        m_surface = QImage(size.width() / m_divisor + 1, size.height() / m_divisor + 1,
                           QImage::Format_RGB32);
        m_surface.fill(0xff123456u);
        m_shrink.emplace(&m_surface, 0, 0, size.width() / m_divisor, size.height() / m_divisor,
                         size, 0, 0, size.width(), size.height());
        return true;
    }
    int rowAlignment() const override { return m_shrink->rowAlignment(); }
    void rows(const QImage&, int, int) override { ++m_wholeRows; }
    bool keepsRows() const override { return true; }
    void band(const QImage& rows, int from) override {
        {
            const QMutexLocker lock(&m_lock);
            m_mostRows = std::max(m_mostRows, rows.height());
        }
        m_shrink->sourceRows(
            gp::SourceRows{rows.constBits(), rows.bytesPerLine(), from, rows.height(), m_size});
    }
    int m_divisor;
    QSize m_size;
    QImage m_surface;
    std::optional<gp::BandedShrink> m_shrink;
    int m_mostRows = 0;
    int m_wholeRows = 0;
    QMutex m_lock;
};

QList<QRgb> palette(int entries) {
    QList<QRgb> p;
    for (int i = 0; i < entries; ++i)
        p.append(qRgb(i * 37 % 256, 255 - i * 11 % 256, i * 5 % 256));
    return p;
}

// Run-length data of runs, literals, skips across and down, and an early end when `stopAt` is
// a row: a picture of stripes with noise, as an encoder of a drawing would write it.
QByteArray runLength(int width, int height, int bpp, int stopAt = -1) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitsPerPixel = bpp;
    s.compression = bpp == 8 ? 1 : bpp == 4 ? 2 : 4;
    if (bpp <= 8)
        s.palette = palette(1 << bpp);
    std::mt19937 random(std::uint32_t(width + height * 3 + bpp));
    QByteArray& d = s.pixels;
    auto colour = [&] {
        if (bpp == 24)
            d.append(char(random())).append(char(random())).append(char(random()));
        else
            d.append(char(random()));
    };
    for (int y = 0; y < height; ++y) {
        if (y == stopAt) {
            d.append('\0').append('\1');
            break;
        }
        int x = 0;
        while (x < width) {
            const int kind = int(random() % 16);
            const int n = std::min(width - x, 1 + int(random() % 40));
            if (kind == 0 && y + 3 < height) {
                // Across and down: what is skipped is left undefined.
                const int dx = std::min(width - x, int(random() % 30)), dy = int(random() % 3);
                d.append('\0').append('\2').append(char(dx)).append(char(dy));
                x += dx;
                if (dy > 0) {
                    y += dy;
                    if (x >= width)
                        break;
                }
            } else if (kind < 8 || n < 3) {
                d.append(char(n));
                colour();
                x += n;
            } else {
                d.append('\0').append(char(n));
                const int bytes = bpp == 8 ? n : bpp == 4 ? (n + 1) / 2 : n * 3;
                for (int i = 0; i < bytes; ++i)
                    d.append(char(random()));
                if (bytes & 1)
                    d.append('\0');
                x += n;
            }
        }
        d.append('\0').append('\0');
    }
    return gp::bmptest::buildBmp(s);
}

} // namespace

class BmpShrunkTest : public QObject {
    Q_OBJECT

  private slots:
    void shrunkAsDecodedIsTheWholeShrink_data() {
        QTest::addColumn<QByteArray>("bmp");
        QTest::addColumn<int>("divisor");
        QTest::addColumn<bool>("banded");
        const auto add = [](const char* name, const QByteArray& bmp, int divisor, bool banded) {
            QTest::newRow(name) << bmp << divisor << banded;
        };
        add("24-bit bottom-up, /2", picture(2501, 1703, 24), 2, true);
        add("24-bit bottom-up, /3", picture(2501, 1703, 24), 3, true);
        add("24-bit top-down, /3", picture(2501, -1703, 24), 3, true);
        add("24-bit whole blocks, /2", picture(2400, 1800, 24), 2, true);
        add("24-bit whole blocks, /3", picture(2400, 1800, 24), 3, true);
        add("24-bit ends two thirds in", picture(2501, 1703, 24, 54 + 7504 * 1135 + 99), 2, true);
        add("8-bit palette, /3", picture(1201, 901, 8), 3, true);
        add("4-bit palette, /2", picture(1201, -901, 4), 2, true);
        add("1-bit palette, /3", picture(999, 777, 1), 3, true);
        add("16-bit fields, /2", picture(1501, 1001, 16), 2, true);
        add("32-bit with alpha, /3", picture(1201, 1001, 32), 3, true);
        const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        add("24-bit with a colour profile, /3", withProfile(picture(2501, 1703, 24), adobe), 3,
            true);
        add("RLE8 with skips, /3", runLength(2501, 1703, 8), 3, true);
        add("RLE8 that ends early, /2", runLength(1201, 901, 8, 600), 2, true);
        add("RLE4 with skips, /2", runLength(1999, 1201, 4), 2, true);
        add("RLE24 with skips, /3", runLength(801, 601, 24), 3, true);
        // Read whole with its header: the sink is not given the rows.
        add("small, read whole", picture(31, 17, 24), 2, false);
    }
    void shrunkAsDecodedIsTheWholeShrink() {
        QFETCH(QByteArray, bmp);
        QFETCH(int, divisor);
        QFETCH(bool, banded);
        const gp::bmp::DecodeResult whole = gp::bmp::decode(bytesOf(bmp));
        QVERIFY2(whole.ok(), qPrintable(whole.error));
        const int dw = whole.image.width() / divisor, dh = whole.image.height() / divisor;
        QImage expected(dw + 1, dh + 1, QImage::Format_RGB32);
        expected.fill(0xff123456u);
        QVERIFY(gp::StretchBlt(&expected, 0, 0, dw, dh, &whole.image, 0, 0, whole.image.width(),
                               whole.image.height(), gp::SRCCOPY));

        const Bytes source(bmp);
        Shrinker sink(divisor);
        const gp::bmp::DecodeResult r = gp::bmp::decode(
            bytesOf(bmp).first(std::min<std::size_t>(gp::bmp::kHeadBytes, bmp.size())),
            std::uint64_t(bmp.size()), source, &sink);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.size(), whole.image.size());
        QCOMPARE(sink.m_wholeRows, 0);
        if (!banded) {
            QCOMPARE(r.image, whole.image);
            return;
        }
        QVERIFY(r.image.isNull());
        QVERIFY(sink.m_shrink->complete());
        // No more than a band of rows of a quarter of a megabyte, or one row, at once.
        QVERIFY2(sink.m_mostRows <= std::max(3, (1 << 18) / (whole.image.width() * 4)),
                 qPrintable(QString::number(sink.m_mostRows)));
        QCOMPARE(sink.m_surface, expected);
    }
};

QTEST_GUILESS_MAIN(BmpShrunkTest)
#include "test_bmp_shrunk.moc"
