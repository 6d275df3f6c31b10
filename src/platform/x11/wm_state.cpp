#include "platform/x11/wm_state.h"

#include "platform/x11/user_time.h"
#include "platform/x11/xcb_calls.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <vector>

namespace gp::x11 {

namespace {

class XcbWmState final : public WmState {
public:
    void setList(QWidget* w, bool offTaskbar, bool above, bool everyWorkspace) const override {
        const xcb_window_t win = xcb_window_t(w->winId());
        xcb_atom_t list[4];
        uint32_t n = 0;
        if (offTaskbar) {
            list[n++] = m_skipTaskbar;
            list[n++] = m_skipPager;
        }
        if (above)
            list[n++] = m_above;
        if (everyWorkspace && m_sticky)
            list[n++] = m_sticky;
        m_x.changeProperty(m_x.c, XCB_PROP_MODE_REPLACE, win, m_state, XCB_ATOM_ATOM, 32, n, list);
        if (everyWorkspace && m_desktop) {
            const uint32_t all = 0xFFFFFFFF;
            m_x.changeProperty(m_x.c, XCB_PROP_MODE_REPLACE, win, m_desktop, XCB_ATOM_CARDINAL,
                               32, 1, &all);
        }
        m_x.flush(m_x.c);
    }

    void requestAbove(QWidget* w, bool above) const override { requestState(w, m_above, above); }

