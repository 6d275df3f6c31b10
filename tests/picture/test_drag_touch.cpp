// Dragging the picture window by the picture or any overlay label, the hand-back on release,
// touch-to-hide and the reappear timer, on the fake platform (15 twips per pixel).
#include "support/app_fixture.h"

#include <QMouseEvent>
#include <QTest>

using namespace gp;
using namespace gp::test;

namespace {

// The picture window at left 4605, top 3000 twips (307, 200 pixels), 40 x 30 pixels.
struct Started : AppFixture {
    explicit Started(int eraseTime = 1, const QByteArray& left = " 4605") {
        const QString pic = picture(QStringLiteral("p.bmp"), 40, 30);
        writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\nTOP= 3000\nLEFT=" + left +
                 "\nSCALE= 1\nTIME= " + QByteArray::number(eraseTime) + "\n");
        QVERIFY(start());
    }
};

// The controls that carry the mouse handlers, by name.
QWidget* control(P_Box& box, const QString& name) {
    if (name == u"Picture1")
        return &box.Picture1;
    if (name == u"Label1")
        return &box.Label1;
    if (name == u"Label2")
        return &box.Label2;
    if (name.startsWith(u"Label3"))
        return &box.Label3[size_t(name.mid(7).chopped(1).toInt())];
    return &box.Label4[size_t(name.mid(7).chopped(1).toInt())];
}

