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
// toolkitOnly: an event about window, which the program unmapped behind the toolkit's back
// while the toolkit still takes it for shown, that only the toolkit's own bookkeeping needs:
// its mapping, reparenting and properties, configures that leave it where the toolkit has it
// (geometry, in root coordinates), crossings, motions and focus; never a button, whose press
// and release the toolkit pairs.
#ifdef GP_HAVE_XCB
WindowEvent windowEvent(const void* message);
bool toolkitOnly(const void* message, WId window, const QRect& geometry);
#else
inline WindowEvent windowEvent(const void*) { return {}; }
inline bool toolkitOnly(const void*, WId, const QRect&) { return false; }
#endif

} // namespace gp::x11
