#include "platform/form.h"

#include "platform/platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/x11/xcb_calls.h"
#ifdef GP_HAVE_XCB
#define GP_X11_STATE 1
#endif

namespace gp {

namespace {

// How long a window waits for the frame that the window manager announces before mapping it.
constexpr int kFramePatienceMs = 250;

#ifdef GP_X11_STATE
// The server time of the user's latest press or release, the timestamp that a request to the
// window manager on the user's behalf carries (its focus-stealing prevention compares it).
xcb_timestamp_t g_userTime = XCB_CURRENT_TIME;

class UserTime final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // On X11 an input event's timestamp is the server time of the event.
            if (const auto t = static_cast<QInputEvent*>(e)->timestamp())
                g_userTime = xcb_timestamp_t(t);
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }
};
#endif

// What the program tells the window manager of its windows beyond Qt's window flags: the state
// list (_NET_WM_STATE), the Motif functions, the window group, activation, and WM_STATE read
// back. Qt has a window flag for the above-all layer, but changing it makes Qt re-create the
// native window at its next show, and it has none for staying off the taskbar, nor for a
// minimise function without a minimise button; so these are kept here.
class WmState {
public:
    static const WmState* get() {
#ifdef GP_X11_STATE
        const xcb::Calls* x = xcb::calls();
        if (!x)
            return nullptr;
        static const WmState state(*x);
        return state.m_ok ? &state : nullptr;
#else
        return nullptr;
#endif
    }

#ifdef GP_X11_STATE
    // Before the window is mapped: the list that the window manager reads when it maps it. Qt adds
    // its own states to what it finds there.
    void setList(QWidget* w, bool offTaskbar, bool above) const {
        xcb_atom_t list[3];
        uint32_t n = 0;
        if (offTaskbar) {
            list[n++] = m_skipTaskbar;
            list[n++] = m_skipPager;
        }
        if (above)
            list[n++] = m_above;
        m_x.changeProperty(m_x.c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), m_state,
                           XCB_ATOM_ATOM, 32, n, list);
        m_x.flush(m_x.c);
    }

    // While the window is mapped: a request to the window manager, which owns the list then.
    void requestAbove(QWidget* w, bool above) const { requestState(w, m_above, above); }

    // A window shown without activation is no call for the user's attention, but a window
    // manager that denied it the focus may flag it so (KWin at every map, Mutter when it comes
    // up over the focused window), and a desktop then announces it. The flag is the client's to
    // take back.
    bool demandsAttention(const QWidget* w) const {
        const std::vector<uint32_t> list = read(xcb_window_t(w->winId()), m_state, XCB_ATOM_ATOM);
        return std::find(list.begin(), list.end(), m_demandsAttention) != list.end();
    }
    bool isStateListChange(const QWidget* w, const void* message) const {
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
        return p->atom == m_state && p->window == xcb_window_t(w->winId());
    }
    void dropAttention(QWidget* w) const { requestState(w, m_demandsAttention, false); }

private:
    void requestState(QWidget* w, xcb_atom_t state, bool add) const {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = xcb_window_t(w->winId());
        e.type = m_state;
        e.data.data32[0] = add ? 1 : 0;
        e.data.data32[1] = state;
        e.data.data32[3] = 1; // from an application
        m_x.sendEvent(m_x.c, 0, m_x.root,
                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                      reinterpret_cast<const char*>(&e));
        m_x.flush(m_x.c);
    }

