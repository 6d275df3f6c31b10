#include "platform/held_reading.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace gp {

struct HeldReading::Job {
    enum class State { Waiting, Reading, Done };
    std::mutex lock;
    std::condition_variable done;
    State state = State::Waiting;
    Read read;
    QStringList names;

    // True when this caller is the one to read: nobody has begun.
    bool claim() {
        const std::lock_guard guard(lock);
        if (state != State::Waiting)
            return false;
        state = State::Reading;
        return true;
    }
    void finish(QStringList result) {
        {
            const std::lock_guard guard(lock);
            names = std::move(result);
            state = State::Done;
        }
        done.notify_all();
    }
};

HeldReading::~HeldReading() {
    if (m_worker.joinable())
        m_worker.join();
}

void HeldReading::set(Read read) {
    // A worker still busy with an earlier reading is let finish: its names are dropped.
    if (m_worker.joinable())
        m_worker.join();
    m_job = std::make_shared<Job>();
    m_job->read = std::move(read);
}

void HeldReading::readInBackground(QObject* context, std::function<void()> done) {
    if (!m_job || m_worker.joinable())
        return;
    try {
        m_worker = std::thread([job = m_job, context, done = std::move(done)] {
            if (!job->claim())
                return;
            job->finish(job->read());
            // The context outlives this thread: its owner joins it before going.
            QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        // No thread to be had (a limit on the user's processes, or no memory for its stack):
        // the reading waits for settle(), which reads on the caller's thread.
    }
}

std::optional<QStringList> HeldReading::settle() {
    m_held = false;
    if (!m_job)
        return std::nullopt;
    const std::shared_ptr<Job> job = std::move(m_job);
    if (job->claim()) {
        job->finish(job->read());
    } else {
        std::unique_lock guard(job->lock);
        job->done.wait(guard, [&] { return job->state == Job::State::Done; });
    }
    if (m_worker.joinable())
        m_worker.join();
    return std::move(job->names);
}

} // namespace gp
