#pragma once
// The X server's events about a form's own window, in the few kinds the form acts on.
#include <QWindow>

namespace gp::x11 {

struct WindowEvent {
    enum Kind {
        Other,
        Mapped,
        Unmapped,
        Destroyed,
        // A ConfigureNotify that the window manager sent itself (ICCCM: when it moves a window).
        MovedByWindowManager,
        Key, // pressed or released
        // The pointer came over the window as the user moved it, no button held (EnterNotify).
        Entered,
    };
    Kind kind = Other;
    WId window = 0; // the window mapped, destroyed or entered
};

// What an event that Qt hands on as "xcb_generic_event_t" says.
#ifdef GP_HAVE_XCB
WindowEvent windowEvent(const void* message);
#else
inline WindowEvent windowEvent(const void*) { return {}; }
#endif

} // namespace gp::x11