public:
    // Asks the window manager what frame it will put around the unmapped window
    // (_NET_REQUEST_FRAME_EXTENTS). False when it takes no such request.
    bool requestExtents(QWidget* w) const {
        if (!supported(m_requestExtents))
            return false;
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = xcb_window_t(w->winId());
        e.type = m_requestExtents;
        m_x.sendEvent(m_x.c, 0, m_x.root,
                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                      reinterpret_cast<const char*>(&e));
        m_x.flush(m_x.c);
        return true;
    }

    // The frame the window manager announced, waited for up to the patience after a request;
    // none when it has not come by then.
    std::optional<QMargins> awaitExtents(QWidget* w, bool requested, int patienceMs) const {
        const xcb_window_t win = xcb_window_t(w->winId());
        if (!requested)
            return readExtents(win).value_or(QMargins());
        // Each read is a round trip, so the window manager has had the request by the second.
        const QDeadlineTimer deadline(patienceMs);
        for (;;) {
            if (const std::optional<QMargins> m = readExtents(win))
                return m;
            if (deadline.hasExpired())
                return std::nullopt;
            QThread::msleep(1);
        }
    }

    // The Motif hints as Qt wrote them, with or without the minimise function. The decorations
    // show no minimise button either way, but some window managers minimise only a window with
    // the function, and others draw the button from the functions.
    void allowMinimize(QWidget* w, bool allow) const {
        constexpr uint32_t functionsHint = 1, funcAll = 1, funcMinimize = 8;
        const xcb_window_t win = xcb_window_t(w->winId());
        std::vector<uint32_t> hints = read(win, m_motifHints, m_motifHints);
        if (hints.size() < 5)
            return; // no hints: every function is allowed
        if (!(hints[0] & functionsHint) || (hints[1] & funcAll))
            return;
        hints[1] = allow ? hints[1] | funcMinimize : hints[1] & ~funcMinimize;
        m_x.changeProperty(m_x.c, XCB_PROP_MODE_REPLACE, win, m_motifHints, m_motifHints, 32,
                           uint32_t(hints.size()), hints.data());
        m_x.flush(m_x.c);
    }

    // Its own window group (ICCCM WM_HINTS), in place of the group of all the program's
    // windows that Qt gives every window, and transient for no window. Still typed as a utility
    // window, as Qt types a tool window: Mutter keeps the first click on an ordinary window
    // that takes no focus for itself, and a drag would never start.
    void standAlone(QWidget* w) const {
        constexpr uint32_t windowGroupHint = 1u << 6;
        const xcb_window_t win = xcb_window_t(w->winId());
        std::vector<uint32_t> hints = read(win, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS);
        hints.resize(9, 0);
        hints[0] |= windowGroupHint;
        hints[8] = win;
        m_x.changeProperty(m_x.c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_HINTS,
                           XCB_ATOM_WM_HINTS, 32, 9, hints.data());
        m_x.deleteProperty(m_x.c, win, XCB_ATOM_WM_TRANSIENT_FOR);
        const xcb_atom_t types[] = {m_utility, m_kdeOverride};
        m_x.changeProperty(m_x.c, XCB_PROP_MODE_REPLACE, win, m_windowType, XCB_ATOM_ATOM, 32, 2,
                           types);
        m_x.flush(m_x.c);
    }

    // True when a native event tells that the window manager changed the window's WM_STATE.
    bool isWmStateChange(const QWidget* w, const void* message) const {
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
        return p->atom == m_wmState && p->window == xcb_window_t(w->winId()) &&
               p->state == XCB_PROPERTY_NEW_VALUE;
    }

    bool iconic(const QWidget* w) const {
        const std::vector<uint32_t> state = read(xcb_window_t(w->winId()), m_wmState, m_wmState);
        return !state.empty() && state[0] == kIconicState;
    }

    // A map request for an iconic window asks the window manager to make it normal (ICCCM).
    void map(QWidget* w) const {
        m_x.mapWindow(m_x.c, xcb_window_t(w->winId()));
        m_x.flush(m_x.c);
    }

    // Asks for a place of a mapped window by its own corner, also where the toolkit believes the
    // window stands there already.
    void placeAt(QWidget* w, QPoint p) const {
        const uint32_t xy[] = {uint32_t(p.x()), uint32_t(p.y())};
        m_x.configureWindow(m_x.c, xcb_window_t(w->winId()),
                            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
        m_x.flush(m_x.c);
    }

    // Activation as a well-behaved client asks for it: from an application (source 1), with
    // the time of the user's action that caused it, so that focus-stealing prevention lets it
    // through. Activating a window also raises it.
    void requestActivation(QWidget* w) const {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = xcb_window_t(w->winId());
        e.type = m_activeWindow;
        e.data.data32[0] = 1;
        e.data.data32[1] = g_userTime;
        const QWidget* active = QApplication::activeWindow();
        e.data.data32[2] = active && active->windowHandle() ? xcb_window_t(active->winId()) : 0;
        m_x.sendEvent(m_x.c, 0, m_x.root,
                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                      reinterpret_cast<const char*>(&e));
        m_x.flush(m_x.c);
    }

private:
    // Whether the window manager names the atom in its _NET_SUPPORTED list.
    bool supported(xcb_atom_t a) const {
        xcb_get_property_reply_t* r = m_x.getPropertyReply(
            m_x.c, m_x.getProperty(m_x.c, 0, m_x.root, m_supported, XCB_ATOM_ATOM, 0, 4096),
            nullptr);
        bool found = false;
        if (r && r->format == 32) {
            const auto* v = static_cast<const xcb_atom_t*>(m_x.getPropertyValue(r));
            found = std::find(v, v + m_x.getPropertyValueLength(r) / 4, a) !=
                    v + m_x.getPropertyValueLength(r) / 4;
        }
        std::free(r);
        return found;
    }

    std::optional<QMargins> readExtents(xcb_window_t win) const {
        xcb_get_property_reply_t* r = m_x.getPropertyReply(
            m_x.c, m_x.getProperty(m_x.c, 0, win, m_frameExtents, XCB_ATOM_CARDINAL, 0, 4),
            nullptr);
        std::optional<QMargins> m;
        if (r && r->format == 32 && m_x.getPropertyValueLength(r) == 16) {
            const auto* v = static_cast<const uint32_t*>(m_x.getPropertyValue(r));
            m = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
        }
        std::free(r);
        return m;
    }

    static constexpr uint32_t kIconicState = 3;

    // A property of 32-bit items, empty when it is not there or of another type.
    std::vector<uint32_t> read(xcb_window_t win, xcb_atom_t property, xcb_atom_t type) const {
        std::vector<uint32_t> items;
        xcb_get_property_reply_t* r = m_x.getPropertyReply(
            m_x.c, m_x.getProperty(m_x.c, 0, win, property, type, 0, 32), nullptr);
        if (r && r->format == 32 && r->type == type) {
            const auto* v = static_cast<const uint32_t*>(m_x.getPropertyValue(r));
            items.assign(v, v + m_x.getPropertyValueLength(r) / 4);
        }
        std::free(r);
        return items;
    }

    explicit WmState(const xcb::Calls& x) : m_x(x) {
        x.atoms({{"_NET_WM_STATE", &m_state},
                 {"_NET_WM_STATE_ABOVE", &m_above},
                 {"_NET_WM_STATE_DEMANDS_ATTENTION", &m_demandsAttention},
                 {"_NET_WM_STATE_SKIP_TASKBAR", &m_skipTaskbar},
                 {"_NET_WM_STATE_SKIP_PAGER", &m_skipPager},
                 {"_NET_FRAME_EXTENTS", &m_frameExtents},
                 {"_NET_SUPPORTED", &m_supported},
                 {"_NET_REQUEST_FRAME_EXTENTS", &m_requestExtents},
                 {"_MOTIF_WM_HINTS", &m_motifHints},
                 {"WM_STATE", &m_wmState},
                 {"_NET_ACTIVE_WINDOW", &m_activeWindow},
                 {"_NET_WM_WINDOW_TYPE", &m_windowType},
                 {"_NET_WM_WINDOW_TYPE_UTILITY", &m_utility},
                 {"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", &m_kdeOverride}});
        m_ok = m_state && m_above && m_skipTaskbar && m_skipPager && m_motifHints && m_wmState &&
               m_activeWindow;
        if (m_ok && qApp)
            qApp->installEventFilter(new UserTime(qApp));
    }

    const xcb::Calls& m_x;
    bool m_ok = false;
    xcb_atom_t m_state = 0, m_above = 0, m_skipTaskbar = 0, m_skipPager = 0;
    xcb_atom_t m_demandsAttention = 0;
    xcb_atom_t m_frameExtents = 0, m_requestExtents = 0, m_supported = 0;
    xcb_atom_t m_motifHints = 0, m_wmState = 0, m_activeWindow = 0;
    xcb_atom_t m_windowType = 0, m_utility = 0, m_kdeOverride = 0;
#else
    bool requestExtents(QWidget*) const { return false; }
    std::optional<QMargins> awaitExtents(QWidget*, bool, int) const { return QMargins(); }
    void setList(QWidget*, bool, bool) const {}
    void requestAbove(QWidget*, bool) const {}
    void allowMinimize(QWidget*, bool) const {}
    void standAlone(QWidget*) const {}
    void requestActivation(QWidget*) const {}
    void placeAt(QWidget*, QPoint) const {}
#endif
};

