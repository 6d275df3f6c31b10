#pragma once
// The platform layer: the toolkit the program expects (forms, the settings file, conversions,
// colours, fonts) and its seam to the world. Includes Qt and its own rooms, never a window's code.
//
// The one seam between the program and the world: everything that tests must control goes
// through here. The real implementation talks to Qt and X11; tests build a fake and script it.
#include <QDateTime>
#include <QPoint>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QWidget;

namespace gp {

enum class MsgIcon { Stop, Warning };

// Where SetWindowPos puts a window in the stacking order.
enum class InsertAfter { TopMost = -1, NoTopMost = -2 };
constexpr unsigned SWP_NOACTIVATE = 0x0010;
constexpr unsigned SWP_SHOWWINDOW = 0x0040;

class Platform {
public:
    virtual ~Platform() = default;

    // Clock: local date and time.
    virtual QDateTime now() const = 0;

    // Pointer position in screen pixels, in the coordinates of window rectangles.
    virtual QPoint cursorPos() const = 0;

    // True where the window system loses sight of the pointer over other programs' surfaces and
    // cursorPos() then keeps the last place it saw (XWayland in a Wayland session).
    virtual bool pointerFreezes() const = 0;
    // False while the window system sees the pointer over none of the windows that it shows:
    // under XWayland, the pointer on the compositor's desktop or on a native Wayland window.
    virtual bool pointerSeen() const = 0;

    // A modal message box with one OK button. An empty title means the application title.
    virtual void messageBox(const QString& text, const QString& title, MsgIcon icon) = 0;
    // A modal message box with a stop icon and two buttons: "再試行", the default, which gives
    // true, and "保存せずに終了".
    virtual bool retryOrQuit(const QString& text, const QString& title) = 0;

    // True while a message box of the program is open. Its nested event loop lets the timers
    // tick; a timer's handler must then neither change the picture nor show a window.
    bool messageBoxOpen() const { return m_openBoxes > 0; }

    // Ends the program at once: no further handler of any window runs.
    virtual void endProgram() = 0;

    // True when this user's program already runs on the same settings file. Nothing another
    // user does makes it true.
    virtual bool previousInstance(const QString& settingsFile) = 0;

    // Folder of the executable, without a trailing separator except for the root folder.
    virtual QString exeFolder() const = 0;
    // The user's configuration folder, where the per-user settings file lives.
    virtual QString configHome() const = 0;

    // Screen metrics: twips per pixel in x and y, and the screen's size in pixels.
    virtual double twipsPerPixelX() const = 0;
    virtual double twipsPerPixelY() const = 0;
    virtual QSize screenPixels() const = 0;
    QSizeF screenTwips() const {
        return {float(screenPixels().width() * twipsPerPixelX()),
                float(screenPixels().height() * twipsPerPixelY())};
    }

    // Drives are the mounted file systems' roots; a drive is ready when its root can be read.
    virtual QStringList drives() const = 0;
    virtual bool driveReady(const QString& drive) const = 0;

    // Moves, sizes and stacks a top-level window as SetWindowPos does (pixels).
    virtual void setWindowPos(QWidget* window, InsertAfter where, int x, int y, int cx, int cy,
                              unsigned flags) = 0;

protected:
    // Held by messageBox for as long as its box is open.
    class OpenBox {
    public:
        explicit OpenBox(Platform& p) : m_p(p) { ++m_p.m_openBoxes; }
        ~OpenBox() { --m_p.m_openBoxes; }
        OpenBox(const OpenBox&) = delete;
        OpenBox& operator=(const OpenBox&) = delete;

    private:
        Platform& m_p;
    };

private:
    int m_openBoxes = 0;
};

// The application title that a message box without a title of its own carries.
inline const QString kAppTitle = QStringLiteral("Glimmerpad 2");

} // namespace gp
