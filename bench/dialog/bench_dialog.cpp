// Opening a folder of many BMP files in the settings dialog: the time until the file list is
// filled, and until it is painted, next to `ls` of the same folder in the same run. Also the
// longest stretch in which the dialog's event loop does not answer.
#include "support/app_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

using namespace gp;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A folder of n pictures, a tenth of them with the suffix in capitals, and a few other files.
QString makeFolder(const QString& root, int n) {
    const QString dir = root + QStringLiteral("/f%1").arg(n);
    QDir().mkpath(dir);
    const QByteArray bytes = test::bmp24(test::gradient(2, 2));
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("/pic%1.%2")
                                 .arg(i * 7919 % n, 6, 10, QChar(u'0'))
                                 .arg(i % 10 ? QStringLiteral("bmp") : QStringLiteral("BMP"));
        QFile f(dir + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    for (int i = 0; i < 20; ++i) {
        QFile f(dir + QStringLiteral("/note%1.txt").arg(i));
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
    }
    return dir;
}

double lsMs(const QString& dir) {
    QElapsedTimer t;
    t.start();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-1"), QStringLiteral("--color=never"), dir});
    ls.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

struct PaintWatch : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

struct DialogTimes {
    double fillMs, paintMs, longestStallMs;
    int entries;
};

// The user opens the folder in the folder list, from its parent.
DialogTimes openInDialog(bmp_sel& s, const QString& dir) {
    s.Dir1.setPath(QFileInfo(dir).path());
    QCoreApplication::processEvents();
    PaintWatch watch;
    s.File1.viewport()->installEventFilter(&watch);
    // A timer that the event loop serves every millisecond shows how long it could not answer.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start(1);
    QCoreApplication::processEvents();
    const int expected = QDir(dir).entryList({QStringLiteral("*.bmp")}, QDir::Files).size();
    QElapsedTimer t;
    last = clock.nsecsElapsed();
    t.start();
    s.Dir1.setPath(dir);
    const double fill = t.nsecsElapsed() / 1e6;
    // Filled in steps: the list is complete once it holds every entry.
    while (!watch.painted || s.File1.count() < expected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double paint = t.nsecsElapsed() / 1e6;
    longest = std::max(longest, clock.nsecsElapsed() - last);
    s.File1.viewport()->removeEventFilter(&watch);
    return {fill, paint, longest / 1e6, s.File1.listCount()};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    test::AppFixture f;
    f.start();
    bmp_sel& s = f.sel();
    s.openForEditing();
    std::printf("%-8s %10s %10s %10s %10s %8s %12s\n", "files", "ls ms", "filled ms", "painted ms",
                "x ls", "entries", "stall ms");
    constexpr double kMostTimesLs = 2.0;
    std::vector<std::pair<int, double>> ratios;
    for (int n : {10000, 100000}) {
        const QString dir = makeFolder(root.path(), n);
        lsMs(dir); // warm the folder's cache for both
        std::vector<double> ls, fill, paint, stall;
        int entries = 0;
        for (int run = 0; run < 5; ++run) {
            ls.push_back(lsMs(dir));
            const DialogTimes d = openInDialog(s, dir);
            fill.push_back(d.fillMs);
            paint.push_back(d.paintMs);
            stall.push_back(d.longestStallMs);
            entries = d.entries;
        }
        const double l = median(ls), p = median(paint);
        std::printf("%-8d %10.1f %10.1f %10.1f %10.2f %8d %12.1f\n", n, l, median(fill), p,
                    p / l, entries, median(stall));
        ratios.push_back({n, p / l});
    }
    // The list reads the folder as ls does and sorts it on case-folded names besides.
    bool met = true;
    for (const auto& [n, ratio] : ratios) {
        const bool ok = ratio <= kMostTimesLs;
        met &= ok;
        std::printf("limit: %d files, painted / ls %.2fx, at most %.1fx: %s\n", n, ratio,
                    kMostTimesLs, ok ? "met" : "MISSED");
    }
    return met ? 0 : 1;
}
