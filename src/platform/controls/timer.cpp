#include "platform/controls/timer.h"

#include <QAbstractEventDispatcher>
#include <QTimerEvent>

#include <algorithm>

namespace gp {

namespace {
constexpr int kLongestWake = 24 * 3600 * 1000;
} // namespace

Timer::Timer() = default;

void Timer::setInterval(int ms) {
    if (ms == m_interval)
        return;
    m_interval = ms;
    if (ms > 0) {
        arm();
    } else if (m_id) {
        killTimer(m_id);
        m_id = 0;
    }
}

void Timer::setWakeAt(std::function<int()> msToNext) {
    m_msToNext = std::move(msToNext);
    // Precise: a wake-up meant for a moment must not be batched away from it.
    m_type = Qt::PreciseTimer;
    if (m_interval > 0)
        arm();
}

int Timer::msToWake() const {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread());
    return m_id && d ? d->remainingTime(m_id) : -1;
}

void Timer::start(int ms) {
    if (m_id)
        killTimer(m_id);
    m_armedMs = ms;
    m_id = startTimer(ms, m_type);
}

void Timer::arm() {
    start(m_msToNext ? std::clamp(m_msToNext(), 1, kLongestWake) : m_interval);
}

void Timer::fire() {
    if (onTimer)
        onTimer();
}

void Timer::tick() {
    m_ticks = m_msToNext ? std::max(1, m_armedMs / m_interval) : 1;
    fire();
    m_ticks = 1;
}

void Timer::elapse() {
    if (m_interval <= 0)
        return;
    tick();
    if (!m_msToNext || m_interval <= 0)
        return;
    // A wake-up due the same time after this one runs on from this one's moment, as the event
    // loop repeats it; only another is set anew.
    const int ms = std::clamp(m_msToNext(), 1, kLongestWake);
    if (ms != m_armedMs || !m_id)
        start(ms);
}

void Timer::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_id)
        elapse();
    else
        QObject::timerEvent(e);
}

} // namespace gp
