#include "platform/fonts.h"

#include <QApplication>
#include <QTest>

using namespace gp;

namespace {

// The plain search: every size from the one asked for down to half of it, every width from
// the full one down to four fifths, the first that fits.
QFont firstThatFits(const QFont& font, const QStringList& texts, QSize box) {
    QFont f = font;
    const double points = font.pointSizeF();
    for (double p = points; p >= std::max(5.0, points / 2); p -= 0.5)
        for (int stretch = 100; stretch >= 80; stretch -= 2) {
            f = font;
            f.setPointSizeF(p);
            f.setStretch(stretch);
            if (captionsFit(f, texts, box))
                return f;
        }
    return f;
}

} // namespace

class FontsTest : public QObject {
    Q_OBJECT
private slots:
    // The fitting finds the widest and largest font that fits, as trying each in turn does:
    // boxes from roomy to too small for any font, one line and two, one text and several.
    void fittingFindsWhatTryingEachFinds_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<double>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QSize>("box");
        const struct {
            const char* name;
            QStringList texts;
            double points;
            bool bold;
            int fromWidth, toWidth, height;
        } captions[] = {
            {"clock", {QStringLiteral("88:88:88")}, 9, true, 24, 62, 17},
            {"large clock", {QStringLiteral("88:88:88")}, 18, true, 60, 120, 30},
            {"weekdays", {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}, 9, true, 12, 30, 17},
            {"option", {QStringLiteral("フォント(大)")}, 9, false, 30, 70, 12},
            {"two lines", {QStringLiteral("Pictures for your desktop")}, 9, false, 40, 200, 30},
        };
        for (const auto& c : captions)
            for (int w = c.fromWidth; w <= c.toWidth; w += 2)
                QTest::addRow("%s %dx%d", c.name, w, c.height)
                    << c.texts << c.points << c.bold << QSize(w, c.height);
    }
    void fittingFindsWhatTryingEachFinds() {
        QFETCH(QStringList, texts);
        QFETCH(double, points);
        QFETCH(bool, bold);
        QFETCH(QSize, box);
        const QFont font = designFont(points, bold);
        const QFont expected = firstThatFits(font, texts, box);
        const QFont fitted = fittedFont(font, texts, box);
        QCOMPARE(fitted.pointSizeF(), expected.pointSizeF());
        QCOMPARE(fitted.stretch(), expected.stretch());
        QCOMPARE(fitted, expected);
    }
};

QTEST_MAIN(FontsTest)
#include "test_fonts.moc"
