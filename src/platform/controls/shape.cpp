/*
 * Draws a rounded outline in the palette's text colour, stacked beneath the sibling widgets.
 */
#include "platform/controls/shape.h"

#include <QPainter>

namespace gp {

void Shape::init(QWidget* parent, Scale scale, float l, float t, float w, float h) {
    place(this, parent, scale, l, t, w, h);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    lower();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    // Inset by half the pen's width, so the stroke fills whole edge pixels unclipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace gp
