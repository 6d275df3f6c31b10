// The help window: one at a time, centred when it is loaded, closed and freed by "閉じる".
#include "support/app_fixture.h"

#include "help/p_help.h"

#include <QCoreApplication>
#include <QTest>

using namespace gp;
using namespace gp::test;

namespace {

struct Started : AppFixture {
    Started() { QVERIFY(start()); }
    P_Help* help() { return app->help.get(); }
    // The centre of a 1024 x 768 screen at 15 twips per pixel, for the window's current size.
    QPointF centred() {
        return {(1024 * 15 - help()->width()) / 2, (768 * 15 - help()->height()) / 2};
    }
    void settle() { QCoreApplication::sendPostedEvents(); }
};

} // namespace

class HelpTest : public QObject {
    Q_OBJECT
private slots:
    void layout() {
        Started f;
        f.main().Command3_Click();
        P_Help& h = *f.help();
        QCOMPARE(h.windowTitle(), QStringLiteral("HELP"));
        QCOMPARE(h.size(), QSize(369, 377));
        QCOMPARE(h.minimumSize(), h.maximumSize());
        QVERIFY(!(h.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // An ordinary window, stacked as any other; its state list keeps it off the taskbar.
        QCOMPARE(h.windowFlags() & Qt::WindowType_Mask, Qt::Window);
        QCOMPARE(h.Command1.text(), QStringLiteral("閉じる"));
        QCOMPARE(h.Command1.geometry(), QRect(296, 16, 65, 25));
        // Every label is there, in its place and colour; the two-line ones wrap.
        int placed = 0;
        for (const Label& l : h.labels)
            placed += !l.caption().isEmpty() && l.transparent();
        QCOMPARE(placed, 26);
        QCOMPARE(h.labels[19].geometry(), QRect(96, 128, 257, 33)); // Label20
        QCOMPARE(h.labels[19].foreColor(), color::Blue);
        QVERIFY(h.labels[19].wordWrap());
        QCOMPARE(h.labels[25].caption(),
                 QStringLiteral("保存されませんので、毎回設定しなければなりません。"));
        QCOMPARE(h.labels[25].foreColor(), color::Magenta);
        QCOMPARE(h.labels[0].foreColor(), color::Red);
    }

    // "？" loads the window once: a second "？" brings the same window forward where the user
    // left it.
    void oneAtATimeCentredOnLoad() {
        Started f;
        f.main().Command3_Click();
        P_Help* first = f.help();
        QVERIFY(first && first->isVisible());
        QCOMPARE(QPointF(first->left(), first->top()), f.centred());
        first->move(300.f, 450.f);
        f.main().Command3_Click();
        f.settle();
        QCOMPARE(f.help(), first);
        QVERIFY(first->isVisible());
        QCOMPARE(QPointF(first->left(), first->top()), QPointF(300, 450));
    }

    // "閉じる" hides and unloads it; the next "？" loads it afresh, centred again, also when it
    // comes before the closed window has been freed.
    void closeThenOpenCentresAgain_data() {
        QTest::addColumn<bool>("settleFirst");
        QTest::newRow("after the close has settled") << true;
        QTest::newRow("at once after the close") << false;
    }
    void closeThenOpenCentresAgain() {
        QFETCH(bool, settleFirst);
        Started f;
        f.main().Command3_Click();
        f.help()->move(300.f, 450.f);
        f.help()->Command1_Click();
        QVERIFY(!f.help()->isVisible());
        QVERIFY(!f.help()->loaded());
        if (settleFirst) {
            f.settle();
            QVERIFY(!f.help());
        }
        f.main().Command3_Click();
        f.settle();
        QVERIFY(f.help() && f.help()->isVisible());
        QCOMPARE(QPointF(f.help()->left(), f.help()->top()), f.centred());
    }
};

QTEST_MAIN(HelpTest)
#include "test_help.moc"
