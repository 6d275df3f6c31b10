#pragma once
// Work that start-up leaves until the program is on the screen.
#include <functional>

class QWidget;

namespace gp {

// Runs the work once, as soon as the window's first frame has been painted and handed to the
// window system; after the patience at the latest, should no frame come (a window never
// mapped, or covered where no compositor asks for its pixels).
void afterFirstFrame(QWidget* window, std::function<void()> work, int patienceMs = 1000);

} // namespace gp
