// Work that would take a thread of its own is done all the same when the system has none to
// give: each case runs in a forked child whose address space leaves no room for a thread's
// stack, and the child must end normally with the work done.
#include "platform/held_reading.h"
#include "platform/image/bands.h"
#include "support/limited_child.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace gp;

namespace {

// Runs `work` in a child that has no room left for a thread; the child's exit status, or -1
// when a signal (an abort) ended it.
int inChildWithoutRoomForAThread(const std::function<bool()>& work) {
    // A thread's stack takes MiBs; a quarter of one is left.
    return test::inLimitedChild(256u << 10, [&] {
        // Stacks that the parent's threads left to this child are reused without new room:
        // they are taken by threads held until the work is done.
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::vector<std::thread> holders;
        try {
            while (holders.size() < 64)
                holders.emplace_back([released] { released.wait(); });
        } catch (const std::exception&) {
        }
        if (holders.size() == 64)
            ::_exit(4); // the limit left room for threads after all: nothing is shown
        const bool done = work();
        release.set_value();
        for (std::thread& t : holders)
            t.join();
        return done;
    });
}

} // namespace

class ThreadLimitsTest : public QObject {
    Q_OBJECT
  private slots:
    void workWithoutAThread_data() {
        QTest::addColumn<QString>("work");
        QTest::newRow("a folder list read in the background") << QStringLiteral("reading");
        QTest::newRow("a picture shrunk in bands") << QStringLiteral("bands");
    }
    void workWithoutAThread() {
        QFETCH(QString, work);
        const auto job = [&] {
            if (work == u"reading") {
                HeldReading reading;
                reading.hold();
                reading.set([] { return QStringList{QStringLiteral("a.bmp")}; });
                QObject context;
                reading.readInBackground(&context, [] {});
                const std::optional<QStringList> names = reading.settle();
                return names && *names == QStringList{QStringLiteral("a.bmp")};
            }
            std::atomic<int> done{0};
            runBands(4, [&](int) { ++done; });
            return done == 4;
        };
        QCOMPARE(inChildWithoutRoomForAThread(job), 0);
    }
};

QTEST_GUILESS_MAIN(ThreadLimitsTest)
#include "test_thread_limits.moc"
