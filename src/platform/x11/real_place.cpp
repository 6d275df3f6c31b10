#include "platform/x11/real_place.h"

#include "platform/x11/xcb_calls.h"

#include <QWidget>

#include <cstdlib>

namespace gp::x11 {

namespace {

// The root position of the window's outermost ancestor below the root, or with inside, of the
// window's own area: each window's place is counted from the inside of its parent's border.
std::optional<QPoint> placeOnRoot(const xcb::Calls& x, xcb_window_t win, bool inside) {
    QPoint sum;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* t = x.queryTreeReply(x.c, x.queryTree(x.c, win), nullptr);
        if (!t)
            return std::nullopt;
        const xcb_window_t parent = t->parent, root = t->root;
        std::free(t);
        const bool top = parent == root || parent == XCB_WINDOW_NONE;
        if (inside || top) {
            xcb_get_geometry_reply_t* g =
                x.getGeometryReply(x.c, x.getGeometry(x.c, win), nullptr);
            if (!g)
                return std::nullopt;
            sum += QPoint(g->x, g->y);
            if (inside)
                sum += QPoint(g->border_width, g->border_width);
            std::free(g);
        }
        if (top)
            return sum;
        win = parent;
    }
    return std::nullopt;
}

} // namespace

std::optional<QPoint> RealPlace::of(const QWidget* w) {
    const xcb::Calls* x = xcb::calls();
    if (!x || !w->internalWinId())
        return std::nullopt;
    return placeOnRoot(*x, xcb_window_t(w->internalWinId()), false);
}

std::optional<QPoint> RealPlace::clientOf(const QWidget* w) {
    const xcb::Calls* x = xcb::calls();
    if (!x || !w->internalWinId())
        return std::nullopt;
    return placeOnRoot(*x, xcb_window_t(w->internalWinId()), true);
}

} // namespace gp::x11
