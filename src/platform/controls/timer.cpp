#include "platform/controls/timer.h"

#include <algorithm>



namespace gp {

Timer::Timer() {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { elapse(); });
}

void Timer::setInterval(int ms) {
    if (ms == m_interval)
        return;
    m_interval = ms;
    if (ms <= 0)
        m_timer.stop();
    else
        arm();
}

void Timer::setWakeAt(std::function<int()> msToNext) {
    m_msToNext = std::move(msToNext);
    // Precise: a wake-up meant for a moment must not be batched away from it.
    m_timer.setTimerType(Qt::PreciseTimer);
    if (m_interval > 0)
        arm();
}

void Timer::arm() {
    if (!m_msToNext) {
        m_timer.setSingleShot(false);
        m_timer.start(m_interval);
        return;
    }
    m_timer.setSingleShot(true);
    m_armedMs = std::clamp(m_msToNext(), 1, 24 * 3600 * 1000);
    m_timer.start(m_armedMs);
}

void Timer::fire() {
    if (onTimer)
        onTimer();
}

void Timer::elapse() {
    if (m_interval <= 0)
        return;
    m_ticks = m_msToNext ? std::max(1, m_armedMs / m_interval) : 1;
    fire();
    m_ticks = 1;
    if (m_msToNext && m_interval > 0)
        arm();
}

} // namespace gp
