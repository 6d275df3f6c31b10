#include "platform/form.h"

#include "platform/platform.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#if __has_include(<xcb/xcb.h>)
#include <dlfcn.h>
#include <xcb/xcb.h>
#define GP_X11_STATE 1
#endif

namespace gp {

namespace {

// The window manager's state list of a window (_NET_WM_STATE) and requests to change it. Qt has
// a window flag for the above-all layer, but changing it makes Qt re-create the native window at
// its next show, and it has none for staying off the taskbar; so both states are kept here.
// libxcb is already in the process through Qt's X11 platform plugin; its functions are looked up
// there, so that the program needs no X11 library at build time.
class WmState {
public:
    static const WmState* get() {
#ifdef GP_X11_STATE
        auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return nullptr;
        static const WmState state(x11->connection());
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
        m_changeProperty(m_c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), m_state,
                         XCB_ATOM_ATOM, 32, n, list);
        m_flush(m_c);
    }

    // While the window is mapped: a request to the window manager, which owns the list then.
    void requestAbove(QWidget* w, bool above) const {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = xcb_window_t(w->winId());
        e.type = m_state;
        e.data.data32[0] = above ? 1 : 0; // add or remove
        e.data.data32[1] = m_above;
        e.data.data32[3] = 1; // from an application
        m_sendEvent(m_c, 0, m_root,
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&e));
        m_flush(m_c);
    }

    // Asks the window manager what frame it will put around the unmapped window, and waits a
    // moment for the answer (_NET_REQUEST_FRAME_EXTENTS). Null margins when none comes.
    QMargins frameExtents(QWidget* w) const {
        const xcb_window_t win = xcb_window_t(w->winId());
        if (!supported(m_requestExtents))
            return readExtents(win).value_or(QMargins());
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = win;
        e.type = m_requestExtents;
        m_sendEvent(m_c, 0, m_root,
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&e));
        m_flush(m_c);
        // Each read is a round trip, so the window manager has had the request by the second.
        const QDeadlineTimer deadline(250);
        for (;;) {
            if (const std::optional<QMargins> m = readExtents(win))
                return *m;
            if (deadline.hasExpired())
                return {};
            QThread::msleep(5);
        }
    }

