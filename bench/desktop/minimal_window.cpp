// The baselines for the start-up benchmark: a minimal Qt Widgets program that shows one window
// filled with one colour, and with --text the same window with one line of text, so that the
// font system's start is paid as by any program that writes something.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("minimal"));
    QPalette p = w.palette();
    p.setColor(QPalette::Window, QColor(20, 20, 250));
    w.setPalette(p);
    w.setAutoFillBackground(true);
    w.resize(120, 90);
    w.move(307, 200);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto* label = new QLabel(QStringLiteral("Glimmerpad 2"), &w);
        label->setGeometry(0, 0, 120, 20);
    }
    w.show();
    return app.exec();
}
