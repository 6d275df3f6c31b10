// The decoder on files built to show one fault each, and on every prefix of real files.
#include "bmp_builder.h"
#include "platform/image/bmp/bmp_decoder.h"

#include <QFile>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

using gp::bmptest::BmpSpec;
using gp::bmptest::buildBmp;
using gp::bmptest::imageOf;
using gp::bmptest::packRows;
using gp::bmptest::putU32;

namespace {

constexpr QRgb B = 0xff000000u; // what the decoder shows where the file defines nothing
const QList<QRgb> kPalette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};

gp::bmp::DecodeResult decode(const QByteArray& file) {
    return gp::bmp::decode(
        {reinterpret_cast<const unsigned char*>(file.constData()), std::size_t(file.size())});
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

BmpSpec rle(int bpp, int width, int height, const QByteArray& data) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitsPerPixel = bpp;
    s.compression = bpp == 8 ? 1 : 2;
    s.palette = kPalette;
    s.pixels = data;
    return s;
}

BmpSpec uncompressed(int bpp, int width, int height, const QList<QList<std::uint64_t>>& rows) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitsPerPixel = bpp;
    if (bpp <= 8)
        s.palette = kPalette;
    s.pixels = packRows(bpp, rows);
    return s;
}

QByteArray withU32(QByteArray file, qsizetype at, std::uint32_t value) {
    putU32(file, at, value);
    return file;
}

