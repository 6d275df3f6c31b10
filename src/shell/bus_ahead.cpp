#include "shell/bus_ahead.h"

#include <QDBusConnection>
#include <QThread>

#include <system_error>

namespace gp {

void BusAhead::start() {
    // Only the X11 platform's accessibility asks for the bus; the others never connect.
    if (m_worker.joinable() || qgetenv("QT_QPA_PLATFORM") != "xcb")
        return;
    // The toolkit's main thread is the first that it knows of: this one, before the bus's.
    QThread::currentThread();
    // Where no thread can be had, the toolkit connects when it first asks, as without this.
    try {
        m_worker = std::thread([] { QDBusConnection::sessionBus(); });
    } catch (const std::system_error&) {
    }
}

BusAhead::~BusAhead() {
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace gp
