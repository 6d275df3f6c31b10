#include "platform/x11/screen_put.h"

#include "platform/x11/xcb_calls.h"

#include <QImage>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace gp {

bool putOnScreen(QWidget* w) {
    const xcb::Calls* x = xcb::calls();
    if (!x || !x->rgb32Pixels || !w->isVisible())
        return false;
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    if (!window || !window->isExposed() || top->devicePixelRatioF() != 1.0)
        return false;
    const QRect part = QRect(w->mapTo(top, QPoint()), w->size()) & top->rect();
    if (part.isEmpty())
        return true;
    // Header of the request, then 4 bytes a pixel.
    if (qint64(part.width()) * part.height() * 4 + 24 > x->maxRequestBytes)
        return false;
    // The window's depth, asked once: a window of another depth than the root's takes other
    // pixels.
    const char* const kDepth = "gpWindowDepth";
    QVariant depth = window->property(kDepth);
    if (!depth.isValid()) {
        xcb_get_geometry_reply_t* g =
            x->getGeometryReply(x->c, x->getGeometry(x->c, xcb_drawable_t(top->winId())), nullptr);
        depth = g ? int(g->depth) : 0;
        std::free(g);
        window->setProperty(kDepth, depth);
    }
    if (depth.toInt() != x->rootDepth)
        return false;
    // The same pixel format as the backing store's, so that glyphs blend exactly as there.
    QImage pixels(part.size(), QImage::Format_ARGB32_Premultiplied);
    top->render(&pixels, QPoint(), QRegion(part));
    x->putImage(x->c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(top->winId()), x->rootGc,
                uint16_t(part.width()), uint16_t(part.height()), int16_t(part.x()),
                int16_t(part.y()), 0, x->rootDepth, uint32_t(pixels.sizeInBytes()),
                pixels.constBits());
    x->flush(x->c);
    return true;
}

} // namespace gp
