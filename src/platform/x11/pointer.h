#pragma once
// What the X server knows of the pointer, and whether that server is XWayland, which knows it
// only while the compositor gives one of its windows the pointer.
namespace gp::x11 {

#ifdef GP_HAVE_XCB
// The X server is XWayland.
bool onXWayland();
// A window that the window manager manages (its frame or a client of it) is under the pointer;
// true where the server cannot be asked.
bool pointerOverManagedWindow();
#else
inline bool onXWayland() { return false; }
inline bool pointerOverManagedWindow() { return true; }
#endif

} // namespace gp::x11
