#pragma once
// Where a window really is: the position on the root of its outermost ancestor below the root,
// the window manager's frame (or the window itself where there is none), read from the X
// server rather than from the toolkit's cached reports.
#include <QPoint>

#include <optional>

class QWidget;

namespace gp::x11 {

struct RealPlace {
    // None for a window without a native one, or without an X server.
#ifdef GP_HAVE_XCB
    static std::optional<QPoint> of(const QWidget* w);
    // Where the window's own area stands on the root.
    static std::optional<QPoint> clientOf(const QWidget* w);
#else
    static std::optional<QPoint> of(const QWidget*) { return std::nullopt; }
    static std::optional<QPoint> clientOf(const QWidget*) { return std::nullopt; }
#endif
};

} // namespace gp::x11
