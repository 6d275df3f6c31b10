#include "picture/p_box.h"

#include "platform/clock_text.h"
#include "platform/platform.h"
#include "platform/image/stretch.h"
#include "platform/vbconv.h"
#include "shell/app.h"
#include "shell/p_main.h"
#include "settings/bmp_sel.h"

#include <cstdio>
#include <new>

namespace gp {

namespace {

FormStyle boxStyle() {
    FormStyle s;
    // Window lists name it; it needs a title that no other window of the program has.
    s.caption = QStringLiteral("Glimmerpad 2 画像");
    s.frameless = true;
    s.showInTaskbar = false;
    s.takesFocus = false;
    s.standsAlone = true;
    s.everyWorkspace = true;
    s.clientWidth = 4635;
    s.clientHeight = 4155;
    return s;
}

} // namespace

P_Box::P_Box(App& app) : Form(app.platform, boxStyle()), m_app(app) {
    const Scale tw = twips();
    Picture2.init(this, tw, 1320, 3240, 855, 855);
    Picture2.setBackColor(color::SysWindow);
    Picture2.setAutoRedraw(true);
    Picture2.hide();
    Picture1.init(this, tw, 0, 0, 2775, 2655);
    Picture1.setBackColor(color::SysWindow);
    Picture1.onCannotPaint = [this] { pictureCannotBeShown(); };
    Picture1.mouse = {[this](int b, int s, float x, float y) { MouseDown(b, s, x, y); },
                      [this](int b, int s, float x, float y) { MouseMove(b, s, x, y); },
                      [this](int b, int s, float x, float y) { MouseUp(b, s, x, y); }};
    buildOverlay();
    Timer1.onTimer = [this] { Timer1_Timer(); };
    Timer2.onTimer = [this] { Timer2_Timer(); };
    // The clock's texts change only when the second does: it wakes just after each second
    // begins, which shows every change sooner than a tick every 200 ms and wakes a fifth as often.
    Timer2.setWakeAt([this] { return msToNextSecond(platform().now()); });
    // The erase time's ticks only count: one wake-up when the count would be reached stands for
    // them all, and only then does each tick look at the pointer. A pointer that freezes where
    // it was last seen is watched at every tick from the touch on.
    Timer1.setWakeAt([this] {
        const int left = eraseTicks() - m_app.g.HIDE_COUNT;
        return (platform().pointerFreezes() ? 1 : std::max(1, left)) * Timer1.interval();
    });
}

void P_Box::pictureCannotBeShown() {
    // Not shown, as a picture that start-up could not read: hidden until another picture is
    // committed, its memory given back so that the message has room, and kept in the settings.
    P_Global& g = m_app.g;
    if (!g.bmpFileBlank()) {
        g.unreadFile = g.BMP_FILE;
        g.setBmpFile(QString());
    }
    hide();
    Picture2.setPicture(QImage());
    Picture1.setAutoRedraw(true);
    Picture1.setAutoRedraw(false);
    const QString text = cannotLoadPicture(shownFile, kNoMemoryToShow);
    try {
        platform().messageBox(text, QStringLiteral("注意"), MsgIcon::Warning);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "glimmerpad2: %s\n", qPrintable(text));
    }
}

void P_Box::Form_Load() {
    const P_Global& g = m_app.g;
    Timer2.setInterval(200);
    grab_x = 0;
    grab_y = 0;
    dragging = 0;

    // Picture2 holds no picture yet: these steps size the window from its design size.
    const double scale = g.BMP_SCALE;
    const float w = toInt16Clamped(Picture2.width() / scale);
    const float h = toInt16Clamped(Picture2.height() / scale);
    Picture1.setWidth(w);
    Picture1.setHeight(h);
    setWidth(w);
    setHeight(h);
    Picture1.setAutoRedraw(true);
    StretchBlt(Picture1.hDC(), 0, 0, toInt32Clamped(Picture2.scaleWidth() / scale),
               toInt32Clamped(Picture2.scaleHeight() / scale), Picture2.hDC(), 0, 0,
               Picture2.scaleWidth(), Picture2.scaleHeight(), SRCCOPY);
    Picture1.setAutoRedraw(false);

    if (windowState() == WindowState::Normal) {
        const QSizeF screen = platform().screenTwips();
        move(float((screen.width() - width()) / 2), float((screen.height() - height()) / 2));
    }
    overlayStartState();
    LOAD_DAY();
    last_date = dateText(platform().now());
}

void P_Box::MouseDown(int, int, float x, float y) {
    dragging = 1;
    grab_x = toInt16Clamped(x);
    grab_y = toInt16Clamped(y);
}