QByteArray readTestFile(const QString& name) {
    QFile f(qEnvironmentVariable("GP_TESTDATA") + "/bmpsuite/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class BmpDecoderTest : public QObject {
    Q_OBJECT

  private slots:
    void refusesHostileFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray small = buildBmp(uncompressed(24, 2, 2, {{1, 2}, {3, 4}}));
        BmpSpec fields;
        fields.headerBytes = 56;
        fields.bitsPerPixel = 32;
        fields.compression = 3;
        fields.width = 1;
        fields.height = 1;
        fields.pixels = bytes({1, 2, 3, 4});
        auto masked = [&](QList<std::uint32_t> masks, int bpp = 32) {
            BmpSpec s = fields;
            s.masks = masks;
            s.bitsPerPixel = bpp;
            return buildBmp(s);
        };

        QTest::newRow("empty") << QByteArray() << "not a BMP";
        QTest::newRow("magic only") << QByteArray("BM") << "too short";
        QTest::newRow("cut inside the header")
            << small.left(30) << "truncated inside the BMP header";
        QTest::newRow("header size 66") << withU32(small, 14, 66) << "unknown BMP header size 66";
        QTest::newRow("width 0") << withU32(small, 18, 0) << "invalid width";
        QTest::newRow("width negative") << withU32(small, 18, std::uint32_t(-2)) << "invalid width";
        QTest::newRow("height 0") << withU32(small, 22, 0) << "invalid height";
        QTest::newRow("width 2^31-1") << withU32(small, 18, 0x7fffffff) << "too large";
        QTest::newRow("height -2^31") << withU32(small, 22, 0x80000000u) << "too large";
        QTest::newRow("width 16385") << withU32(small, 18, 16385) << "too large";
        QTest::newRow("height -16385") << withU32(small, 22, std::uint32_t(-16385)) << "too large";
        QTest::newRow("3 bits per pixel") << withU32(small, 28, 3) << "unsupported bit depth 3";
        QTest::newRow("CMYK compression") << withU32(small, 30, 11) << "unsupported compression 11";
        QTest::newRow("RLE8 at 24 bits") << withU32(small, 30, 1) << "unsupported compression 1";
        QTest::newRow("bit fields at 8 bits")
            << masked({0xe0, 0x1c, 0x03}, 8) << "unsupported compression 3";
        QTest::newRow("masks overlap") << masked({0xff00, 0x0ff0, 0x000f}) << "overlap";
        QTest::newRow("mask with a gap") << masked({0xf0f0, 0, 0}) << "not contiguous";
        QTest::newRow("mask beyond 16 bits")
            << masked({0x1f0000, 0x7e0, 0x1f}, 16) << "exceeds 16 bits";
        QTest::newRow("all colour masks zero") << masked({0, 0, 0, 0xff000000u}) << "no colour";
        BmpSpec cutMasks = fields;
        cutMasks.headerBytes = 40;
        QTest::newRow("masks cut off")
            << buildBmp(cutMasks).left(14 + 40 + 6) << "inside the bit fields";
        QTest::newRow("data offset past the end") << withU32(small, 10, 1000) << "outside the file";
        QTest::newRow("data offset inside the header")
            << withU32(small, 10, 20) << "outside the file";
        QTest::newRow("no pixel data") << small.left(54) << "pixel data missing";

        // Qt shows this 70-byte file as a 5000 x 5000 picture made of nothing.
        BmpSpec headerOnly = fields;
        headerOnly.width = 5000;
        headerOnly.height = 5000;
        headerOnly.masks = {0xff0000, 0xff00, 0xff, 0xff000000u};
        headerOnly.pixels.clear();
        QCOMPARE(buildBmp(headerOnly).size(), 70);
        QTest::newRow("70-byte header only") << buildBmp(headerOnly) << "pixel data missing";

        BmpSpec mostlyMissing = uncompressed(24, 100, 100, {});
        mostlyMissing.pixels = QByteArray(30000 / 8 - 1, '\x7f');
        QTest::newRow("under an eighth of the pixels")
            << buildBmp(mostlyMissing) << "pixel data missing";
        QTest::newRow("RLE too short for its size")
            << buildBmp(rle(8, 16384, 16384, bytes({0, 0, 0, 1}))) << "compressed data too short";
        QTest::newRow("RLE top-down") << buildBmp(rle(8, 2, -2, bytes({0, 1}))) << "top-down";
        BmpSpec png;
        png.headerBytes = 124;
        png.bitsPerPixel = 0;
        png.compression = 5;
        QTest::newRow("embedded PNG missing") << buildBmp(png) << "embedded picture missing";
        png.pixels = QByteArray("\x89PNG\r\n\x1a\n not really");
        QTest::newRow("embedded PNG broken") << buildBmp(png) << "cannot decode";
    }

    void refusesHostileFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        const gp::bmp::DecodeResult r = decode(file);
        QVERIFY(!r.ok());
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    }

    void definesEveryPixel_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");
        const QRgb p0 = kPalette[0], p1 = kPalette[1], p2 = kPalette[2], p3 = kPalette[3];

        // Run-length data, bottom row first; the expected pictures list the top row first.
        QTest::newRow("run past the right edge is cut, not wrapped")
            << buildBmp(rle(8, 4, 2, bytes({6, 1, 0, 0, 2, 2, 0, 1})))
            << imageOf(4, {p2, p2, B, B, p1, p1, p1, p1});
        QTest::newRow("delta leaves black behind")
            << buildBmp(rle(8, 4, 2, bytes({1, 1, 0, 2, 2, 1, 1, 2, 0, 1})))
            << imageOf(4, {B, B, B, p2, p1, B, B, B});
        QTest::newRow("delta past the right edge")
            << buildBmp(rle(8, 2, 2, bytes({1, 1, 0, 2, 200, 0, 3, 2, 0, 0, 1, 3, 0, 1})))
            << imageOf(2, {p3, B, p1, B});
        QTest::newRow("delta past the top ends the picture")
            << buildBmp(rle(8, 2, 2, bytes({1, 1, 0, 2, 0, 9, 1, 2}))) << imageOf(2, {B, B, p1, B});
        QTest::newRow("literal cut by the end of data")
            << buildBmp(rle(8, 4, 1, bytes({0, 4, 1, 2}))) << imageOf(4, {p1, p2, B, B});
        QTest::newRow("no end of picture marker")
            << buildBmp(rle(8, 2, 2, bytes({2, 3}))) << imageOf(2, {B, B, p3, p3});
        QTest::newRow("index past the palette")
            << buildBmp(rle(8, 3, 1, bytes({1, 3, 1, 4, 1, 255}))) << imageOf(3, {p3, B, B});
        QTest::newRow("RLE4 run alternates nibbles")
            << buildBmp(rle(4, 5, 1, bytes({5, 0x12, 0, 1}))) << imageOf(5, {p1, p2, p1, p2, p1});
        // The literal takes three bytes and a fourth (7) to pad; reading the pad would draw.
        QTest::newRow("RLE4 literal skips its pad byte")
            << buildBmp(rle(4, 5, 2, bytes({0, 5, 0x01, 0x23, 0x00, 7, 0, 0, 4, 0x33, 0, 1})))
            << imageOf(5, {p3, p3, p3, p3, B, p0, p1, p2, p3, p0});
        BmpSpec rle24;
        rle24.headerBytes = 64;
        rle24.width = 5;
        rle24.height = 1;
        rle24.compression = 4;
        rle24.pixels =
            bytes({2, 0x30, 0x20, 0x10, 0, 3, 0xff, 0, 0, 0, 0xff, 0}); // literal cut after two
        const QRgb c = qRgb(0x10, 0x20, 0x30);
        QTest::newRow("RLE24 run and cut literal")
            << buildBmp(rle24) << imageOf(5, {c, c, qRgb(0, 0, 0xff), qRgb(0, 0xff, 0), B});

        // Uncompressed data.
        BmpSpec overflow = uncompressed(8, 2, 1, {{1, 0}});
        overflow.colorsUsed = 0xffffffffu;
        QTest::newRow("palette count overflows") << buildBmp(overflow) << imageOf(2, {p1, p0});
        BmpSpec shortPalette = uncompressed(4, 3, 1, {{1, 2, 15}});
        shortPalette.palette = {p0, p1};
        QTest::newRow("short palette") << buildBmp(shortPalette) << imageOf(3, {p1, B, B});
        BmpSpec os2 = uncompressed(1, 3, 1, {{1, 0, 1}});
        os2.headerBytes = 12;
        os2.palette = {p2};
        QTest::newRow("OS/2 v1 one-entry palette") << buildBmp(os2) << imageOf(3, {B, p2, B});
        BmpSpec cut = uncompressed(24, 2, 2, {{0x0000ff, 0x00ff00}, {0xff0000, 0x123456}});
        cut.pixels.chop(4); // the top row keeps one pixel and one byte of the next
        QTest::newRow("truncated inside a pixel")
            << buildBmp(cut)
            << imageOf(2, {qRgb(0xff, 0, 0), B, qRgb(0, 0, 0xff), qRgb(0, 0xff, 0)});
        BmpSpec topDown = uncompressed(2, 5, -2, {{0, 1, 2, 3, 0}, {3, 3, 2, 1, 1}});
        QTest::newRow("2 bits top-down")
            << buildBmp(topDown) << imageOf(5, {p0, p1, p2, p3, p0, p3, p3, p2, p1, p1});
    }

    void definesEveryPixel() {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        const gp::bmp::DecodeResult r = decode(file);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.image.format(), QImage::Format_RGB32);
        QCOMPARE(r.image, expected);
    }

    // Every field width scales so that zero is 0 and full intensity is 255, rounding in between;
    // large 16-bit pictures go through a table of all pixels, small ones do not.
    void scalesBitFields_data() {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("width");
        for (int bits : {1, 2, 3, 5, 6, 10, 16})
            QTest::addRow("16 bpp, %d bits", bits) << 16 << 16 - bits << bits << 7;
        for (int bits : {1, 6, 16})
            QTest::addRow("16 bpp, %d bits, 16384 x 5", bits) << 16 << 16 - bits << bits << 16384;
        for (int bits : {1, 7, 8, 11, 17, 24, 31, 32})
            QTest::addRow("32 bpp, %d bits", bits) << 32 << (bits == 32 ? 0 : 1) << bits << 7;
    }

    void scalesBitFields() {
        QFETCH(int, bpp);
        QFETCH(int, shift);
        QFETCH(int, bits);
        QFETCH(int, width);
        const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
        const QList<std::uint64_t> values = {0, 1, max / 3, max / 2, max / 2 + 1, max - 1, max};
        QList<std::uint64_t> row(width, 0);
        for (int x = 0; x < values.size(); ++x)
            row[x] = values[x] << shift;
        const int height = width > values.size() ? 5 : 1;
        BmpSpec s = uncompressed(bpp, width, height, QList<QList<std::uint64_t>>(height, row));
        s.compression = 3;
        s.masks = {std::uint32_t(max << shift), 0, 0};
        const gp::bmp::DecodeResult r = decode(buildBmp(s));
        QVERIFY2(r.ok(), qPrintable(r.error));
        for (int x = 0; x < values.size(); ++x) {
            const int expected = int(std::lround(double(values[x]) * 255.0 / double(max)));
            QCOMPARE(r.image.pixel(x, 0), qRgb(expected, 0, 0));
        }
    }

    // Alpha counts only when it varies; a file of all-zero alpha would otherwise be invisible.
    void settlesAlpha_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QImage>("expected");
        auto withAlpha = [](int bpp, QList<std::uint32_t> masks, QList<std::uint64_t> pixels) {
            BmpSpec s = uncompressed(bpp, int(pixels.size()), 1, {pixels});
            s.headerBytes = 124;
            s.compression = 3;
            s.masks = masks;
            return buildBmp(s);
        };
        const QList<std::uint32_t> argb = {0xff0000, 0xff00, 0xff, 0xff000000u};
        QTest::newRow("alpha all zero is opaque")
            << withAlpha(32, argb, {0x00102030, 0x00405060})
            << imageOf(2, {qRgb(0x10, 0x20, 0x30), qRgb(0x40, 0x50, 0x60)});
        QTest::newRow("alpha all full is opaque")
            << withAlpha(32, argb, {0xff102030, 0xff405060})
            << imageOf(2, {qRgb(0x10, 0x20, 0x30), qRgb(0x40, 0x50, 0x60)});
        QTest::newRow("varied alpha is kept")
            << withAlpha(32, argb, {0x00102030, 0x80405060})
            << imageOf(2, {qRgba(0x10, 0x20, 0x30, 0), qRgba(0x40, 0x50, 0x60, 0x80)},
                       QImage::Format_ARGB32);
        QTest::newRow("4-bit alpha scales")
            << withAlpha(16, {0x0f00, 0x00f0, 0x000f, 0xf000}, {0x7f00, 0xf0f0})
            << imageOf(2, {qRgba(0xff, 0, 0, 0x77), qRgba(0, 0xff, 0, 0xff)},
                       QImage::Format_ARGB32);
        BmpSpec padding = uncompressed(32, 2, 1, {{0xff102030, 0x00405060}});
        QTest::newRow("plain 32 bits ignore the fourth byte")
            << buildBmp(padding) << imageOf(2, {qRgb(0x10, 0x20, 0x30), qRgb(0x40, 0x50, 0x60)});
    }

    void settlesAlpha() {
        QFETCH(QByteArray, file);
        QFETCH(QImage, expected);
        const gp::bmp::DecodeResult r = decode(file);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.image.format(), expected.format());
        QCOMPARE(r.image, expected);
    }

    // Cutting a real file anywhere: inside the headers it is refused; inside the pixels what was
    // read shows and every other pixel is black; with half the pixel data there it must decode.
    void truncatedFiles_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"g/rgb24.bmp", "g/pal1bg.bmp", "g/pal8os2.bmp", "g/pal8topdown.bmp", "g/pal4rle.bmp",
              "g/pal8rle.bmp", "q/rgb24rle24.bmp", "q/pal1huffmsb.bmp", "g/rgb16-565.bmp",
              "q/rgba32-81284.bmp", "q/rgba64.bmp"})
            QTest::newRow(name) << QString(name);
    }

    void truncatedFiles() {
        QFETCH(QString, name);
        const QByteArray whole = readTestFile(name);
        QVERIFY(!whole.isEmpty());
        const QImage full = decode(whole).image.convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!full.isNull());
        const qsizetype dataStart = qsizetype(quint8(whole[10]) | quint8(whole[11]) << 8);
        for (qsizetype cut = 0; cut < whole.size(); cut += cut < dataStart + 64 ? 1 : 61) {
            const gp::bmp::DecodeResult r = decode(whole.left(cut));
            if (cut <= dataStart) {
                QVERIFY2(!r.ok(), qPrintable(QStringLiteral("accepted with %1 bytes").arg(cut)));
                continue;
            }
            if (cut >= dataStart + (whole.size() - dataStart) / 2)
                QVERIFY2(
                    r.ok(),
                    qPrintable(QStringLiteral("refused at %1 bytes: %2").arg(cut).arg(r.error)));
            if (!r.ok())
                continue;
            const QImage part = r.image.convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(part.size(), full.size());
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    if (part.pixel(x, y) != full.pixel(x, y) && part.pixel(x, y) != B)
                        QFAIL(qPrintable(QStringLiteral("cut at %1: pixel (%2, %3) is %4")
                                             .arg(cut)
                                             .arg(x)
                                             .arg(y)
                                             .arg(part.pixel(x, y), 8, 16)));
        }
    }

    // The largest picture we take: 1 GiB decoded from a 2 MiB file of runs; and the same file
    // refused, not crashed on, when the memory is not there.
    void decodesLargestPicture() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a 1 GiB picture is too slow under the address sanitizer");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
        QSKIP("a 1 GiB picture is too slow under the address sanitizer");
