#include "platform/x11/pointer.h"

#include "platform/x11/xcb_calls.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace gp::x11 {

namespace {

// The few X requests that tell whether a managed window is under the pointer.
class PointerQuery {
  public:
    static const PointerQuery* get() {
        const xcb::Calls* x = xcb::calls();
        if (!x)
            return nullptr;
        static const PointerQuery q(*x);
        return q.m_ok ? &q : nullptr;
    }

    // The top-level window under the pointer, or none.
    xcb_window_t child() const {
        xcb_query_pointer_reply_t* r =
            m_x.queryPointerReply(m_x.c, m_x.queryPointer(m_x.c, m_x.root), nullptr);
        const xcb_window_t w = r && r->same_screen ? r->child : xcb_window_t(XCB_NONE);
        std::free(r);
        return w;
    }

    // True for a window manager's frame or a client it manages: WM_STATE on the window or on
    // one of its children.
    bool managed(xcb_window_t w) const {
        if (hasState(w))
            return true;
        xcb_query_tree_reply_t* t = m_x.queryTreeReply(m_x.c, m_x.queryTree(m_x.c, w), nullptr);
        bool found = false;
        if (t) {
            const xcb_window_t* kids = m_x.queryTreeChildren(t);
            for (int i = 0, n = m_x.queryTreeChildrenLength(t); i < n && !found; ++i)
                found = hasState(kids[i]);
        }
        std::free(t);
        return found;
    }

  private:
    explicit PointerQuery(const xcb::Calls& x) : m_x(x), m_wmState(x.atom("WM_STATE")) {
        m_ok = m_wmState != XCB_ATOM_NONE;
    }

    bool hasState(xcb_window_t w) const {
        xcb_get_property_reply_t* r = m_x.getPropertyReply(
            m_x.c, m_x.getProperty(m_x.c, 0, w, m_wmState, XCB_ATOM_ANY, 0, 1), nullptr);
        const bool has = r && r->type != XCB_ATOM_NONE;
        std::free(r);
        return has;
    }

    const xcb::Calls& m_x;
    bool m_ok = false;
    xcb_atom_t m_wmState = 0;
};

} // namespace

// XWayland names its outputs after itself.
bool onXWayland() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->name().startsWith(u"XWAYLAND");
}

bool pointerOverManagedWindow() {
    const PointerQuery* q = PointerQuery::get();
    if (!q)
        return true;
    const xcb_window_t child = q->child();
    return child != XCB_NONE && q->managed(child);
}

} // namespace gp::x11