    bool demandsAttention(const QWidget* w) const override {
        const std::vector<uint32_t> list = read(xcb_window_t(w->winId()), m_state, XCB_ATOM_ATOM);
        return std::find(list.begin(), list.end(), m_demandsAttention) != list.end();
    }
    bool isStateListChange(const QWidget* w, const void* message) const override {
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
        return p->atom == m_state && p->window == xcb_window_t(w->winId());
    }
    void dropAttention(QWidget* w) const override { requestState(w, m_demandsAttention, false); }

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
    bool requestExtents(QWidget* w) const override {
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

    std::optional<QMargins> awaitExtents(QWidget* w, bool requested, int patienceMs) const override {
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

    void allowMinimize(QWidget* w, bool allow) const override {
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

    void standAlone(QWidget* w) const override {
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

    std::optional<QMargins> announcedExtents(const QWidget* w,
                                             const void* message) const override {
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return std::nullopt;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
        if (p->atom != m_frameExtents || p->window != xcb_window_t(w->winId()) ||
            p->state != XCB_PROPERTY_NEW_VALUE)
            return std::nullopt;
        return readExtents(p->window);
    }

    bool isWmStateChange(const QWidget* w, const void* message) const override {
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* p = static_cast<const xcb_property_notify_event_t*>(message);
        return p->atom == m_wmState && p->window == xcb_window_t(w->winId()) &&
               p->state == XCB_PROPERTY_NEW_VALUE;
    }

    bool iconic(const QWidget* w) const override {
        const std::vector<uint32_t> state = read(xcb_window_t(w->winId()), m_wmState, m_wmState);
        return !state.empty() && state[0] == kIconicState;
    }

    bool iconicNotMinimized(const QWidget* w) const override {
        const std::vector<uint32_t> list = read(xcb_window_t(w->winId()), m_state, XCB_ATOM_ATOM);
        return supported(m_hidden) && std::find(list.begin(), list.end(), m_hidden) == list.end();
    }

    void map(QWidget* w) const override {
        m_x.mapWindow(m_x.c, xcb_window_t(w->winId()));
        m_x.flush(m_x.c);
    }

    void withdraw(QWidget* w) const override {
        const xcb_window_t win = xcb_window_t(w->winId());
        m_x.unmapWindow(m_x.c, win);
        union {
            xcb_unmap_notify_event_t e;
            char bytes[32]; // every event sent is 32 bytes long
        } sent{};
        sent.e.response_type = XCB_UNMAP_NOTIFY;
        sent.e.event = m_x.root;
        sent.e.window = win;
        m_x.sendEvent(m_x.c, 0, m_x.root,
                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                      sent.bytes);
        m_x.flush(m_x.c);
    }

    void placeAt(QWidget* w, QPoint p) const override {
        const uint32_t xy[] = {uint32_t(p.x()), uint32_t(p.y())};
        m_x.configureWindow(m_x.c, xcb_window_t(w->winId()),
                            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, xy);
        m_x.flush(m_x.c);
    }

    void goToWorkspaceOf(QWidget* w) const override {
        if (const std::optional<uint32_t> desktop = otherWorkspace(xcb_window_t(w->winId())))
            sendToRoot(m_x.root, m_currentDesktop, {*desktop, userTime()});
    }

    void requestActivation(QWidget* w) const override {
        const xcb_window_t win = xcb_window_t(w->winId());
        const QWidget* active = QApplication::activeWindow();
        sendToRoot(win, m_activeWindow,
                   {1, userTime(),
                    active && active->windowHandle() ? xcb_window_t(active->winId()) : 0});
    }

private:
    // The workspace the window stands on when that is not the user's (nor every workspace).
    std::optional<uint32_t> otherWorkspace(xcb_window_t win) const {
        const std::vector<uint32_t> desktop = read(win, m_desktop, XCB_ATOM_CARDINAL);
        const std::vector<uint32_t> current = read(m_x.root, m_currentDesktop, XCB_ATOM_CARDINAL);
        if (desktop.size() == 1 && current.size() == 1 && desktop[0] != 0xFFFFFFFF &&
            desktop[0] != current[0])
            return desktop[0];
        return std::nullopt;
    }

    // A request to the window manager about a window (EWMH: a client message to the root).
    void sendToRoot(xcb_window_t win, xcb_atom_t type, std::initializer_list<uint32_t> data) const {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = win;
        e.type = type;
        std::copy(data.begin(), data.end(), e.data.data32);
        m_x.sendEvent(m_x.c, 0, m_x.root,
                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                      reinterpret_cast<const char*>(&e));
        m_x.flush(m_x.c);
    }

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

public:
    explicit XcbWmState(const xcb::Calls& x) : m_x(x) {
        x.atoms({{"_NET_WM_STATE", &m_state},
                 {"_NET_WM_STATE_ABOVE", &m_above},
                 {"_NET_WM_STATE_DEMANDS_ATTENTION", &m_demandsAttention},
                 {"_NET_WM_STATE_SKIP_TASKBAR", &m_skipTaskbar},
                 {"_NET_WM_STATE_SKIP_PAGER", &m_skipPager},
                 {"_NET_WM_STATE_STICKY", &m_sticky},
                 {"_NET_WM_STATE_HIDDEN", &m_hidden},
                 {"_NET_WM_DESKTOP", &m_desktop},
                 {"_NET_CURRENT_DESKTOP", &m_currentDesktop},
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
        if (m_ok)
            followUserTime();
    }

    bool ok() const { return m_ok; }

private:
    const xcb::Calls& m_x;
    bool m_ok = false;
    xcb_atom_t m_state = 0, m_above = 0, m_skipTaskbar = 0, m_skipPager = 0;
    xcb_atom_t m_demandsAttention = 0, m_sticky = 0, m_hidden = 0;
    xcb_atom_t m_desktop = 0, m_currentDesktop = 0;
    xcb_atom_t m_frameExtents = 0, m_requestExtents = 0, m_supported = 0;
    xcb_atom_t m_motifHints = 0, m_wmState = 0, m_activeWindow = 0;
    xcb_atom_t m_windowType = 0, m_utility = 0, m_kdeOverride = 0;
};

} // namespace

const WmState* WmState::get() {
    const xcb::Calls* x = xcb::calls();
    if (!x)
        return nullptr;
    static const XcbWmState state(*x);
    return state.ok() ? &state : nullptr;
}

} // namespace gp::x11
