#pragma once
#include <QObject>

#include <functional>

namespace gp {

// A timer whose interval 0 stops it.
class Timer final : public QObject {
public:
    Timer();
    int interval() const { return m_interval; }
    void setInterval(int ms);
    // A timer that may fire a little late, so the system can batch its wake-ups with others'.
    void setCoarse() { m_type = Qt::CoarseTimer; }
    // For a timer whose ticks matter only when what they show can change: each wake-up is put
    // where `msToNext` says the next change comes, instead of one every interval. interval()
    // still reads the interval set, and 0 still stops it.
    void setWakeAt(std::function<int()> msToNext);
    // Milliseconds until the next tick is due; -1 when stopped.
    int msToWake() const;
    // How many intervals the tick being raised stands for: a wake-up that `msToNext` put several
    // intervals away raises one tick for all of them. 1 for a tick raised by fire().
    int ticks() const { return m_ticks; }
    // Raises a tick as the event loop would; tests step time with it.
    void fire();
    // Raises the tick that is due as the event loop does once its time has come, for all the
    // intervals it stands for; tests step time with it.
    void elapse();
    std::function<void()> onTimer;

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void arm();
    void start(int ms);
    void tick();

    // The event loop's own timer, without a QTimer's signal between it and the tick: the clock
    // wakes every second all day.
    int m_id = 0;
    Qt::TimerType m_type = Qt::PreciseTimer;
    int m_interval = 0;
    std::function<int()> m_msToNext;
    int m_armedMs = 0; // what the wake-up under way was set for
    int m_ticks = 1;
};

} // namespace gp
