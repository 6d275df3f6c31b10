#include "platform/instance_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace gp {

namespace {

// The settings file's real path, every link followed; a file not written yet by its folder's.
QString settingsKey(const QString& settingsFile) {
    const QFileInfo info(settingsFile);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

socklen_t abstractAddress(const QByteArray& name, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The leading NUL puts the name into the abstract namespace.
    const std::size_t length = std::min(std::size_t(name.size()), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.constData(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// True when the process listening on the name is this user's. A name bound without listening,
// or by a listener whose queue another keeps full, tells nothing and is another's.
bool listenedToByUser(const sockaddr_un& address, socklen_t size, uid_t user) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool mine = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                      peer.uid == user;
    ::close(fd);
    return mine;
}

} // namespace

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() {
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray InstanceLock::name(uid_t user, const QString& settingsFile, int candidate) {
    QByteArray n = QByteArray("glimmerpad2-") + QByteArray::number(qulonglong(user)) + '-' +
                   QCryptographicHash::hash(QFile::encodeName(settingsKey(settingsFile)),
                                            QCryptographicHash::Sha256)
                       .toHex();
    if (candidate > 0)
        n += '-' + QByteArray::number(candidate);
    return n;
}

bool InstanceLock::heldElsewhere(const QString& settingsFile) {
    const uid_t user = ::geteuid();
    for (int candidate = 0; candidate < kCandidates; ++candidate) {
        sockaddr_un address{};
        const socklen_t size = abstractAddress(name(user, settingsFile, candidate), address);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
            ::listen(fd, SOMAXCONN) == 0) {
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = fd;
            // A second start's connection is taken and dropped at once, so that the queue
            // never fills and later starts can still ask.
            if (QCoreApplication::instance()) {
                m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                                 [this] { acceptWaiting(); });
            }
            return false;
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE)
            return false;
        if (listenedToByUser(address, size, user))
            return true;
    }
    return false;
}

void InstanceLock::acceptWaiting() {
    for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        ::close(fd);
}

} // namespace gp
