#pragma once
// The window system that the program runs on, chosen before Qt starts. Its windows rely on X11:
// places that the window manager honours, an above-all layer, a minimised state it can read back.
// A Wayland session provides all of that through XWayland, native Wayland none of it.
#include <QByteArray>
#include <QByteArrayList>

namespace gp {

enum class WindowSystem {
    AsAsked,     // the user named a Qt platform, or there is no display to choose from
    X11,         // an X display is there, XWayland included
    WaylandOnly, // a Wayland session without XWayland: the program cannot run
};

// From the environment's QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY and the command line.
WindowSystem windowSystemFor(const QByteArray& qpaPlatform, const QByteArray& display,
                             const QByteArray& waylandDisplay, const QByteArrayList& arguments);

// Chooses the window system from this process's environment. False when the program cannot run
// here; the reason has then been told on stderr and, where Qt can show one, in a message box.
bool chooseWindowSystem(int& argc, char** argv);

} // namespace gp
