#include "platform/x11/user_time.h"

#include <QApplication>
#include <QInputEvent>

#include <xcb/xcb.h>

namespace gp::x11 {

namespace {

xcb_timestamp_t g_userTime = XCB_CURRENT_TIME;

class UserTime final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // On X11 an input event's timestamp is the server time of the event.
            if (const auto t = static_cast<QInputEvent*>(e)->timestamp())
                g_userTime = xcb_timestamp_t(t);
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

void followUserTime() {
    static bool following = false;
    if (following || !qApp)
        return;
    following = true;
    qApp->installEventFilter(new UserTime(qApp));
}

uint32_t userTime() { return g_userTime; }

} // namespace gp::x11
