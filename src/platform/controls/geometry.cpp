/*
 * Turns container units into widget pixels and mouse events into handler calls. Every Geometry
 * setter ends in apply, which moves the widget, then calls geometryApplied. The widget must be
 * attached first.
 */
#include "platform/controls/geometry.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace gp {

namespace {

// At 15 units per pixel, 37.5 units make 2.5 and round to 2.
int toPixels(double units, double unitsPerPixel) {
    // Whole pixels, halves to even as the program's other conversions do.
    const double px = std::nearbyint(units / unitsPerPixel);
    return int(std::clamp(px, -1.0e6, 1.0e6));
}

int buttonOf(const QMouseEvent* e) {
    // A move event names no button, so the held ones count; left and right together make 3, match
    // no case and give 0.
    switch (e->button() == Qt::NoButton ? Qt::MouseButton(int(e->buttons()) & 7) : e->button()) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

} // namespace

int shiftState(const QInputEvent* e) {
    int s = 0;
    if (e->modifiers() & Qt::ShiftModifier)
        s |= 1;
    if (e->modifiers() & Qt::ControlModifier)
        s |= 2;
    if (e->modifiers() & Qt::AltModifier)
        s |= 4;
    return s;
}

void raiseMouse(const std::function<void(int, int, float, float)>& h, QMouseEvent* e) {
    if (h)
        h(buttonOf(e), shiftState(e), float(e->position().x()), float(e->position().y()));
}

void Geometry::apply() {
    const int x = toPixels(m_left, m_scale.x);
    const int y = toPixels(m_top, m_scale.y);
    const QSize size = pixelsFor(m_width, m_height);
    m_self->setGeometry(x, y, size.width(), size.height());
    geometryApplied();
}

QSize Geometry::pixelsFor(float w, float h) const {
    // A negative size becomes zero.
    return {std::max(0, toPixels(w, m_scale.x)), std::max(0, toPixels(h, m_scale.y))};
}

} // namespace gp
