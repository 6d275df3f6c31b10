// The overlay's modes, the colour button in both of its meanings and the large font, driven
// through the dialog's controls as a user clicks them.
#include "overlay/overlay_fixture.h"

using namespace gp;
using namespace gp::test;

namespace {

// The font and geometry of the clock's labels, normal or large, in pixels and points.
void expectClockFont(const P_Box& box, bool large) {
    QCOMPARE(box.Label1.geometry(), large ? QRect(0, 20, 97, 25) : QRect(0, 11, 53, 17));
    QCOMPARE(box.Label2.geometry(), large ? QRect(6, 0, 157, 25) : QRect(4, 0, 157, 17));
    QCOMPARE(box.Label1.height(), large ? 25.0f : 17.0f);
    QCOMPARE(box.Label1.width(), large ? 97.0f : 53.0f);
    QCOMPARE(box.Label1.top(), large ? 20.0f : 11.0f);
    QCOMPARE(box.Label2.left(), large ? 6.0f : 4.0f);
    for (const Label* l : {&box.Label1, &box.Label2}) {
        QCOMPARE(l->fontSize(), large ? 18.0 : 9.0);
        QVERIFY(l->font().bold());
    }
}

// A label's colour as the program holds it and as the screen gets it.
void expectColor(const Label& l, OleColor c) {
    QCOMPARE(l.foreColor(), c);
    QCOMPARE(l.palette().color(QPalette::Active, QPalette::WindowText), toQColor(c));
    QCOMPARE(l.palette().color(QPalette::Inactive, QPalette::WindowText), toQColor(c));
}

} // namespace

class ModesTest : public QObject {
    Q_OBJECT
private slots:
    void modeTable_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("timeShown");
        QTest::addColumn<bool>("dateShown");
        QTest::addColumn<int>("dateAlign");
        QTest::addColumn<OleColor>("timeColor");
        QTest::addColumn<OleColor>("dateColor");
        QTest::addColumn<bool>("gridVisible");
        QTest::addColumn<OleColor>("weekdayColor"); // "Mon" to "Fri" and their cells
        QTest::addColumn<bool>("colourEnabled");
        QTest::addColumn<bool>("fontEnabled");
        QTest::addColumn<bool>("fontChecked");
        QTest::addColumn<bool>("large");

