#pragma once
// A folder list's names, read once when they are first wanted: by a worker thread started
// beforehand, or else by whoever wants them, so that nobody ever sees a part of them. A window
// that start-up creates hidden thus costs nothing for a large folder until it is needed.
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace gp {

class HeldReading {
public:
    using Read = std::function<QStringList()>;
    HeldReading() = default;
    HeldReading(const HeldReading&) = delete;
    HeldReading& operator=(const HeldReading&) = delete;
    ~HeldReading(); // waits for a worker that is still reading

    // From here until settle(), the list's readings are kept for later rather than done.
    void hold() { m_held = true; }
    bool held() const { return m_held; }
    // The reading that settle() gives; it replaces one not yet taken. Read must not touch the
    // list: it may run on another thread.
    void set(Read read);
    // Starts the kept reading on a worker thread. Done runs on the context's thread once the
    // names are in; it does not run when settle() took the reading first, nor when no thread
    // could be had, which leaves the reading to settle().
    void readInBackground(QObject* context, std::function<void()> done);
    // Ends the hold and gives the names of the kept reading, waited for or read here; nothing
    // when no reading was kept.
    std::optional<QStringList> settle();

private:
    struct Job;
    std::shared_ptr<Job> m_job;
    std::thread m_worker;
    bool m_held = false;
};

// A folder list whose readings start-up can hold. Named last among a list's bases, so that a
// worker still reading is waited for while the list is still whole.
class HoldsReading {
public:
    // Until settle(), folders are checked but not read (from init on, when called before it).
    void holdReading() { m_reading.hold(); }
    void readInBackground(QObject* context, std::function<void()> done) {
        m_reading.readInBackground(context, std::move(done));
    }

protected:
    HeldReading m_reading;
};

} // namespace gp
