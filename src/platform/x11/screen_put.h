#pragma once
// A widget's new look sent straight to its window on the X server.
//
// Qt's X11 backing store shares its pixels with the server, and before it paints again where it
// has sent pixels, it waits for the server to have taken them: one round trip, and two threads
// woken, each time the clock's label repaints the same place. A small part of the window, sent
// as an image of its own, needs no such wait. The backing store then lags behind what the
// window shows there, until the widget repaints the usual way.
class QWidget;

namespace gp {

// Sends what the widget and everything around it look like now, over the widget's part of its
// window. False where that cannot be done (no X server, a window not shown or scaled, a depth
// other than the server's plain 24 bits, a part too large for one request): the caller repaints
// the usual way.
#ifdef GP_HAVE_XCB
bool putOnScreen(QWidget* w);
#else
inline bool putOnScreen(QWidget*) { return false; }
#endif

} // namespace gp