        const int left = int(Align::Left), centre = int(Align::Center);
        const OleColor sys = color::SysWindowText, black = color::Black, white = color::White,
                       silver = color::Silver;
        // clang-format off
        QTest::newRow("start: time display in the design colour")
            << "" << true << true << left << sys << sys << false << black << true << true << false << false;
        QTest::newRow("calendar")
            << "5" << false << true << centre << sys << black << true << black << true << false << false << false;
        QTest::newRow("calendar clears the large font")
            << "f5" << false << true << centre << sys << black << true << black << true << false << false << false;
        QTest::newRow("calendar to time display")
            << "54" << true << true << left << black << black << false << black << true << true << false << false;
        QTest::newRow("white calendar to time display")
            << "5c4" << true << true << left << black << black << false << white << true << true << false << false;
        QTest::newRow("none keeps colours")
            << "c6" << false << false << left << silver << silver << false << black << false << false << false << false;
        QTest::newRow("none keeps the large font")
            << "f6" << false << false << left << sys << sys << false << black << false << false << true << true;
        QTest::newRow("none to time display keeps the large font")
            << "f64" << true << true << left << black << black << false << black << true << true << true << true;
        QTest::newRow("time display chosen again runs nothing")
            << "c4" << true << true << left << silver << silver << false << black << true << true << false << false;
        QTest::newRow("calendar comes back black")
            << "5c65" << false << true << centre << sys << black << true << black << true << false << false << false;
        QTest::newRow("cancel from the calendar")
            << "5x" << true << true << left << black << black << false << black << true << true << false << false;
        QTest::newRow("cancel in the time display keeps the colour")
            << "cx" << true << true << left << silver << silver << false << black << true << true << false << false;
        // clang-format on
    }
    void modeTable() {
        QFETCH(QString, script);
        QFETCH(bool, timeShown);
        QFETCH(bool, dateShown);
        QFETCH(int, dateAlign);
        QFETCH(OleColor, timeColor);
        QFETCH(OleColor, dateColor);
        QFETCH(bool, gridVisible);
        QFETCH(OleColor, weekdayColor);
        QFETCH(bool, colourEnabled);
        QFETCH(bool, fontEnabled);
        QFETCH(bool, fontChecked);
        QFETCH(bool, large);
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        bmp_sel& sel = f.sel();
        play(sel, script);

        QCOMPARE(box.Label1.isVisibleTo(&box), timeShown);
        QCOMPARE(box.Label2.isVisibleTo(&box), dateShown);
        QCOMPARE(int(box.Label2.alignment()), dateAlign);
        QCOMPARE(box.Label2.QLabel::alignment() & Qt::AlignHorizontal_Mask,
                 dateAlign == int(Align::Center) ? Qt::AlignHCenter : Qt::AlignLeft);
        expectColor(box.Label1, timeColor);
        expectColor(box.Label2, dateColor);
        QVERIFY(gridShown(box, gridVisible));
        expectHeader(box, weekdayColor);
        expectGrid(box, 3, 31, 17, weekdayColor);
        QCOMPARE(sel.Command3.isEnabled(), colourEnabled);
        QCOMPARE(sel.Check3.isEnabled(), fontEnabled);
        QCOMPARE(sel.Check3.value(), fontChecked ? 1 : 0);
        QCOMPARE(sel.Check3.isChecked(), fontChecked);
        expectClockFont(box, large);
    }

    void firstPressFromTheSystemColourGivesSilver() {
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        QCOMPARE(box.Label1.foreColor(), OleColor(0x80000008));
        QCOMPARE(box.Label2.foreColor(), OleColor(0x80000008));
        f.sel().Command3.click();
        expectColor(box.Label1, color::Silver);
        expectColor(box.Label2, color::Silver);
    }

    void tenPressesFromBlack() {
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        play(f.sel(), QStringLiteral("64"));
        expectColor(box.Label1, color::Black);
        const OleColor cycle[10] = {color::Silver, color::White,  color::Magenta, color::Red,
                                    color::Orange, color::Yellow, color::Green,   color::Cyan,
                                    color::Blue,   color::Black};
        for (const OleColor c : cycle) {
            f.sel().Command3.click();
            expectColor(box.Label1, c);
            expectColor(box.Label2, c);
        }
    }

    // Today keeps its green in either scheme, also in the Sunday and Saturday columns, and the
    // red and blue of those columns are never touched.
    void calendarToggle_data() {
        QTest::addColumn<QDate>("today");
        QTest::newRow("today a Sunday") << QDate(2024, 5, 19);
        QTest::newRow("today a Saturday") << QDate(2024, 5, 18);
        QTest::newRow("today a Wednesday") << QDate(2024, 5, 15);
    }
    void calendarToggle() {
        QFETCH(QDate, today);
        OverlayFixture f;
        QVERIFY(f.startAt(QDateTime(today, QTime(9, 0))));
        P_Box& box = f.box();
        f.sel().Option5.click();
        for (const OleColor scheme : {color::White, color::Black, color::White}) {
            f.sel().Command3.click();
            expectColor(box.Label2, scheme);
            expectHeader(box, scheme);
            expectGrid(box, 3, 31, today.day(), scheme);
        }
    }

    // A new day lays the grid out black again while the date label keeps its white, and the
    // next press, finding the date white, makes the whole set black.
    void whiteCalendarAcrossMidnight() {
        OverlayFixture f;
        QVERIFY(f.startAt(QDateTime(QDate(2024, 5, 31), QTime(23, 59, 59))));
        P_Box& box = f.box();
        box.Timer2_Timer();
        play(f.sel(), QStringLiteral("5c"));
        f.tickAt(QDateTime(QDate(2024, 6, 1), QTime(0, 0, 0)));
        QCOMPARE(box.Label2.caption(), QStringLiteral("06-01-2024"));
        QCOMPARE(box.Label2.foreColor(), color::White);
        expectHeader(box, color::Black);
        expectGrid(box, 6, 30, 1, color::Black);
        f.sel().Command3.click();
        QCOMPARE(box.Label2.foreColor(), color::Black);
        expectHeader(box, color::Black);
        expectGrid(box, 6, 30, 1, color::Black);
    }

    // The weekdays and the grid, hidden at start-up, wear the fonts fitted to their boxes by
    // the time anyone sees them: shown by the calendar before the first frame's work, after
    // that work, or once everything is settled.
    void calendarLabelsFittedWhenFirstSeen_data() {
        QTest::addColumn<QString>("way");
        for (const char* way : {"calendar first", "first frame's work", "settled"})
            QTest::newRow(way) << QString::fromLatin1(way);
    }
    void calendarLabelsFittedWhenFirstSeen() {
        QFETCH(QString, way);
        OverlayFixture f;
        f.platform.clock = kFriday;
        QVERIFY(way == u"settled" ? f.start() : f.startUnsettled());
        if (way == u"calendar first")
            f.sel().Option5.click();
        else if (way == u"first frame's work")
            f.app->beginDeferredWork();
        P_Box& box = f.box();
        const QFont design = designFont(9, true);
        const QStringList weekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (const Label& l : box.Label3)
            QCOMPARE(l.font(), fittedFont(design, weekdays, l.contentsRect().size()));
        for (const Label& l : box.Label4)
            QCOMPARE(l.font(), fittedFont(design, {QStringLiteral("88")}, l.contentsRect().size()));
    }

    void largeFontSwitch() {
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        const QString family = box.Label1.font().family();
        f.sel().Check3.click();
        QCOMPARE(f.sel().Check3.value(), 1);
        expectClockFont(box, true);
        // The large time label overlaps the lowest five rows of the date label.
        QCOMPARE(box.Label1.geometry().intersected(box.Label2.geometry()).height(), 5);
        f.sel().Check3.click();
        expectClockFont(box, false);
        QCOMPARE(box.Label1.font().family(), family);
        QCOMPARE(box.Label1.alignment(), Align::Right);
    }
};

QTEST_MAIN(ModesTest)
#include "test_modes.moc"
