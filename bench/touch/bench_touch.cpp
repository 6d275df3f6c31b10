// Touch-to-hide cycles of the picture window with a small and a huge picture, in the program's
// own process on Qt's offscreen platform: the time from the touch until the window is hidden and
// its events are handled, and the processor time of a whole cycle (hide, reappear, repaint).
// The huge picture is far larger than the screen; what it costs beyond the small one is what the
// program spends on pixels nobody can see.
#include "support/app_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace gp;

namespace {

// A picture of one colour in runs: a huge picture in a small file.
QByteArray rle8(int width, int height) {
    QByteArray row;
    for (int x = 0; x < width; x += 255)
        row.append(char(std::min(255, width - x))).append(char(1));
    row.append(char(0)).append(char(0));
    const QByteArray data = row.repeated(height) + QByteArray("\0\1", 2);
    QByteArray f(14 + 40 + 8, '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = char(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, quint32(f.size() + data.size()));
    put32(10, quint32(f.size()));
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    f[26] = 1;
    f[28] = 8;
    put32(30, 1);
    put32(34, quint32(data.size()));
    put32(46, 2);
    put32(54, 0x001414fa);
    put32(58, 0x001414fa);
    return f + data;
}

double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Cycle {
    double hideMs;
    double cpuMs;
};

Cycle measure(int width, int height, int cycles) {
    test::AppFixture f;
    const QString path = f.platform.folder + QStringLiteral("/touch.bmp");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(rle8(width, height)) < 0)
        std::exit(1);
    file.close();
    f.writeIni("[BMP]\nFILE=" + path.toUtf8() + "\nSCALE=1\nTIME=0\nTOP=0\nLEFT=0\n");
    if (!f.start())
        std::exit(1);
    P_Box& box = f.box();
    box.show();
    QApplication::processEvents();
    f.g().ICON_MODE = 1;
    std::vector<double> hide, cpu;
    for (int i = 0; i < cycles + 1; ++i) {
        const double c0 = cpuMs();
        QElapsedTimer t;
        t.start();
        box.MouseMove(0, 0, 10, 10); // the touch
        QApplication::processEvents();
        const double hidden = t.nsecsElapsed() / 1e6;
        f.platform.pointer = QPoint(-100, -100); // the pointer gone: back at the next tick
        while (!box.isVisible())
            box.Timer1_Timer();
        QApplication::processEvents();
        if (i > 0) { // the first cycle pays for what the program starts lazily
            hide.push_back(hidden);
            cpu.push_back(cpuMs() - c0);
        }
    }
    std::sort(hide.begin(), hide.end());
    std::sort(cpu.begin(), cpu.end());
    return {hide[hide.size() / 2], cpu[cpu.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication qt(argc, argv);
    const Cycle small = measure(200, 150, 15);
    const Cycle huge = measure(16384, 16384, 7);
    std::printf("touch-to-hide cycles, offscreen, medians\n");
    std::printf("%-14s %12s %14s\n", "picture", "hide ms", "cpu ms/cycle");
    std::printf("%-14s %12.3f %14.3f\n", "200x150", small.hideMs, small.cpuMs);
    std::printf("%-14s %12.3f %14.3f\n", "16384x16384", huge.hideMs, huge.cpuMs);
    const double hide = huge.hideMs / small.hideMs, cpu = huge.cpuMs / small.cpuMs;
    const bool met = hide <= 2 && cpu <= 2;
    std::printf("ratios: hide %.2fx, cpu %.2fx (limits 2x): %s\n", hide, cpu,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