private:
    // Whether the window manager names the atom in its _NET_SUPPORTED list.
    bool supported(xcb_atom_t a) const {
        xcb_get_property_reply_t* r = m_getPropertyReply(
            m_c, m_getProperty(m_c, 0, m_root, m_supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
        bool found = false;
        if (r && r->format == 32) {
            const auto* v = static_cast<const xcb_atom_t*>(m_getPropertyValue(r));
            found = std::find(v, v + m_getPropertyValueLength(r) / 4, a) !=
                    v + m_getPropertyValueLength(r) / 4;
        }
        std::free(r);
        return found;
    }

    std::optional<QMargins> readExtents(xcb_window_t win) const {
        xcb_get_property_reply_t* r = m_getPropertyReply(
            m_c, m_getProperty(m_c, 0, win, m_frameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        std::optional<QMargins> m;
        if (r && r->format == 32 && m_getPropertyValueLength(r) == 16) {
            const auto* v = static_cast<const uint32_t*>(m_getPropertyValue(r));
            m = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
        }
        std::free(r);
        return m;
    }

    template <typename F> static bool look(void* lib, const char* name, F& f) {
        f = reinterpret_cast<F>(dlsym(lib, name));
        return f != nullptr;
    }

    explicit WmState(xcb_connection_t* c) : m_c(c) {
        void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
        decltype(&xcb_intern_atom) internAtom = nullptr;
        decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
        decltype(&xcb_get_setup) getSetup = nullptr;
        decltype(&xcb_setup_roots_iterator) roots = nullptr;
        m_ok = lib && look(lib, "xcb_intern_atom", internAtom) &&
               look(lib, "xcb_intern_atom_reply", internAtomReply) &&
               look(lib, "xcb_get_setup", getSetup) &&
               look(lib, "xcb_setup_roots_iterator", roots) &&
               look(lib, "xcb_change_property", m_changeProperty) &&
               look(lib, "xcb_send_event", m_sendEvent) && look(lib, "xcb_flush", m_flush) &&
               look(lib, "xcb_get_property", m_getProperty) &&
               look(lib, "xcb_get_property_reply", m_getPropertyReply) &&
               look(lib, "xcb_get_property_value", m_getPropertyValue) &&
               look(lib, "xcb_get_property_value_length", m_getPropertyValueLength);
        if (!m_ok)
            return;
        auto atom = [&](const char* name) {
            xcb_intern_atom_reply_t* r = internAtomReply(
                c, internAtom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(r);
            return a;
        };
        m_state = atom("_NET_WM_STATE");
        m_above = atom("_NET_WM_STATE_ABOVE");
        m_skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
        m_skipPager = atom("_NET_WM_STATE_SKIP_PAGER");
        m_frameExtents = atom("_NET_FRAME_EXTENTS");
        m_supported = atom("_NET_SUPPORTED");
        m_requestExtents = atom("_NET_REQUEST_FRAME_EXTENTS");
        m_root = roots(getSetup(c)).data->root;
        m_ok = m_state && m_above && m_skipTaskbar && m_skipPager;
    }

    xcb_connection_t* m_c;
    bool m_ok = false;
    decltype(&xcb_change_property) m_changeProperty = nullptr;
    decltype(&xcb_send_event) m_sendEvent = nullptr;
    decltype(&xcb_flush) m_flush = nullptr;
    decltype(&xcb_get_property) m_getProperty = nullptr;
    decltype(&xcb_get_property_reply) m_getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) m_getPropertyValue = nullptr;
    decltype(&xcb_get_property_value_length) m_getPropertyValueLength = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_state = 0, m_above = 0, m_skipTaskbar = 0, m_skipPager = 0;
    xcb_atom_t m_frameExtents = 0, m_requestExtents = 0, m_supported = 0;
#else
    QMargins frameExtents(QWidget*) const {
        return {};
    }
    void setList(QWidget*, bool, bool) const {}
    void requestAbove(QWidget*, bool) const {}
#endif
};

// Where a window really is: the position on the root of its outermost ancestor below the root,
// the window manager's frame (or the window itself where there is none), read from the X
// server rather than from the toolkit's cached reports. libxcb is looked up as for WmState.
class RealPlace {
  public:
    static std::optional<QPoint> of(const QWidget* w) {
#ifdef GP_X11_STATE
        auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection() || !w->internalWinId())
            return std::nullopt;
        static const RealPlace place(x11->connection());
        return place.m_ok ? place.frameOrigin(xcb_window_t(w->internalWinId())) : std::nullopt;
#else
        Q_UNUSED(w);
        return std::nullopt;
#endif
    }

#ifdef GP_X11_STATE
  private:
    explicit RealPlace(xcb_connection_t* c) : m_c(c) {
        void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
        m_ok = lib && look(lib, "xcb_query_tree", m_queryTree) &&
               look(lib, "xcb_query_tree_reply", m_queryTreeReply) &&
               look(lib, "xcb_get_geometry", m_getGeometry) &&
               look(lib, "xcb_get_geometry_reply", m_getGeometryReply);
    }
    template <typename F> static bool look(void* lib, const char* name, F& f) {
        f = reinterpret_cast<F>(dlsym(lib, name));
        return f != nullptr;
    }
    std::optional<QPoint> frameOrigin(xcb_window_t win) const {
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* t = m_queryTreeReply(m_c, m_queryTree(m_c, win), nullptr);
            if (!t)
                return std::nullopt;
            const xcb_window_t parent = t->parent, root = t->root;
            std::free(t);
            if (parent == root || parent == XCB_WINDOW_NONE)
                break;
            win = parent;
        }
        xcb_get_geometry_reply_t* g = m_getGeometryReply(m_c, m_getGeometry(m_c, win), nullptr);
        if (!g)
            return std::nullopt;
        const QPoint p(g->x, g->y);
        std::free(g);
        return p;
    }

    xcb_connection_t* m_c;
    bool m_ok = false;
    decltype(&xcb_query_tree) m_queryTree = nullptr;
    decltype(&xcb_query_tree_reply) m_queryTreeReply = nullptr;
    decltype(&xcb_get_geometry) m_getGeometry = nullptr;
    decltype(&xcb_get_geometry_reply) m_getGeometryReply = nullptr;
#endif
};

// True when a rectangle lies wholly within the screens.
bool onScreens(const QRect& r) {
    QRegion screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens += s->geometry();
    return screens.isEmpty() || QRegion(r).subtracted(screens).isEmpty();
}

} // namespace

