#include "platform/x11/real_place.h"

#include "platform/x11/xcb_calls.h"

#include <QWidget>

#include <cstdlib>

namespace gp::x11 {

namespace {

std::optional<QPoint> frameOrigin(const xcb::Calls& x, xcb_window_t win) {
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

} // namespace

std::optional<QPoint> RealPlace::of(const QWidget* w) {
    const xcb::Calls* x = xcb::calls();
    if (!x || !w->internalWinId())
        return std::nullopt;
    return frameOrigin(*x, xcb_window_t(w->internalWinId()));
}

} // namespace gp::x11
