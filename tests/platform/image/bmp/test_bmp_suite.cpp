// Every file of the public BMP Suite, against the suite's own reference pictures.
#include "platform/image/bmp/picture_file.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QTest>

namespace {

// Where a reference cannot match to the last bit, and why.
const QHash<QString, int> kTolerance = {
    // 11- and 10-bit fields scale back to 8 bits one step away from the 8-bit original.
    {"q/rgb32-111110.bmp", 1},
    // Linear 2.13 fixed point through the sRGB curve rounds differently from the 8-bit original.
    {"q/rgba64.bmp", 1},
    // The reference is itself a JPEG decode, so another decoder's rounding may show.
    {"q/rgb24jpeg.bmp", 3},
    // The embedded profile is a gamma-2.2 curve, not the sRGB curve of the reference.
    {"q/rgb24prof2.bmp", 10},
};

// Files the loader refuses; every other file must decode.
const QSet<QString> kRefused = {
    "b/badbitcount.bmp",   // 30000 bits per pixel
    "b/badheadersize.bmp", // a 66-byte header belongs to no known layout
    "b/badwidth.bmp",      // negative width
    "b/reallybig.bmp",     // 3000000 x 2000000, past our 16384 limit
    "b/rletopdown.bmp",    // run-length rows are bottom-up by definition
};

struct Match {
    int maxDifference = 256; // the largest channel difference over the compared pixels
    QPoint where;
};

// Compares 8-bit RGB and alpha; colours under a fully transparent reference pixel do not count.
Match compare(const QImage& decoded, const QImage& reference) {
    const QImage a = decoded.convertToFormat(QImage::Format_ARGB32);
    const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
    Match m;
    if (a.size() != b.size())
        return m;
    m.maxDifference = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb e = b.pixel(x, y);
            int d = std::abs(qAlpha(p) - qAlpha(e));
            if (qAlpha(e) != 0)
                d = std::max({d, std::abs(qRed(p) - qRed(e)), std::abs(qGreen(p) - qGreen(e)),
                              std::abs(qBlue(p) - qBlue(e))});
            if (d > m.maxDifference) {
                m.maxDifference = d;
                m.where = {x, y};
            }
        }
    }
    return m;
}

} // namespace

class BmpSuiteTest : public QObject {
    Q_OBJECT

    QString m_root;

  private slots:
    void initTestCase() {
        const QString testdata = qEnvironmentVariable("GP_TESTDATA");
        QVERIFY2(!testdata.isEmpty(), "GP_TESTDATA must point at tests/data");
        m_root = testdata + "/bmpsuite/";
    }

    void suiteFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("references");
        QFile tsv(qEnvironmentVariable("GP_TESTDATA") + "/bmpsuite/references.tsv");
        QVERIFY2(tsv.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(tsv.fileName()));
        tsv.readLine(); // column names
        int rows = 0;
        while (!tsv.atEnd()) {
            const QStringList cols = QString::fromUtf8(tsv.readLine()).trimmed().split('\t');
            const QStringList refs = cols.value(1).split(',', Qt::SkipEmptyParts);
            QTest::newRow(qPrintable(cols[0])) << cols[0] << refs;
            ++rows;
        }
        QVERIFY(rows > 0);
    }

    void suiteFile() {
        QFETCH(QString, file);
        QFETCH(QStringList, references);
        const gp::PictureLoadResult result = gp::loadPictureFile(m_root + file);
        if (kRefused.contains(file)) {
            QVERIFY2(!result.ok(), "expected a refusal");
            QVERIFY(!result.error.isEmpty());
            return;
        }
        QVERIFY2(result.ok(), qPrintable(result.error));
        const QImage::Format format = result.image.format();
        QVERIFY(format == QImage::Format_RGB32 || format == QImage::Format_ARGB32);
        if (references.isEmpty()) {
            // No single right rendering: the picture keeps the size its header gives.
            QCOMPARE(result.image.size(), QSize(127, 64));
            return;
        }
        const int tolerance = kTolerance.value(file, 0);
        QString report;
        for (const QString& ref : references) {
            const QImage expected(m_root + "ref/" + ref);
            QVERIFY2(!expected.isNull(), qPrintable(ref));
            const Match m = compare(result.image, expected);
            if (m.maxDifference <= tolerance)
                return;
            report += QStringLiteral("%1: off by %2 at (%3, %4); ")
                          .arg(ref)
                          .arg(m.maxDifference)
                          .arg(m.where.x())
                          .arg(m.where.y());
        }
        QFAIL(qPrintable(report));
    }
};

QTEST_GUILESS_MAIN(BmpSuiteTest)
#include "test_bmp_suite.moc"
