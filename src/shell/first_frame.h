#pragma once
// Work that start-up leaves until the program is on the screen.
#include <functional>

class QWidget;

namespace gp {

// Runs the work once, as soon as the window's first frame has been painted and handed to the
// window system; after a second at the latest, should no frame come (a window never mapped).
void afterFirstFrame(QWidget* window, std::function<void()> work);

} // namespace gp