// Where a window really is: the position on the root of its outermost ancestor below the root,
// the window manager's frame (or the window itself where there is none), read from the X
// server rather than from the toolkit's cached reports.
class RealPlace {
  public:
    static std::optional<QPoint> of(const QWidget* w) {
#ifdef GP_X11_STATE
        const xcb::Calls* x = xcb::calls();
        if (!x || !w->internalWinId())
            return std::nullopt;
        return frameOrigin(*x, xcb_window_t(w->internalWinId()));
#else
        Q_UNUSED(w);
        return std::nullopt;
#endif
    }

#ifdef GP_X11_STATE
  private:
    static std::optional<QPoint> frameOrigin(const xcb::Calls& x, xcb_window_t win) {
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* t = x.queryTreeReply(x.c, x.queryTree(x.c, win), nullptr);
            if (!t)
                return std::nullopt;
            const xcb_window_t parent = t->parent, root = t->root;
            std::free(t);
            if (parent == root || parent == XCB_WINDOW_NONE)
                break;
            win = parent;
        }
        xcb_get_geometry_reply_t* g = x.getGeometryReply(x.c, x.getGeometry(x.c, win), nullptr);
        if (!g)
            return std::nullopt;
        const QPoint p(g->x, g->y);
        std::free(g);
        return p;
    }

