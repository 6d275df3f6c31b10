#include "platform/x11/screen_put.h"

#include "platform/x11/xcb_calls.h"

#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace gp {

namespace {

// Found once there is a connection: the clock asks every second.
const xcb::Calls* connection() {
    static const xcb::Calls* found = nullptr;
    return found ? found : (found = xcb::calls());
}

} // namespace

std::optional<QRect> screenPart(QWidget* w) {
    const xcb::Calls* x = connection();
    if (!x || !x->rgb32Pixels || !w->isVisible())
        return std::nullopt;
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    if (!window || !window->isExposed() || top->devicePixelRatioF() != 1.0)
        return std::nullopt;
    // The window's depth, asked once for the window last asked about (the clock asks every
    // second): a window of another depth than the root's takes other pixels.
    static xcb_window_t asked = 0;
    static bool rootDepth = false;
    const auto id = xcb_window_t(top->winId());
    if (id != asked) {
        xcb_get_geometry_reply_t* g = x->getGeometryReply(x->c, x->getGeometry(x->c, id), nullptr);
        rootDepth = g && g->depth == x->rootDepth;
        std::free(g);
        asked = id;
    }
    if (!rootDepth)
        return std::nullopt;
    const QPoint at = w->mapTo(top, QPoint());
    return (QRect(at, w->size()) & top->rect()).translated(-at);
}

bool putPixels(QWidget* w, const QImage& pixels, const QRect& part) {
    const xcb::Calls* x = connection();
    if (!x || pixels.depth() != 32 || pixels.size() != w->size())
        return false;
    if (part.isEmpty())
        return true;
    // Header of the request, then 4 bytes a pixel.
    if (qint64(part.width()) * part.height() * 4 + 24 > x->maxRequestBytes)
        return false;
    // The request takes whole rows of the part, one after the other.
    const uchar* bits = pixels.constScanLine(part.top()) + part.left() * 4;
    const size_t row = size_t(part.width()) * 4;
    static std::vector<uchar> packed;
    if (part.width() != pixels.width()) {
        packed.resize(row * size_t(part.height()));
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(packed.data() + row * size_t(y),
                        pixels.constScanLine(part.top() + y) + part.left() * 4, row);
        bits = packed.data();
    }
    QWidget* top = w->window();
    const QPoint at = w->mapTo(top, part.topLeft());
    x->putImage(x->c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(top->winId()), x->rootGc,
                uint16_t(part.width()), uint16_t(part.height()), int16_t(at.x()), int16_t(at.y()),
                0, x->rootDepth, uint32_t(row * size_t(part.height())), bits);
    x->flush(x->c);
    return true;
}

} // namespace gp
