// The baseline for the start-up benchmark: a minimal Qt Widgets program that shows one window
// filled with one colour.
#include <QApplication>
#include <QWidget>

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
    w.show();
    return app.exec();
}
