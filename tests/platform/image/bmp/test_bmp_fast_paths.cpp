// The run-length decoder's fast paths (wide run fills, literal rows, bands decoded side by side)
// against a plain decoder written pixel by pixel here, on the suite's files and on large
// generated pictures with every kind of code.
#include "bmp_builder.h"
#include "platform/image/bmp/bmp_decoder.h"

#include <QFile>
#include <QTest>

#include <random>

using gp::bmptest::BmpSpec;
using gp::bmptest::buildBmp;

namespace {

constexpr QRgb B = 0xff000000u; // what the decoder shows where the file defines nothing

// Bytes are stored lowest first, so 36 01 00 00 (hex) gives 0x136 = 310. The quint8 casts stop a
// signed char from spreading its sign over the higher bits. At least four bytes must follow from
// `at`, as nothing here checks the length.
quint32 u32(const QByteArray& f, qsizetype at) {
    return quint8(f[at]) | quint8(f[at + 1]) << 8 | quint8(f[at + 2]) << 16 |
           quint32(quint8(f[at + 3])) << 24;
}

// The plain reading of the codes: one pixel at a time, the place moved by hand.
QImage plainRle(const QByteArray& file) {
    const int header = int(u32(file, 14));
    const int width = int(u32(file, 18)), height = int(u32(file, 22));
    const int bpp = quint8(file[28]) | quint8(file[29]) << 8;
    const qsizetype dataAt = u32(file, 10);
    // All 256 entries exist and start as B, so any byte can index the list without a check, and an
    // index the file gives no colour for shows as undefined.
    QList<QRgb> palette(256, B);
    // A stored count of zero means the full table: 16 colours at 4 bits, 256 at 8.
    const int colours = bpp == 24 ? 0 : int(u32(file, 46) ? u32(file, 46) : 1u << bpp);
    for (int i = 0; i < std::min(colours, 256); ++i) {
        // Entries are four bytes in the order blue, green, red, unused. One that would reach into
        // the pixel data is skipped.
        const qsizetype at = 14 + header + 4 * i;
        if (at + 4 <= dataAt)
            palette[i] = qRgb(quint8(file[at + 2]), quint8(file[at + 1]), quint8(file[at]));
    }
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(B);
    const QByteArray d = file.mid(dataAt);
    const qsizetype n = d.size();
    auto byte = [&](qsizetype i) { return int(quint8(d[i])); };
    int x = 0, y = 0;
    // A pixel past the right edge is dropped and x stays at width, so a long run never wraps onto
    // the next row. Rows count from the bottom: y = 0 is image row height - 1.
    auto put = [&](QRgb c) {
        if (x < width && y < height)
            image.setPixel(x++, height - 1 - y, c);
    };
    // At 4 bits k picks the half of the byte, high half first. A run keeps i fixed, so byte 0x3A
    // alternates between colours 3 and 10.
    auto colourAt = [&](qsizetype i, int k) {
        if (bpp == 24)
            return qRgb(byte(i + 2), byte(i + 1), byte(i));
        if (bpp == 8)
            return palette[byte(i)];
        return palette[k % 2 ? byte(i) & 15 : byte(i) >> 4];
    };
    qsizetype i = 0;
    while (y < height && i + 2 <= n) {
        const int count = byte(i), code = byte(i + 1);
        if (count > 0) {
            // A run whose colour is cut off by the end of the data draws nothing.
            if (i + 1 + (bpp == 24 ? 3 : 1) > n)
                break;
            for (int k = 0; k < count; ++k)
                put(colourAt(i + 1, k));
            i += bpp == 24 ? 4 : 2;
        } else if (code == 0) {
            x = 0, ++y, i += 2;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            if (i + 4 > n)
                break;
            // x stops at width, but y may pass the last row, which ends the loop. At width 2047, x
            // = 2000 moved by 100 becomes 2047, and nothing more is drawn until a line end resets
            // x.
            x = std::min(width, x + byte(i + 2));
            y += byte(i + 3);
            i += 4;
        } else {
            i += 2;
            const qsizetype bytes = bpp == 8 ? code : bpp == 4 ? (code + 1) / 2 : code * 3;
            for (int k = 0; k < code; ++k) {
                const qsizetype at = bpp == 4 ? i + k / 2 : i + k * (bpp / 8);
                // At 4 bits bpp / 8 is 0, so the second test is the one that catches the end.
                // Unlike a run, a cut literal row keeps the pixels that are there.
                if (at + bpp / 8 > n || at >= n)
                    break;
                put(colourAt(at, k));
            }
            // Literal data is padded to an even length: 5 pixels at 4 bits take 3 bytes and one of
            // padding.
            i += bytes + (bytes & 1);
        }
    }
    return image;
}

// Random codes of every kind. Deltas now and then jump many rows, across where bands are cut.
QByteArray randomCodes(int bpp, int height, unsigned seed, bool endEarly) {
    // A fixed seed repeats the same codes on every run of a build, so a failure can be reproduced.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QByteArray d;
    const int colourBytes = bpp == 24 ? 3 : 1;
    int y = 0;
    while (y < height) {
        const int kind = pick(0, 999);
        if (kind < 600) {
            d.append(char(pick(1, 255)));
            for (int k = 0; k < colourBytes; ++k)
                d.append(char(pick(0, 255)));
        } else if (kind < 920) {
            // Literal counts start at 3 because 0, 1 and 2 after a zero byte mean line end, end of
            // picture and delta.
            const int count = pick(3, 255);
            const int bytes = bpp == 8 ? count : bpp == 4 ? (count + 1) / 2 : count * 3;
            d.append(char(0)).append(char(count));
            for (int k = 0; k < bytes + (bytes & 1); ++k)
                d.append(char(pick(0, 255)));
        } else if (kind < 950) {
            d.append(char(0)).append(char(0));
            ++y;
        } else {
            const int dy = kind == 999 ? pick(50, 255) : pick(0, 2);
            d.append(char(0)).append(char(2)).append(char(pick(0, 255))).append(char(dy));
            y += dy;
        }
        // With height 2049 the codes stop once y passes 1366, leaving the rows above undefined.
        if (endEarly && y > height * 2 / 3)
            break;
    }
    d.append(char(0)).append(char(1));
    return d;
}

QByteArray rleFile(int bpp, int width, int height, const QByteArray& codes) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitsPerPixel = bpp;
    // Value 4 means 24-bit run lengths only with the 64-byte OS/2 header, hence the header size
    // set below.
    s.compression = bpp == 8 ? 1 : bpp == 4 ? 2 : 4;
    if (bpp == 24)
        s.headerBytes = 64;
    // The odd factors give each of the 256 indices its own colour, so a wrong index shows up as a
    // wrong pixel.
    for (int i = 0; i < (bpp == 24 ? 0 : 1 << bpp); ++i)
        s.palette.append(qRgb(i * 37 % 256, i * 91 % 256, i * 13 % 256));
    if (bpp == 8)
        s.palette.resize(200); // indices past the palette show as undefined
    s.pixels = codes;
    return buildBmp(s);
}

} // namespace