#endif
#endif
        const int side = gp::bmp::kMaxDimension;
        QByteArray row;
        for (int x = 0; x < side; x += 255)
            row += bytes({std::min(255, side - x), 1});
        row += bytes({0, 0});
        const QByteArray file = buildBmp(rle(8, side, side, row.repeated(side)));

        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_AS, &saved), 0);
        // Room for what the process maps now plus half the picture.
        QFile statm("/proc/self/statm");
        QVERIFY(statm.open(QIODevice::ReadOnly));
        const rlim_t mapped =
            rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(::getpagesize());
        rlimit tight = saved;
        tight.rlim_cur = mapped + (rlim_t(512) << 20);
        QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
        const gp::bmp::DecodeResult starved = decode(file);
        QCOMPARE(::setrlimit(RLIMIT_AS, &saved), 0);
        QVERIFY(!starved.ok());
        QVERIFY2(starved.error.contains("not enough memory"), qPrintable(starved.error));

        const gp::bmp::DecodeResult r = decode(file);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.image.size(), QSize(side, side));
        QCOMPARE(r.image.sizeInBytes(), gp::bmp::kMaxDecodedBytes);
        QCOMPARE(r.image.pixel(side - 1, 0), kPalette[1]);
        QCOMPARE(r.image.pixel(0, side - 1), kPalette[1]);
    }
};

QTEST_GUILESS_MAIN(BmpDecoderTest)
#include "test_bmp_decoder.moc"