Form::Form(Platform& platform, const FormStyle& style)
    : m_platform(platform), m_twips{platform.twipsPerPixelX(), platform.twipsPerPixelY()},
      m_showInTaskbar(style.showInTaskbar) {
    Qt::WindowFlags f = style.showInTaskbar ? Qt::Window : Qt::Tool;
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
    create(); // the native window exists from here on, unmapped
    // The frame is known before the window is placed, so that centring counts it.
    if (!(windowFlags() & Qt::FramelessWindowHint))
        if (const WmState* wm = WmState::get())
            m_extents = wm->frameExtents(this);
    fitCaptions(this);
    Form_Load();
}

void Form::unload() {
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    Form_Unload();
    hide();
    m_loaded = false;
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
    // A window minimised by the window manager comes back: a window without a taskbar button
    // would otherwise be lost until the program ends.
    if (windowState() == WindowState::Minimized)
        setWindowState(WindowState::Normal);
    show();
    raise();
    activateWindow();
}

QPoint Form::requestedPixels() const {
    return {int(std::clamp(std::nearbyint(m_left / m_twips.x), -32768.0, 32767.0)),
            int(std::clamp(std::nearbyint(m_top / m_twips.y), -32768.0, 32767.0))};
}

bool Form::mapped() const {
    return windowHandle() && windowHandle()->isVisible();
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
        QWidget::move(p);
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
    if (!m_mappedNow) {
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
        // A ConfigureNotify that the window manager sent itself (ICCCM: when it moves a window)
        // or the window just mapped: the frame's place is then the window manager's decision.
        if (kind == XCB_MAP_NOTIFY || kind == XCB_UNMAP_NOTIFY)
            m_mappedNow = kind == XCB_MAP_NOTIFY;
        if (m_mappedNow && (kind == XCB_MAP_NOTIFY ||
                            (kind == XCB_CONFIGURE_NOTIFY && (ev->response_type & 0x80))))
            followWindowManager();
    }
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

void Form::followWindowManager() {
    const std::optional<QPoint> real = RealPlace::of(this);
    if (!real)
        return;
    // An echo of one of our own recent requests is no decision of the window manager's: the
    // window is only late to arrive where the program has since asked again.
    if (std::find(m_askedPlaces.begin(), m_askedPlaces.end(), *real) != m_askedPlaces.end())
        return;
    // A place asked for off the screens is kept: a window manager that pulls such a window
    // partly back into view is not the user moving it, and the place must survive as it was set.
    const QPoint asked = requestedPixels();
    if (!onScreens(QRect(asked, frameGeometry().size())))
        return;
    m_left = float(real->x() * m_twips.x);
    m_top = float(real->y() * m_twips.y);
    m_askedPlaces.clear();
    m_askedPlaces.push_back(*real);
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
    // The first display raises the resize event once.
    if (!e->spontaneous() && !m_shownOnce) {
        m_shownOnce = true;
        Form_Resize();
    }
}

} // namespace gp