// A real mouse event on a control, at a position relative to it, as the window system sends it.
void send(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPointF at) {
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent e(type, at, w->mapToGlobal(at), changed, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Ticks of the reappear timer as the event loop delivers them: only while it runs.
void ticks(P_Box& box, int n) {
    for (int i = 0; i < n && box.Timer1.interval() > 0; ++i)
        box.Timer1.fire();
}

} // namespace

class DragTouchTest : public QObject {
    Q_OBJECT
private slots:
    // The pixel offset from the grab point is added to Left and Top as twips.
    void dragMovesByTheOffsetInTwips_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPointF>("down");
        QTest::addColumn<QPointF>("move");
        QTest::addColumn<float>("dLeft"); // twips
        QTest::addColumn<float>("dTop");
        QTest::newRow("30 px right: 30 twips") << "Picture1" << int(Qt::LeftButton)
                                               << QPointF(10, 10) << QPointF(40, 10) << 30.f << 0.f;
        QTest::newRow("7 px left, right button") << "Picture1" << int(Qt::RightButton)
                                                 << QPointF(20, 5) << QPointF(13, 5) << -7.f << 0.f;
        QTest::newRow("middle button, down and right") << "Picture1" << int(Qt::MiddleButton)
                                                       << QPointF(5, 5) << QPointF(20, 35) << 15.f
                                                       << 30.f;
        QTest::newRow("time label") << "Label1" << int(Qt::LeftButton) << QPointF(3, 2)
                                    << QPointF(33, 2) << 30.f << 0.f;
        QTest::newRow("date label") << "Label2" << int(Qt::RightButton) << QPointF(3, 2)
                                    << QPointF(3, -8) << 0.f << -10.f;
        QTest::newRow("weekday Label3(6)") << "Label3(6)" << int(Qt::LeftButton) << QPointF(4, 4)
                                           << QPointF(34, 4) << 30.f << 0.f;
        QTest::newRow("day cell Label4(41)") << "Label4(41)" << int(Qt::LeftButton)
                                             << QPointF(4, 4) << QPointF(-3, 4) << -7.f << 0.f;
        // The grab point is the press converted to a 16-bit integer, halves to even.
        QTest::newRow("grab 2.5 -> 2, 3.5 -> 4") << "Picture1" << int(Qt::LeftButton)
                                                 << QPointF(2.5, 3.5) << QPointF(2, 4) << 0.f
                                                 << 0.f;
    }
    void dragMovesByTheOffsetInTwips() {
        QFETCH(QString, control);
        QFETCH(int, button);
        QFETCH(QPointF, down);
        QFETCH(QPointF, move);
        QFETCH(float, dLeft);
        QFETCH(float, dTop);
        Started f;
        P_Box& box = f.box();
        QWidget* w = ::control(box, control);
        w->setVisible(true); // weekday and day cells start hidden; the handlers do not care
        const float left = box.left(), top = box.top();
        send(w, QEvent::MouseButtonPress, Qt::MouseButton(button), down);
        QCOMPARE(int(box.dragging), 1);
        send(w, QEvent::MouseMove, Qt::MouseButton(button), move);
        QCOMPARE(box.left(), left + dLeft);
        QCOMPARE(box.top(), top + dTop);
        QCOMPARE(box.pos(), QPoint(qRound((left + dLeft) / 15), qRound((top + dTop) / 15)));
    }

    // grab_x stays fixed and x is measured from the control, which moves with the window: the
    // window trails the pointer, one step per move event.
    void windowTrailsThePointer() {
        Started f;
        P_Box& box = f.box();
        send(&box.Picture1, QEvent::MouseButtonPress, Qt::LeftButton, {10, 10});
        for (int i = 0; i < 3; ++i)
            send(&box.Picture1, QEvent::MouseMove, Qt::LeftButton, {40, 10});
        QCOMPARE(box.left(), 4605.f + 90);
    }

    void releaseHandsBack_data() {
        QTest::addColumn<int>("setMode");
        QTest::addColumn<bool>("moved");
        QTest::newRow("to the control window") << 0 << true;
        QTest::newRow("a click without moving") << 0 << false;
        QTest::newRow("to the open settings dialog") << 1 << true;
    }
    void releaseHandsBack() {
        QFETCH(int, setMode);
        QFETCH(bool, moved);
        Started f;
        P_Box& box = f.box();
        f.main().hide();
        f.g().SET_MODE = std::int16_t(setMode);
        send(&box.Label4[3], QEvent::MouseButtonPress, Qt::RightButton, {6, 6});
        if (moved)
            send(&box.Label4[3], QEvent::MouseMove, Qt::RightButton, {9, 6});
        send(&box.Label4[3], QEvent::MouseButtonRelease, Qt::RightButton, {9, 6});
        QCOMPARE(int(box.dragging), 0);
        QCOMPARE(int(box.grab_x), 0);
        QCOMPARE(int(box.grab_y), 0);
        QCOMPARE(f.main().isVisible(), setMode == 0);
        QCOMPARE(f.sel().isVisible(), setMode == 1);
        // Moves after the release do not drag.
        const float left = box.left();
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {30, 20});
        QCOMPARE(box.left(), left);
    }

    // Two buttons pressed on two controls and let go in another order: each release ends the
    // drag, and nothing drags once all are up.
    void overlappingPressesEndDragging() {
        Started f;
        P_Box& box = f.box();
        send(&box.Picture1, QEvent::MouseButtonPress, Qt::LeftButton, {10, 10});
        send(&box.Label2, QEvent::MouseButtonPress, Qt::RightButton, {2, 2});
        send(&box.Picture1, QEvent::MouseButtonRelease, Qt::LeftButton, {10, 10});
        const float left = box.left();
        send(&box.Label2, QEvent::MouseMove, Qt::RightButton, {30, 2});
        QCOMPARE(box.left(), left);
        send(&box.Label2, QEvent::MouseButtonRelease, Qt::RightButton, {30, 2});
        QCOMPARE(int(box.dragging), 0);
    }

    // While ICON_MODE is 1 a move is a touch: the window hides and the reappear timer starts,
    // whatever dragging holds, and the window does not move.
    void touchHidesWithoutMoving() {
        Started f;
        P_Box& box = f.box();
        f.g().ICON_MODE = 1;
        f.g().HIDE_COUNT = 4;
        send(&box.Picture1, QEvent::MouseButtonPress, Qt::LeftButton, {10, 10});
        send(&box.Picture1, QEvent::MouseMove, Qt::LeftButton, {40, 25});
        QVERIFY(!box.isVisible());
        QCOMPARE(box.Timer1.interval(), 100);
        QCOMPARE(box.left(), 4605.f);
        QCOMPARE(box.top(), 3000.f);
        QCOMPARE(int(f.g().HIDE_COUNT), 4); // a touch does not reset the count
        // Presses and releases still hand back.
        f.main().hide();
        send(&box.Picture1, QEvent::MouseButtonRelease, Qt::LeftButton, {40, 25});
        QCOMPARE(int(box.dragging), 0);
        QVERIFY(f.main().isVisible());
    }

    // The pointer arriving over the picture is a touch too: Qt drops a first move at the place
    // where it last saw the pointer, which is where the previous touch was.
    void arrivingPointerTouches() {
        Started f;
        P_Box& box = f.box();
        QEnterEvent idle({5, 5}, {5, 5}, box.Picture1.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&box.Picture1, &idle);
        QVERIFY(box.isVisible()); // disarmed: nothing happens, nothing moves
        QCOMPARE(box.left(), 4605.f);
        f.g().ICON_MODE = 1;
        QEnterEvent armed({5, 5}, {5, 5}, box.Picture1.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&box.Picture1, &armed);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.Timer1.interval(), 100);
    }

    // ERASE_TIME x 10 ticks only count; the tick after them tests the pointer.
    void reappearTimerCounts_data() {
        QTest::addColumn<int>("eraseTime");
        QTest::addColumn<int>("firstTest"); // the tick that first tests the pointer
        QTest::newRow("1 s: ticks 1-10 count, tick 11 tests") << 1 << 11;
        QTest::newRow("3 s") << 3 << 31;
    }
    void reappearTimerCounts() {
        QFETCH(int, eraseTime);
        QFETCH(int, firstTest);
        Started f(eraseTime);
        P_Box& box = f.box();
        f.g().ICON_MODE = 1;
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        f.platform.pointer = {0, 0}; // off the picture from the start
        for (int tick = 1; tick < firstTest; ++tick) {
            box.Timer1.fire();
            QVERIFY2(!box.isVisible(), qPrintable(QStringLiteral("tick %1").arg(tick)));
            QCOMPARE(int(f.g().HIDE_COUNT), tick);
        }
        box.Timer1.fire();
        QVERIFY(box.isVisible());
        QCOMPARE(box.Timer1.interval(), 0);
        QCOMPARE(int(f.g().HIDE_COUNT), 0);
    }

    // While the erase time is counted nothing wakes the program: one wake-up stands for all its
    // ticks, and only then is the pointer looked at, every tick until it has left.
    void reappearTimerWakesOnceForTheCount() {
        Started f(3);
        P_Box& box = f.box();
        f.g().ICON_MODE = 1;
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        QVERIFY(!box.isVisible());
        QVERIFY(box.Timer1.msToWake() > 2900 && box.Timer1.msToWake() <= 3000);
        f.platform.pointer = box.geometry().center(); // still on the picture
        box.Timer1.elapse();
        QCOMPARE(int(f.g().HIDE_COUNT), 30);
        QVERIFY(!box.isVisible());
        QVERIFY(box.Timer1.msToWake() > 0 && box.Timer1.msToWake() <= 100);
        box.Timer1.elapse();
        QVERIFY(!box.isVisible());
        f.platform.pointer = {0, 0};
        box.Timer1.elapse();
        QVERIFY(box.isVisible());
        QCOMPARE(box.Timer1.interval(), 0);
        QCOMPARE(int(f.g().HIDE_COUNT), 0);
    }

    // A pointer that freezes where it was last seen is watched at every tick from the touch on.
    void reappearTimerTicksWhereThePointerFreezes() {
        Started f(3);
        f.platform.freezes = true;
        P_Box& box = f.box();
        f.g().ICON_MODE = 1;
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        QVERIFY(!box.isVisible());
        QVERIFY(box.Timer1.msToWake() > 0 && box.Timer1.msToWake() <= 100);
        box.Timer1.elapse();
        QCOMPARE(int(f.g().HIDE_COUNT), 1);
    }

    // The tick's test in floating point; the edges one pixel beyond the window count as inside.
    void reappearPointerTest_data() {
        QTest::addColumn<QByteArray>("left"); // twips, as the settings file holds it
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<bool>("shown");
        // 4605 twips: 307 to 347 (x == right), 200 to 230 (y == bottom).
        QTest::newRow("inside") << QByteArray(" 4605") << QPoint(320, 210) << false;
        QTest::newRow("left edge") << QByteArray(" 4605") << QPoint(307, 210) << false;
        QTest::newRow("left of it") << QByteArray(" 4605") << QPoint(306, 210) << true;
        QTest::newRow("x == right") << QByteArray(" 4605") << QPoint(347, 210) << false;
        QTest::newRow("x == right + 1") << QByteArray(" 4605") << QPoint(348, 210) << true;
        QTest::newRow("y == bottom") << QByteArray(" 4605") << QPoint(320, 230) << false;
        QTest::newRow("y == bottom + 1") << QByteArray(" 4605") << QPoint(320, 231) << true;
        QTest::newRow("above it") << QByteArray(" 4605") << QPoint(320, 199) << true;
        // -100 twips: left -6.67, right 33.33, where the integer test would take 34.
        QTest::newRow("-100: x -6 inside") << QByteArray("-100") << QPoint(-6, 210) << false;
        QTest::newRow("-100: x -7 outside") << QByteArray("-100") << QPoint(-7, 210) << true;
        QTest::newRow("-100: x 33 inside") << QByteArray("-100") << QPoint(33, 210) << false;
        QTest::newRow("-100: x 34 outside") << QByteArray("-100") << QPoint(34, 210) << true;
    }
    void reappearPointerTest() {
        QFETCH(QByteArray, left);
        QFETCH(QPoint, pointer);
        QFETCH(bool, shown);
        Started f(1, left);
        P_Box& box = f.box();
        f.g().ICON_MODE = 1;
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        f.g().HIDE_COUNT = 10;
        f.platform.pointer = pointer;
        ticks(box, 5);
        QCOMPARE(box.isVisible(), shown);
        QCOMPARE(box.Timer1.interval(), shown ? 0 : 100);
        QCOMPARE(int(f.g().HIDE_COUNT), shown ? 0 : 10);
    }

    // Under XWayland a pointer gone to the desktop or a Wayland window leaves only its last X
    // place behind, on the touched picture. Unseen, it counts as gone: the picture is back after
    // the count, and a move over it, if the pointer is in fact still there, hides it again.
    void unseenPointerHasLeft() {
        Started f(1);
        P_Box& box = f.box();
        f.g().ICON_MODE = 1;
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        f.platform.pointer = {312, 205}; // the touch point
        f.platform.seen = false;
        ticks(box, 10);
        QVERIFY(!box.isVisible()); // never before the erase time
        ticks(box, 1);
        QVERIFY(box.isVisible());
        QCOMPARE(box.Timer1.interval(), 0);
        QCOMPARE(int(f.g().HIDE_COUNT), 0);
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        QVERIFY(!box.isVisible());
        // Seen again over the rectangle (another X window lies under it): it stays hidden.
        f.platform.seen = true;
        ticks(box, 20);
        QVERIFY(!box.isVisible());
        QCOMPARE(int(f.g().HIDE_COUNT), 10);
    }

    // XWayland keeps the pointer where it last saw it while it is over other programs'
    // surfaces: a pointer still at the touch point has left, one that moves over an X window
    // inside the rectangle has not, and one that has not moved for a second may have left
    // anywhere, so the picture errs toward coming back. A plain X server keeps the exact test.
    void frozenWhereXWaylandLastSawIt_data() {
        QTest::addColumn<bool>("freezes");
        QTest::addColumn<QPoint>("later");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<bool>("shown");
        QTest::newRow("XWayland, at the touch point") << true << QPoint(312, 205) << false << true;
        QTest::newRow("XWayland, moving inside") << true << QPoint(320, 210) << true << false;
        QTest::newRow("XWayland, still inside") << true << QPoint(320, 210) << false << true;
        QTest::newRow("X11, at the touch point") << false << QPoint(312, 205) << false << false;
        QTest::newRow("X11, still inside") << false << QPoint(320, 210) << false << false;
    }
    void frozenWhereXWaylandLastSawIt() {
        QFETCH(bool, freezes);
        QFETCH(QPoint, later);
        QFETCH(bool, moving);
        QFETCH(bool, shown);
        Started f(1);
        P_Box& box = f.box();
        f.platform.freezes = freezes;
        f.g().ICON_MODE = 1;
        f.platform.pointer = {312, 205};
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        for (int tick = 0; tick < 10; ++tick) {
            f.platform.pointer = later + QPoint(moving ? tick % 2 : 0, 0);
            ticks(box, 1);
        }
        QVERIFY(!box.isVisible());
        // The erase time is over; a second more decides.
        for (int tick = 0; tick < 11; ++tick) {
            f.platform.pointer = later + QPoint(moving ? tick % 2 : 0, 0);
            ticks(box, 1);
        }
        QCOMPARE(box.isVisible(), shown);
    }

    // Restoring the control window shows the picture at once in the normal layer; the running
    // timer is neither stopped nor reset, and its first test later finds the window shown.
    void restoringShowsAtOnce() {
        Started f(5);
        P_Box& box = f.box();
        f.main().Command1_Click();
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {5, 5});
        ticks(box, 2);
        QVERIFY(!box.isVisible());
        f.platform.windowPosCalls.clear();
        f.main().setWindowState(WindowState::Normal);
        QCOMPARE(int(f.g().ICON_MODE), 0);
        QVERIFY(box.isVisible());
        QCOMPARE(f.platform.windowPosCalls.size(), size_t(1));
        QCOMPARE(f.platform.windowPosCalls[0].where, InsertAfter::NoTopMost);
        QCOMPARE(box.Timer1.interval(), 100);
        QCOMPARE(int(f.g().HIDE_COUNT), 2);
        // Disarmed: moves over the picture neither hide it nor restart anything.
        send(&box.Picture1, QEvent::MouseMove, Qt::NoButton, {9, 9});
        QVERIFY(box.isVisible());
        f.platform.pointer = {0, 0};
        ticks(box, 48);
        QCOMPARE(box.Timer1.interval(), 100); // HIDE_COUNT at the limit: the next tick tests
        ticks(box, 1);
        QCOMPARE(box.Timer1.interval(), 0);
        QCOMPARE(int(f.g().HIDE_COUNT), 0);
        QVERIFY(box.isVisible());
    }
};

QTEST_MAIN(DragTouchTest)
#include "test_drag_touch.moc"
