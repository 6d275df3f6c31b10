// The cheapest clock Qt can show: one label set to the time by a 200 ms timer. The overlay's
// benchmark runs it beside the program as the baseline that the program must not exceed.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("baseline clock"));
    label.setMinimumSize(120, 30);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &label, [&label] {
        label.setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    });
    timer.start(200);
    label.show();
    return app.exec();
}