#endif
};

QRegion screensArea() {
    QRegion screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens += s->geometry();
    return screens;
}

// True when a rectangle lies wholly within the screens.
bool onScreens(const QRect& r) {
    const QRegion screens = screensArea();
    return screens.isEmpty() || QRegion(r).subtracted(screens).isEmpty();
}

} // namespace

Form::Form(Platform& platform, const FormStyle& style)
    : m_platform(platform), m_twips{platform.twipsPerPixelX(), platform.twipsPerPixelY()},
      m_showInTaskbar(style.showInTaskbar), m_minimizable(style.minimizable),
      m_standsAlone(style.standsAlone) {
    // A tool window is transient for the program's other windows; one that stands alone is an
    // ordinary window kept off the taskbar through its state list.
    Qt::WindowFlags f = style.showInTaskbar || style.standsAlone ? Qt::Window : Qt::Tool;
    if (style.frameless) {
        f |= Qt::FramelessWindowHint;
    } else {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowCloseButtonHint;
        if (style.minButton)
            f |= Qt::WindowMinimizeButtonHint;
        if (style.maxButton)
            f |= Qt::WindowMaximizeButtonHint;
    }
    if (!style.takesFocus) {
        f |= Qt::WindowDoesNotAcceptFocus;
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setWindowFlags(f);
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, [this] { settle(); });
    setWindowTitle(style.caption);
    setAutoFillBackground(true);
    installDesktopLook();
    QPalette p = palette();
    p.setColor(QPalette::Window, toQColor(style.backColor));
    for (QPalette::ColorRole text : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, text, toQColor(kDisabledText));
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::white);
    setPalette(p);
    const int w = int(std::nearbyint(style.clientWidth / m_twips.x));
    const int h = int(std::nearbyint(style.clientHeight / m_twips.y));
    if (style.fixedBorder)
        setFixedSize(w, h);
    else
        resize(w, h);
}

