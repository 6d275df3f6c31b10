// What Qt itself costs for the touch cycle: a frame-less Qt window above all others showing a
// picture of one colour, hidden with QWidget::hide when the pointer enters it and shown again
// with QWidget::show once the erase time has passed and the pointer is no longer over its place.
//   bench_touch_qt X Y WIDTH HEIGHT ERASE_MS
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window final : public QWidget {
public:
    Window(QRect place, int eraseMs)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
          m_place(place), m_picture(place.size(), QImage::Format_RGB32), m_eraseMs(eraseMs) {
        m_picture.fill(QColor(20, 20, 250));
        setWindowTitle(QStringLiteral("Qt touch window"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(place);
        m_back.setSingleShot(true);
        QObject::connect(&m_back, &QTimer::timeout, this, [this] {
            if (m_place.contains(QCursor::pos())) {
                m_back.start(100);
                return;
            }
            show();
        });
    }

protected:
    void enterEvent(QEnterEvent*) override {
        hide();
        m_back.start(m_eraseMs);
    }
    void paintEvent(QPaintEvent* e) override {
        // Only what the screen shows, as a program that cares would.
        const QRect seen(mapFromGlobal(screen()->geometry().topLeft()), screen()->size());
        QPainter p(this);
        for (const QRect& r : e->region() & seen)
            p.drawImage(r.topLeft(), m_picture, r);
    }

private:
    QRect m_place;
    QImage m_picture;
    int m_eraseMs;
    QTimer m_back;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_touch_qt X Y WIDTH HEIGHT ERASE_MS\n");
        return 2;
    }
    const QRect place(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    Window w(place, atoi(argv[5]));
    w.show();
    return app.exec();
}
