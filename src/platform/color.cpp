#include "platform/color.h"

#include <QGuiApplication>
#include <QPalette>

namespace gp {

QColor toQColor(OleColor c) {
    if (!isSystemColor(c))
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    const QPalette pal = QGuiApplication::palette();
    switch (c & 0xFF) {
    case 5:
        return pal.color(QPalette::Base);
    case 8:
        return pal.color(QPalette::Text);
    case 15:
        return pal.color(QPalette::Button);
    case 18:
        return pal.color(QPalette::ButtonText);
    default:
        return pal.color(QPalette::WindowText);
    }
}

} // namespace gp