class BmpFastPathsTest : public QObject {
    Q_OBJECT

  private slots:
    void sameAsPlain_data() {
        QTest::addColumn<QByteArray>("file");
        const QString suite = qEnvironmentVariable("GP_TESTDATA") + "/bmpsuite/";
        for (const char* name :
             {"g/pal4rle.bmp", "g/pal8rle.bmp", "q/pal4rlecut.bmp", "q/pal4rletrns.bmp",
              "q/pal8rlecut.bmp", "q/pal8rletrns.bmp", "q/rgb24rle24.bmp", "b/badrle.bmp",
              "b/badrle4.bmp", "b/badrle4bis.bmp", "b/badrle4ter.bmp", "b/badrlebis.bmp",
              "b/badrleter.bmp"}) {
            QFile f(suite + name);
            // A file that cannot be opened fails the test and leaves this function, so the rows
            // after it are not added.
            QVERIFY2(f.open(QIODevice::ReadOnly), name);
            QTest::newRow(name) << f.readAll();
        }
        // Large enough to be cut into bands; odd widths so that no row is a whole number of
        // wide stores.
        for (int bpp : {4, 8, 24}) {
            const int width = bpp == 24 ? 1001 : 2047, height = 2049;
            const QByteArray codes = randomCodes(bpp, height, unsigned(bpp), false);
            const QByteArray tag = "RLE" + QByteArray::number(bpp);
            QTest::newRow(tag + " runs, literals, line ends and deltas")
                << rleFile(bpp, width, height, codes);
            QTest::newRow(tag + " end of picture two thirds down")
                << rleFile(bpp, width, height,
                           randomCodes(bpp, height, unsigned(bpp) + 1, true));
            // The end-of-picture code is lost with the tail, so both decoders must stop at the
            // same pixel when the data runs out.
            QTest::newRow(tag + " cut inside a code")
                << rleFile(bpp, width, height, codes.left(codes.size() * 3 / 5 + 1));
        }
    }

    void sameAsPlain() {
        QFETCH(QByteArray, file);
        const gp::bmp::DecodeResult r = gp::bmp::decode(
            {reinterpret_cast<const unsigned char*>(file.constData()), std::size_t(file.size())});
        // Only files under b/ may be refused. One that decodes all the same must still match the
        // plain reading.
        if (QByteArray(QTest::currentDataTag()).startsWith("b/") && !r.ok())
            return; // a refused broken file has no pixels to compare
        QVERIFY2(r.ok(), qPrintable(r.error));
        const QImage got = r.image.convertToFormat(QImage::Format_ARGB32);
        const QImage want = plainRle(file);
        // Sizes come first, since the loop below reads both images at the same coordinates.
        QCOMPARE(got.size(), want.size());
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (got.pixel(x, y) != want.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got.pixel(x, y), 8, 16)
                                         .arg(want.pixel(x, y), 8, 16)));
    }
};

QTEST_GUILESS_MAIN(BmpFastPathsTest)
#include "test_bmp_fast_paths.moc"
