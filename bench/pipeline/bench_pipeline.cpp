// Load-and-shrink through the program's own pipeline (the settings dialog's preview load), next
// to what it builds on, measured in the same run: reading the file into memory, Qt's BMP decode
// alone and our own load alone. Each case runs in a child process so that its peak memory is its own.
#include "platform/image/bmp/picture_file.h"
#include "support/app_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace gp;

namespace {

long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Result {
    double medianMs = 0;
    double peakMb = 0;      // peak resident memory above what the process held before the case
    double steadyMb = 0;    // resident memory above that once the first run has returned
    double baselineMs = 0;  // the median of a baseline run in turn with the case, when there is one
};

// Peak memory of the first run, from a fresh process; then the median time of further runs.
template <typename F> Result measure(F op, int runs) {
    const long before = statusKb("VmRSS:");
    resetPeak();
    op();
    const long peak = statusKb("VmHWM:") - before;
    const long steady = statusKb("VmRSS:") - before;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        op();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.empty() ? 0 : ms[ms.size() / 2], peak / 1024.0, steady / 1024.0};
}

// As measure(), with `baseline` run in turn with `op` so that both see the same machine.
template <typename F, typename B> Result measurePaired(F op, B baseline, int runs) {
    Result r = measure(op, 0);
    std::vector<double> ms, base;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        baseline();
        base.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        op();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(base.begin(), base.end());
    r.medianMs = ms[ms.size() / 2];
    r.baselineMs = base[base.size() / 2];
    return r;
}

// Runs `op` in a child process and reads its result back through a pipe.
template <typename F> Result inChild(F op) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Result r = op();
        ::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result r;
    if (::read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        r = {-1, -1, -1};
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return r;
}


bool g_allMet = true;

// Prints a limit and whether it is met; a missed one fails the benchmark.
void limit(const QString& what, double value, double most, const char* unit) {
    const bool met = value >= 0 && value <= most;
    g_allMet &= met;
    std::printf("  %-44s %8.2f%s  limit %.2f%s  %s\n", qPrintable(what), value, unit, most, unit,
                met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication qt(argc, argv);
    QImageReader::setAllocationLimit(2048);
    QTemporaryDir dir;
    struct Size {
        int w, h, runs;
    };
    const Size sizes[] = {{1920, 1080, 9}, {8000, 6000, 7}};
    struct Limit {
        QString what;
        double value, most;
        const char* unit;
    };
    std::vector<Limit> limits;
    std::printf("%-12s %-22s %10s %12s %12s %14s\n", "picture", "case", "median ms", "peak MiB",
                "steady MiB", "vs Qt decode");
    for (const Size& s : sizes) {
        const QString path = dir.filePath(QStringLiteral("p%1.bmp").arg(s.w));
        if (!test::writeBmp(path, test::gradient(s.w, s.h))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const QString name = QStringLiteral("%1x%2").arg(s.w).arg(s.h);
        const double decodedMb = s.w * double(s.h) * 4 / (1024.0 * 1024.0);

        const Result read = inChild([&] {
            return measure([&] {
                QFile f(path);
                f.open(QIODevice::ReadOnly);
                volatile qsizetype n = f.readAll().size();
                (void)n;
            }, s.runs);
        });
        const Result qtDecode = inChild([&] {
            return measure([&] {
                QImageReader r(path, "bmp");
                volatile bool ok = !r.read().isNull();
                (void)ok;
            }, s.runs);
        });
        const Result load = inChild([&] {
            return measure([&] {
                volatile bool ok = loadPictureFile(path).ok();
                (void)ok;
            }, s.runs);
        });
        std::printf("%-12s %-22s %10.1f %12.1f %12s %14s\n", qPrintable(name), "read file (floor)",
                    read.medianMs, read.peakMb, "", "");
        std::printf("%-12s %-22s %10.1f %12.1f %12s %14s\n", qPrintable(name), "Qt decode alone",
                    qtDecode.medianMs, qtDecode.peakMb, "", "1.00x");
        std::printf("%-12s %-22s %10.1f %12.1f %12s %13.2fx\n", qPrintable(name), "our load alone",
                    load.medianMs, load.peakMb, "", load.medianMs / qtDecode.medianMs);
        for (int divisor = 1; divisor <= 3; ++divisor) {
            const Result r = inChild([&] {
                test::AppFixture f;
                f.writeIni("[BMP]\nSCALE=" + QByteArray::number(divisor) + "\n");
                f.start();
                f.g().SET_MODE = 1;
                f.sel().Label1.setCaption(path);
                return measurePaired([&] { f.sel().temp_load(); },
                                     [&] {
                                         volatile bool ok = loadPictureFile(path).ok();
                                         (void)ok;
                                     },
                                     s.runs);
            });
            std::printf("%-12s %-22s %10.1f %12.1f %12.1f %13.2fx   (%.2fx our load in turn with "
                        "it; peak %.2fx the decoded %.0f MiB)\n",
                        qPrintable(name),
                        qPrintable(QStringLiteral("load and shrink /%1").arg(divisor)), r.medianMs,
                        r.peakMb, r.steadyMb, r.medianMs / qtDecode.medianMs,
                        r.medianMs / r.baselineMs, r.peakMb / decodedMb, decodedMb);
            const QString at = QStringLiteral("%1 /%2 ").arg(name).arg(divisor);
            // Showing costs little beside a large load; shrinking runs in bands as rows decode.
            if (s.w == 8000)
                limits.push_back({at + QStringLiteral("load and show / load alone"),
                                  r.medianMs / r.baselineMs, divisor == 1 ? 1.2 : 1.6, "x"});
            // What stays is the copy on the screen, which at /1 is the decoded picture itself;
            // the 4 MiB are for the allocator's and the threads' own.
            const double shownMb = double(s.w / divisor) * (s.h / divisor) * 4 / (1 << 20);
            limits.push_back({at + QStringLiteral("steady MiB - shown copy"), r.steadyMb - shownMb,
                              4, " MiB"});
            // During the load, at most one band of decoded rows beside the copy: 16 MiB.
            if (divisor > 1)
                limits.push_back({at + QStringLiteral("peak MiB - shown copy"), r.peakMb - shownMb,
                                  16, " MiB"});
        }
    }
    std::printf("\nLimits (in turn with our load alone for the times):\n");
    for (const Limit& l : limits)
        limit(l.what, l.value, l.most, l.unit);
    return g_allMet ? 0 : 1;
}