void P_Box::MouseMove(int, int, float x, float y) {
    if (m_app.g.ICON_MODE == 1) {
        // Out of sight already: the toolkit's report of a move over it before it went.
        if (!isVisible())
            return;
        // Where the pointer stands is a round trip to the X server on the way to hiding, asked
        // only where the answer counts: a pointer that may freeze, a picture sent back.
        const bool freezes = platform().pointerFreezes();
        if (!freezes && !sentBack()) {
            slipAway({});
            return;
        }
        // Under XWayland a picture shown again over the frozen touch point gets a crossing from
        // the X server alone; the pointer itself has not moved there.
        const QPoint at = platform().cursorPos();
        if (freezes && at == touch_point && isVisible() && Timer1.interval() == 0)
            return;
        // The window manager mapped the picture elsewhere and it was sent back to its place: the
        // pointer met it where it does not stay.
        if (sentBack() && !onPicture(at))
            return;
        slipAway(at);
        return;
    }
    if (dragging != 1)
        return;
    // The pixel offset is added as twips: the window trails the pointer and closes the
    // distance in steps, one step per move event.
    // One request for both: a window manager that refuses the place answers with where the
    // window stays, which a request for the new left alone would have asked for.
    const float newLeft = float(double(x) - grab_x + left());
    move(newLeft, float(double(y) - grab_y + top()));
}

void P_Box::pointerEntered() {
    // The touch from the X server's crossing itself: the toolkit asks the server about the
    // pointer's devices before it reports the crossing, two round trips between touch and hide.
    // Its own report follows and finds the picture hidden. A pointer that may freeze is left to
    // that report, which tells a crossing of the pointer from one of the server alone.
    if (m_app.g.ICON_MODE == 1 && isVisible() && !platform().pointerFreezes())
        MouseMove(0, 0, 0, 0);
}

void P_Box::slipAway(QPoint at) {
    Timer1.setInterval(100);
    touch_point = at;
    m_lastSeen = at;
    m_stillTicks = 0;
    slipOut();
}

void P_Box::MouseUp(int, int, float, float) {
    dragging = 0;
    grab_x = 0;
    grab_y = 0;
    if (m_app.g.SET_MODE != 0)
        m_app.sel->showForm();
    else
        m_app.main->showForm();
}

bool P_Box::onPicture(QPoint p) const {
    // The edges count as inside, the column at right and the row at bottom too.
    const auto within = [&](double l, double t) {
        const double r = l + width() / platform().twipsPerPixelX();
        const double b = t + height() / platform().twipsPerPixelY();
        return p.x() >= l && p.x() <= r && p.y() >= t && p.y() <= b;
    };
    if (within(left() / platform().twipsPerPixelX(), top() / platform().twipsPerPixelY()))
        return true;
    // Where the window manager keeps the window rather than at its place, the picture is there.
    const std::optional<QPoint> held = heldElsewhere();
    return held && within(held->x(), held->y());
}

int P_Box::eraseTicks() const { return std::clamp(m_app.g.ERASE_TIME * 10, -32768, 32767); }

void P_Box::Timer1_Timer() {
    // The load under way decides whether the picture shows.
    if (m_app.pictureLoading)
        return;
    P_Global& g = m_app.g;
    const bool freezes = platform().pointerFreezes();
    QPoint p;
    if (freezes) {
        p = platform().cursorPos();
        m_stillTicks = p == m_lastSeen ? m_stillTicks + 1 : 0;
        m_lastSeen = p;
    }
    const int limit = eraseTicks();
    if (g.HIDE_COUNT < limit) {
        g.HIDE_COUNT = std::int16_t(std::min(limit, g.HIDE_COUNT + Timer1.ticks()));
        return;
    }
    if (!freezes)
        p = platform().cursorPos();
    // A pointer that the window system no longer sees has left for another program's surface
    // or the desktop, whatever place it was last seen at; so has one that froze at the touch
    // point, which no window of the window system has had since. One that has not moved for a
    // second may rest on an X window or have left across another program's surface, which the
    // compositor does not always tell the X server: the picture errs toward coming back. Should
    // the pointer in fact rest on the picture, its next move there is a touch again.
    const bool outside = !onPicture(p) || !platform().pointerSeen() ||
                         (freezes && (p == touch_point || m_stillTicks >= kStillTicks));
    // Not over an open message box: the picture comes back at the first tick after it.
    if (!outside || platform().messageBoxOpen())
        return;
    slipBack();
    Timer1.setInterval(0);
    g.HIDE_COUNT = 0;
}

} // namespace gp