void Form::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    if (!m_windowDeferred)
        prepareWindow();
    Form_Load();
}

void Form::askFrame() {
    if (m_frameAsked || m_prepared || (windowFlags() & Qt::FramelessWindowHint))
        return;
    if (const WmState* wm = WmState::get()) {
        create();
        m_frameAsked = wm->requestExtents(this);
    }
}

void Form::forgetFrame() {
    // A window manager may forget the frame of a window that is no longer shown; loading the
    // window again asks anew.
    m_prepared = false;
    m_frameAsked = false;
    m_framePending = false;
}

void Form::prepareWindow() {
    if (m_prepared)
        return;
    m_prepared = true;
    create(); // the native window exists from here on, unmapped
    // The frame is known before the window is placed, so that centring counts it.
    if (!(windowFlags() & Qt::FramelessWindowHint))
        if (const WmState* wm = WmState::get()) {
            const bool requested = m_frameAsked || wm->requestExtents(this);
            const std::optional<QMargins> m =
                wm->awaitExtents(this, requested, m_prepareLate ? 0 : kFramePatienceMs);
            m_extents = m.value_or(QMargins());
            m_framePending = m_prepareLate && !m;
        }
    m_captionsPending = m_prepareLate;
    if (!m_captionsPending)
        fitCaptions(this);
    if (m_standsAlone)
        if (const WmState* wm = WmState::get())
            wm->standAlone(this);
}

void Form::unload() {
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    Form_Unload();
    hide();
    m_loaded = false;
    forgetFrame();
    m_unloading = false;
}

bool Form::setAboveOthers(bool above) {
    const WmState* wm = WmState::get();
    if (!wm)
        return false;
    m_above = above;
    if (isVisible() && windowHandle())
        wm->requestAbove(this, above);
    return true;
}

void Form::showForm() {
    load();
    prepareWindow();
    // A window minimised by the window manager comes back: a window without a taskbar button
    // would otherwise be lost until the program ends.
    if (windowState() == WindowState::Minimized)
        setWindowState(WindowState::Normal);
    show();
    raise();
    if (const WmState* wm = WmState::get())
        wm->requestActivation(this);
    else
        activateWindow();
}

QPoint Form::requestedPixels() const {
    return {int(std::clamp(std::nearbyint(m_left / m_twips.x), -32768.0, 32767.0)),
            int(std::clamp(std::nearbyint(m_top / m_twips.y), -32768.0, 32767.0))};
}

bool Form::partlyOnScreens() const { return screensArea().intersects(frameGeometry()); }

bool Form::mapped() const {
    return windowHandle() && windowHandle()->isVisible();
}

bool Form::mappedNow() const {
    // The close box makes Qt destroy the native window, and that window's UnmapNotify never
    // reaches us; the window made at the next show is not mapped until the server says so.
    return m_mappedWindow && m_mappedWindow == internalWinId();
}

