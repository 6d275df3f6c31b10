#pragma once
// The end of a launcher's startup feedback (freedesktop.org startup notification), sent when the
// first window is on the screen, or by a start that ends before any window shows; otherwise the
// launcher's busy cursor runs on until its timeout. Qt's own would not quote the ID.
#include <QByteArray>
#include <QtGlobal>

namespace gp::startup {

// The "remove" message for a startup ID, its value quoted where it holds a blank, a quote or a
// backslash.
QByteArray removeMessage(const QByteArray& id);

// Broadcasts the "remove" message for the ID on the root window. Nothing without an ID or
// without an X server.
#ifdef GP_HAVE_XCB
void sendRemove(const QByteArray& id);
#else
inline void sendRemove(const QByteArray&) {}
#endif

// Ends the feedback and takes DESKTOP_STARTUP_ID out of the environment, so that nothing
// started later inherits it.
inline void endFeedback(const QByteArray& id) {
    qunsetenv("DESKTOP_STARTUP_ID");
    sendRemove(id);
}

} // namespace gp::startup
