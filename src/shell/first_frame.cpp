#include "shell/first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace gp {

namespace {

class FirstFrame final : public QObject {
public:
    FirstFrame(QWidget* window, std::function<void()> work, int patienceMs)
        : QObject(window), m_window(window), m_work(std::move(work)) {
        qApp->installEventFilter(this);
        QTimer::singleShot(patienceMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // The frame leaves for the window system when the painting that this event belongs
        // to is over: the work follows from the event loop.
        if (e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget*>(o)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run() {
        if (!m_work)
            return;
        qApp->removeEventFilter(this);
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        deleteLater();
        work();
    }

    QWidget* m_window;
    std::function<void()> m_work;
};

} // namespace

void afterFirstFrame(QWidget* window, std::function<void()> work, int patienceMs) {
    new FirstFrame(window, std::move(work), patienceMs);
}

} // namespace gp