void Form::applyPosition() {
    // Left and top are the frame's. A mapped window moves by its frame; an unmapped one is
    // placed by its client area, which the frame will stand around.
    const QPoint p = requestedPixels();
    if (m_askedPlaces.empty() || m_askedPlaces.back() != p) {
        if (m_askedPlaces.size() >= kAskedPlacesKept)
            m_askedPlaces.erase(m_askedPlaces.begin());
        m_askedPlaces.push_back(p);
    }
    if (mapped()) {
        // The toolkit sends nothing for the place it believes the window has.
        if (pos() != p)
            ++m_unanswered;
        QWidget::move(p);
        m_settle.start();
        return;
    }
    const QMargins m = frameMargins();
    QWidget::move(p + QPoint(m.left(), m.top()));
}

void Form::setLeft(float twips) {
    m_left = twips;
    applyPosition();
}

void Form::setTop(float twips) {
    m_top = twips;
    applyPosition();
}

void Form::move(float leftTwips, float topTwips) {
    m_left = leftTwips;
    m_top = topTwips;
    applyPosition();
}

QMargins Form::frameMargins() const {
    // What the window system reports once the window has had a frame; before that, what the
    // window manager announced.
    const QWindow* w = windowHandle();
    const QMargins m = w ? w->frameMargins() : QMargins();
    return m.isNull() ? m_extents : m;
}

QSize Form::frameExtra() const {
    const QMargins m = frameMargins();
    return {std::max(0, m.left() + m.right()), std::max(0, m.top() + m.bottom())};
}

float Form::width() const { return float((QWidget::width() + frameExtra().width()) * m_twips.x); }
float Form::height() const {
    return float((QWidget::height() + frameExtra().height()) * m_twips.y);
}

void Form::setWidth(float twips) {
    const int w = std::max(1, int(std::nearbyint(twips / m_twips.x)) - frameExtra().width());
    if (minimumWidth() == maximumWidth())
        setFixedWidth(w);
    else
        resize(w, QWidget::height());
}

void Form::setHeight(float twips) {
    const int h = std::max(1, int(std::nearbyint(twips / m_twips.y)) - frameExtra().height());
    if (minimumHeight() == maximumHeight())
        setFixedHeight(h);
    else
        resize(QWidget::width(), h);
}

WindowState Form::windowState() const {
    const Qt::WindowStates s = QWidget::windowState();
    if (s & Qt::WindowMinimized)
        return WindowState::Minimized;
    if (s & Qt::WindowMaximized)
        return WindowState::Maximized;
    return WindowState::Normal;
}

void Form::setWindowState(WindowState s) {
    switch (s) {
    case WindowState::Minimized:
        // The function only for as long as the program minimises the window itself, so that no
        // window manager draws a minimise button for the user. The window manager reads the
        // hints before it takes the request that follows them.
        if (m_minimizable)
            if (const WmState* wm = WmState::get()) {
                wm->allowMinimize(this, true);
                m_minimizeAllowed = true;
            }
        QWidget::setWindowState((QWidget::windowState() & ~Qt::WindowMaximized) |
                                Qt::WindowMinimized);
        break;
    case WindowState::Maximized:
        QWidget::setWindowState(Qt::WindowMaximized);
        break;
    case WindowState::Normal:
        QWidget::setWindowState(QWidget::windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        break;
    }
}

void Form::closeEvent(QCloseEvent* e) {
    // The close box unloads the window; the unload handler never cancels.
    e->accept();
    if (m_loaded && !m_unloading) {
        m_unloading = true;
        Form_Unload();
        m_loaded = false;
        forgetFrame();
        m_unloading = false;
    }
}

void Form::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // The toolkit's reports are no evidence of a move: while a window is re-sized or mapped
    // again it passes through places it never takes (the screen's corner among them). Left and
    // top follow only the window manager's own word (nativeEvent). A report that the server
    // contradicts is corrected at once, or the toolkit's next re-size would carry the window to
    // the place it wrongly believes in.
    const QPoint asked = requestedPixels();
    if (pos() == asked)
        return;
    if (!mappedNow()) {
        // Nobody but the program places a window that is not shown; a frame-less one is placed
        // by its own corner (one with a frame is placed again when it is shown).
        if (windowFlags() & Qt::FramelessWindowHint)
            QWidget::move(asked);
        return;
    }
    if (const std::optional<QPoint> real = RealPlace::of(this); real && *real == asked)
        QWidget::move(asked);
}

