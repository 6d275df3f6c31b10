#pragma once
// A widget's new look sent straight to its window on the X server.
//
// Qt's X11 backing store shares its pixels with the server, and before it paints again where it
// has sent pixels, it waits for the server to have taken them: one round trip, and two threads
// woken, each time the clock's label repaints the same place. A small part of the window, sent
// as an image of its own, needs no such wait. The backing store then lags behind what the
// window shows there, until the widget repaints the usual way.
#include <QRect>

#include <optional>

class QImage;
class QWidget;

namespace gp {

// The part of the widget, in its own coordinates, that lies inside its window (empty where
// nothing of it does). None where nothing can be sent straight to the screen: no X server, a
// window not shown or scaled, a depth other than the server's plain 24 bits.
// putPixels sends `rect` of `pixels`, an image of the widget's size in the backing store's pixel
// format, over the widget's place in its window; `rect` lies within the part that screenPart
// gave just before. False where that cannot be done (no X server, a part too large for one
// request): the caller repaints the usual way.
#ifdef GP_HAVE_XCB
std::optional<QRect> screenPart(QWidget* w);
bool putPixels(QWidget* w, const QImage& pixels, const QRect& rect);
#else
inline std::optional<QRect> screenPart(QWidget*) { return std::nullopt; }
inline bool putPixels(QWidget*, const QImage&, const QRect&) { return false; }
#endif

} // namespace gp
