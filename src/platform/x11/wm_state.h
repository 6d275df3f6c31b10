#pragma once
// What the program tells the window manager of its windows beyond Qt's window flags: the state
// list (_NET_WM_STATE), the Motif functions, the window group, activation, and WM_STATE read
// back. Qt has a window flag for the above-all layer, but changing it makes Qt re-create the
// native window at its next show, and it has none for staying off the taskbar, nor for a
// minimise function without a minimise button; so these are kept here.
#include <QMargins>
#include <QPoint>

#include <optional>

class QWidget;

namespace gp::x11 {

class WmState {
public:
    // The window manager of the X server the program runs on; null where there is none to
    // speak to, or in a build without X11.
#ifdef GP_HAVE_XCB
    static const WmState* get();
#else
    static const WmState* get() { return nullptr; }
#endif

    // Before the window is mapped: the list that the window manager reads when it maps it. Qt adds
    // its own states to what it finds there. A window on every workspace also says so in the
    // desktop it asks for, which is what most window managers read.
    virtual void setList(QWidget* w, bool offTaskbar, bool above, bool everyWorkspace) const = 0;
    // While the window is mapped: a request to the window manager, which owns the list then.
    virtual void requestAbove(QWidget* w, bool above) const = 0;
    // A window shown without activation is no call for the user's attention, but a window
    // manager that denied it the focus may flag it so (KWin at every map, Mutter when it comes
    // up over the focused window), and a desktop then announces it. The flag is the client's to
    // take back.
    virtual bool demandsAttention(const QWidget* w) const = 0;
    // True when a native event tells that the window manager changed the window's state list.
    virtual bool isStateListChange(const QWidget* w, const void* message) const = 0;
    virtual void dropAttention(QWidget* w) const = 0;

    // Asks the window manager what frame it will put around the unmapped window
    // (_NET_REQUEST_FRAME_EXTENTS). False when it takes no such request.
    virtual bool requestExtents(QWidget* w) const = 0;
    // The frame the window manager announced, waited for up to the patience after a request;
    // none when it has not come by then.
    virtual std::optional<QMargins> awaitExtents(QWidget* w, bool requested,
                                                 int patienceMs) const = 0;
    // The frame the window manager announced anew for the window (_NET_FRAME_EXTENTS) when a
    // native event tells of it; none for another event.
    virtual std::optional<QMargins> announcedExtents(const QWidget* w,
                                                     const void* message) const = 0;

    // The Motif hints as Qt wrote them, with or without the minimise function. The decorations
    // show no minimise button either way, but some window managers minimise only a window with
    // the function, and others draw the button from the functions.
    virtual void allowMinimize(QWidget* w, bool allow) const = 0;
    // Its own window group (ICCCM WM_HINTS), in place of the group of all the program's
    // windows that Qt gives every window, and transient for no window. Still typed as a utility
    // window, as Qt types a tool window: Mutter keeps the first click on an ordinary window
    // that takes no focus for itself, and a drag would never start.
    virtual void standAlone(QWidget* w) const = 0;

    // True when a native event tells that the window manager changed the window's WM_STATE.
    virtual bool isWmStateChange(const QWidget* w, const void* message) const = 0;
    virtual bool iconic(const QWidget* w) const = 0;
    // Iconic but not minimised: left on another workspace, or out of the way while the desktop
    // is shown. Window managers mark only a minimised window hidden in its state list (EWMH), and
    // before they make it iconic.
    virtual bool iconicNotMinimized(const QWidget* w) const = 0;
    // A map request for an iconic window asks the window manager to make it normal (ICCCM).
    virtual void map(QWidget* w) const = 0;
    // Unmaps the window and tells the window manager it is withdrawn (ICCCM), in one flush.
    virtual void withdraw(QWidget* w) const = 0;

    // Asks for a place of a mapped window by its own corner, also where the toolkit believes the
    // window stands there already.
    virtual void placeAt(QWidget* w, QPoint p) const = 0;
    // Activation as a well-behaved client asks for it: from an application (source 1), with
    // the time of the user's action that caused it, so that focus-stealing prevention lets it
    // through. Activating a window also raises it.
    virtual void requestActivation(QWidget* w) const = 0;
    // A window on another workspace than the user's is not activated everywhere (openbox and
    // KWin take an application's request for one as a call for attention): the user is taken
    // to its workspace, as a pager takes them there. Before the window is shown again, so that
    // no window manager takes the showing for one on the other workspace.
    virtual void goToWorkspaceOf(QWidget* w) const = 0;

protected:
    ~WmState() = default;
};

} // namespace gp::x11