bool Form::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
#ifdef GP_X11_STATE
    if (eventType == "xcb_generic_event_t") {
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = ev->response_type & 0x7f;
        if (kind == XCB_MAP_NOTIFY) {
            m_mappedWindow = reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window;
            if (mappedNow())
                mappedAt();
        } else if (kind == XCB_UNMAP_NOTIFY) {
            m_mappedWindow = 0;
            m_unanswered = 0;
            m_returning = false;
            m_settle.stop();
        }
        // Qt forgets a window before it destroys it, so a DestroyNotify that still reaches us
        // is another program's doing (xkill, a window manager's "destroy"). The handler runs
        // from the event loop, outside the toolkit's event handling.
        if (kind == XCB_DESTROY_NOTIFY &&
            reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window ==
                xcb_window_t(internalWinId())) {
            m_mappedWindow = 0;
            QTimer::singleShot(0, this, [this] { Form_DestroyedFromOutside(); });
        }
        // A ConfigureNotify that the window manager sent itself (ICCCM: when it moves a window)
        // is its word that the window now stands elsewhere. Where a window merely turns up at
        // its mapping is no such word: a compositor may impose one place on every new window
        // (Weston frames each at its corner), which must not overwrite the place the program
        // keeps.
        if (mappedNow() && kind == XCB_CONFIGURE_NOTIFY && (ev->response_type & 0x80))
            followWindowManager();
        // A demand of attention that the window manager set (see WmState): the state list is
        // read once after a window manager's burst of changes (several as it maps a window),
        // each read being a round trip.
        if (m_standsAlone && !m_attentionAsked)
            if (const WmState* wm = WmState::get(); wm && wm->isStateListChange(this, message)) {
                m_attentionAsked = true;
                QTimer::singleShot(0, this, [this] {
                    m_attentionAsked = false;
                    if (const WmState* wm = WmState::get(); wm && internalWinId() &&
                                                            wm->demandsAttention(this))
                        wm->dropAttention(this);
                });
            }
        // A window manager may keep a window that it minimised with others iconic when the
        // program maps it again, and say so only in WM_STATE. A window that stands alone offers
        // the user no way to minimise it; when it turns iconic while the program shows it, it is
        // mapped once more, as ICCCM asks of a client that wants an iconic window normal. Once
        // per show, so that a window manager that insists is not fought.
        if (m_minimizeAllowed)
            if (const WmState* wm = WmState::get();
                wm && wm->isWmStateChange(this, message) && wm->iconic(this)) {
                m_minimizeAllowed = false;
                wm->allowMinimize(this, false);
            }
        if (m_checkMapState && isVisible())
            if (const WmState* wm = WmState::get();
                wm && wm->isWmStateChange(this, message) && wm->iconic(this)) {
                m_checkMapState = false;
                wm->map(this);
            }
    }
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

void Form::mappedAt() {
    m_unanswered = 0;
    m_sentBack = false;
    // A window manager may keep every newly mapped window inside the screen and still let a
    // shown one stand where it is asked to. Only a frame-less window is placed by its own corner.
    if (!(windowFlags() & Qt::FramelessWindowHint))
        return;
    const std::optional<QPoint> real = RealPlace::of(this);
    const WmState* wm = WmState::get();
    if (!real || !wm || *real == requestedPixels())
        return;
    m_returning = m_sentBack = true;
    wm->placeAt(this, requestedPixels());
}

void Form::settle() {
    // A window manager may answer several requests at once; a report of a place asked for on
    // the way is then no echo but where it keeps the window.
    const std::optional<QPoint> real = RealPlace::of(this);
    if (!mappedNow() || !real || *real == requestedPixels())
        return;
    takePlace(*real);
    m_unanswered = 0;
}

