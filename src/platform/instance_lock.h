#pragma once
// The single instance: one running program per user and settings file, told by a name in the
// abstract socket namespace, which no file system holds and the end of the owning process frees,
// also when it was killed. Any local user may bind any such name, so a name counts only while
// the process listening there is this user's; a name taken by anyone else is passed over.
#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace gp {

class InstanceLock {
  public:
    InstanceLock();
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this user's program already runs on that settings file. Otherwise this one
    // holds it from now on, or holds nothing where every name is another's or no socket can
    // be had: running beside another instance beats never running.
    bool heldElsewhere(const QString& settingsFile);

    // The candidate-th name for a user's settings file: the same for every path that leads to
    // the same file, and for every environment.
    static QByteArray name(uid_t user, const QString& settingsFile, int candidate);

    // How many names a start tries before it runs without holding one.
    static constexpr int kCandidates = 16;

  private:
    void acceptWaiting();
    int m_fd = -1; // listening on the instance's name while this instance runs
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace gp
