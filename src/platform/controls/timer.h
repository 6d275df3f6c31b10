#pragma once
#include <QObject>
#include <QTimer>

#include <functional>

namespace gp {

// A timer whose interval 0 stops it.
class Timer final : public QObject {
public:
    Timer();
    int interval() const { return m_interval; }
    void setInterval(int ms);
    // A timer that may fire a little late, so the system can batch its wake-ups with others'.
    void setCoarse() { m_timer.setTimerType(Qt::CoarseTimer); }
    // For a timer whose ticks matter only when what they show can change: each wake-up is put
    // where `msToNext` says the next change comes, instead of one every interval. interval()
    // still reads the interval set, and 0 still stops it.
    void setWakeAt(std::function<int()> msToNext);
    // Milliseconds until the next tick is due; -1 when stopped.
    int msToWake() const { return m_timer.remainingTime(); }
    // Raises a tick as the event loop would; tests step time with it.
    void fire();
    std::function<void()> onTimer;

private:
    void arm();

    QTimer m_timer;
    int m_interval = 0;
    std::function<int()> m_msToNext;
};

} // namespace gp
