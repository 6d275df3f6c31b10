// Every caption of every window fits the box laid out for it, in whichever Japanese face is
// installed; run once with the machine's faces and once with each substitute face alone.
#include "support/app_fixture.h"

#include "help/p_help.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace gp;
using namespace gp::test;

namespace {

struct Started : AppFixture {
    Started() {
        QVERIFY(start());
        main().Command3_Click(); // the help window too
    }
    QWidget* window(const QByteArray& name) {
        if (name == "control window")
            return &main();
        if (name == "dialog")
            return &sel();
        if (name == "help window")
            return app->help.get();
        return &box();
    }
};

// The widest a one-line caption may be in a button: what the style leaves beside the check
// mark or the bevel.
int buttonRoom(const QAbstractButton* b) {
    const QStyle* s = b->style();
    if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b))
        return b->width() - s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) -
               s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
    return b->width() - 2 * (s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) + 1);
}

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    // With one face installed alone, the program writes in it, in its Japanese, proportional
    // cut: not "Noto Sans CJK HK", not the fixed "VL Gothic".
    void theJapaneseCutOfTheInstalledFace() {
        const QString expected = qEnvironmentVariable("GP_EXPECT_FACE");
        if (expected.isEmpty())
            QSKIP("runs with one face installed alone");
        Started f;
        QCOMPARE(QFontInfo(f.app->help->labels[0].font()).family(), expected);
        QCOMPARE(QFontInfo(f.box().Label3[1].font()).family(), expected);
    }

    void everyCaptionFits_data() {
        QTest::addColumn<QByteArray>("window");
        for (const char* w : {"control window", "dialog", "help window", "picture window"})
            QTest::newRow(w) << QByteArray(w);
    }
    void everyCaptionFits() {
        QFETCH(QByteArray, window);
        Started f;
        int checked = 0;
        for (const QWidget* w : f.window(window)->findChildren<QWidget*>()) {
            // Labels declare no meta-object of their own, so qobject_cast cannot tell them.
            const auto* l = dynamic_cast<const Label*>(w);
            if (!l || l->caption().trimmed().isEmpty())
                continue;
            const QRect r = l->contentsRect();
            const QStringList lines = wrappedLines(l->font(), l->caption(), r.width());
            const int pitch = linePitch(l->font());
            QVERIFY2(int(lines.size()) * pitch <= std::max(r.height(), pitch),
                     qPrintable(l->caption()));
            const QFontMetricsF fm(l->font());
            for (const QString& line : lines)
                QVERIFY2(fm.horizontalAdvance(line.trimmed()) <= r.width(), qPrintable(line));
            ++checked;
        }
        for (const QAbstractButton* b : f.window(window)->findChildren<QAbstractButton*>()) {
            if (b->text().isEmpty())
                continue;
            QVERIFY2(QFontMetricsF(b->font()).horizontalAdvance(b->text()) <= buttonRoom(b),
                     qPrintable(b->text()));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // The clock's labels are fitted to the widest time and date, whatever they show now, in
    // the normal and in the large font.
    void clockFitsInBothSizes() {
        Started f;
        for (int large : {1, 0}) {
            f.sel().Check3.setValue(large);
            const Label& time = f.box().Label1;
            QCOMPARE(time.fontSize(), large ? 18.0 : 9.0);
            QVERIFY(QFontMetricsF(time.font()).horizontalAdvance(QStringLiteral("88:88:88")) <=
                    time.QWidget::width() - 2);
            const Label& date = f.box().Label2;
            QVERIFY(QFontMetricsF(date.font()).horizontalAdvance(QStringLiteral("88-88-8888")) <=
                    date.QWidget::width() - 2);
        }
    }
};

int main(int argc, char** argv) {
    // One face alone: fontconfig reads a configuration that names only its folder. It must be
    // set before the application first asks fontconfig.
    QTemporaryDir dir;
    const QString folder = qEnvironmentVariable("GP_FONT_DIR");
    if (!folder.isEmpty() && dir.isValid()) {
        QFile conf(dir.filePath(QStringLiteral("fonts.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return 1;
        conf.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                                  "\"fonts.dtd\">\n<fontconfig><dir>%1</dir><cachedir>%2</cachedir>"
                                  "</fontconfig>\n")
                       .arg(folder.toHtmlEscaped(), dir.filePath(QStringLiteral("cache")))
                       .toUtf8());
        conf.close();
        qputenv("FONTCONFIG_FILE", conf.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    LayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_layout.moc"