void Form::takePlace(QPoint real) {
    m_left = float(real.x() * m_twips.x);
    m_top = float(real.y() * m_twips.y);
    // Not kept as asked: the window manager may go on refusing the next places at this one.
    m_askedPlaces.clear();
}

std::optional<QPoint> Form::heldElsewhere() const {
    if (m_refused && m_refused->first == requestedPixels())
        return m_refused->second;
    return std::nullopt;
}

void Form::followWindowManager() {
    const std::optional<QPoint> real = RealPlace::of(this);
    if (!real)
        return;
    const QPoint asked = requestedPixels();
    // A report while the program's requests wait for answers answers one of them; at the place
    // last asked for, it answers them all.
    const bool answer = m_unanswered > 0 && *real != asked;
    m_unanswered = answer ? m_unanswered - 1 : 0;
    if (std::exchange(m_returning, false)) {
        // The answer to the place asked for again after mapping: no move by anyone.
        if (*real != asked)
            m_refused.emplace(asked, *real);
        else
            m_refused.reset();
        return;
    }
    // An echo of one of our own recent requests is no decision of the window manager's: the
    // window is only late to arrive where the program has since asked again.
    if (std::find(m_askedPlaces.begin(), m_askedPlaces.end(), *real) != m_askedPlaces.end())
        return;
    // A place asked for off the screens is kept: a window manager that pulls such a window
    // partly back into view is not the user moving it, and the place must survive as it was set.
    // One that refuses a place the program asks for while it shows the window (the user
    // dragging it against the screen's edge) has it where it says.
    if (!answer && !onScreens(QRect(asked, frameGeometry().size()))) {
        m_refused.emplace(asked, *real);
        return;
    }
    takePlace(*real);
}

void Form::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The size given before the first display arrives with it; showEvent reports that one.
    if (isVisible() && e->oldSize().isValid() && e->oldSize() != e->size())
        Form_Resize();
}

void Form::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        Form_Resize();
    else if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void Form::showEvent(QShowEvent* e) {
    // Shown by the toolkit alone: the frame must still be known before the window is mapped.
    if (!e->spontaneous())
        prepareWindow();
    if (!e->spontaneous() && m_captionsPending) {
        m_captionsPending = false;
        fitCaptions(this);
    }
    if (!e->spontaneous() && m_framePending) {
        m_framePending = false;
        if (const WmState* wm = WmState::get())
            if (const std::optional<QMargins> m = wm->awaitExtents(this, true, kFramePatienceMs)) {
                m_extents = *m;
                frameArrivedLate();
            }
    }
    QWidget::showEvent(e);
    // Placed again right before mapping, by the client area, where the frame the window
    // manager announced leaves it: the window system may have reset the place of a window that
    // waited unmapped, and a window shown before keeps a stale frame that Qt would add again.
    if (!e->spontaneous() && !mapped() && windowHandle() &&
        !(windowFlags() & Qt::FramelessWindowHint)) {
        const QMargins m = frameMargins();
        const QPoint client = requestedPixels() + QPoint(m.left(), m.top());
        QWidget::move(client - (geometry().topLeft() - pos()));
        windowHandle()->setPosition(client);
    }
    // Sent before the window is mapped, on every show: the window manager drops the state list
    // whenever a window is hidden.
    if (!e->spontaneous() && (!m_showInTaskbar || m_above))
        if (const WmState* wm = WmState::get())
            wm->setList(this, !m_showInTaskbar, m_above);
    // The window manager answers the map with WM_STATE; see nativeEvent.
    if (!e->spontaneous())
        m_checkMapState = m_standsAlone;
    // The first display raises the resize event once.
    if (!e->spontaneous() && !m_shownOnce) {
        m_shownOnce = true;
        Form_Resize();
    }
}

} // namespace gp
