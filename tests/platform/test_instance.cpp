#include "platform/instance_lock.h"
#include "platform/real_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gp;

namespace {

QStringList g_messages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_messages << text;
}

// Sets XDG_RUNTIME_DIR, or unsets it for an empty value.
void setRuntimeDir(const QString& dir) {
    if (dir.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

// Another process that runs an event loop, as the program does, once `take` has said 'y'
// (anything else: it failed), until it is released or, when `die` is set, ends by SIGKILL at
// once. Released and waited for when it goes out of scope, whatever failed meanwhile.
class Other {
  public:
    template <typename Take> Other(bool die, Take take) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            const char done = take();
            if (::write(ready[1], &done, 1) != 1 || done != 'y')
                ::_exit(3);
            if (die)
                ::raise(SIGKILL);
            QSocketNotifier released(hold[0], QSocketNotifier::Read);
            QEventLoop loop;
            QObject::connect(&released, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
            loop.exec();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_release = hold[1];
        char done = 0;
        m_running = m_pid > 0 && ::read(ready[0], &done, 1) == 1 && done == 'y';
        ::close(ready[0]);
    }
    ~Other() { end(); }
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;

    bool running() const { return m_running; }
    // Releases it and waits for its end: true for an end of its own with status 0.
    bool end() {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0 && ::waitpid(m_pid, &m_status, 0) == m_pid)
            m_pid = -1;
        return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }
    bool killed() {
        end();
        return WIFSIGNALED(m_status);
    }

  private:
    pid_t m_pid = -1;
    int m_release = -1;
    int m_status = 0;
    bool m_running = false;
};

// Another instance of the program on `settings`, with its own XDG_RUNTIME_DIR.
auto instanceOn(const QString& settings, const QString& runtimeDir) {
    return [settings, runtimeDir] {
        setRuntimeDir(runtimeDir);
        auto* p = new RealPlatform; // never destroyed: only the end of the process frees it
        return p->previousInstance(settings) ? 'n' : 'y';
    };
}

// A socket bound to `name` in the abstract namespace, listening when asked; -1 on failure.
int squat(const QByteArray& name, bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        (listening && ::listen(fd, 0) != 0)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtimeA, m_runtimeB, m_config;
    QString m_settings;

  private slots:
    void initTestCase() {
        QVERIFY(m_runtimeA.isValid() && m_runtimeB.isValid() && m_config.isValid());
        for (const QTemporaryDir* d : {&m_runtimeA, &m_runtimeB})
            QFile::setPermissions(d->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_settings = m_config.filePath(QStringLiteral("GLIMMER.INI"));
    }

    // A second start sees the first whatever either's XDG_RUNTIME_DIR, and is free again as
    // soon as the first has ended.
    void secondStartSeesTheFirst_data() {
        QTest::addColumn<bool>("firstSet");
        QTest::addColumn<bool>("secondSet");
        QTest::addColumn<bool>("same");
        QTest::newRow("same folder") << true << true << true;
        QTest::newRow("different folders") << true << true << false;
        QTest::newRow("second without") << true << false << false;
        QTest::newRow("first without") << false << true << false;
    }
    void secondStartSeesTheFirst() {
        QFETCH(bool, firstSet);
        QFETCH(bool, secondSet);
        QFETCH(bool, same);
        Other first(false, instanceOn(m_settings, firstSet ? m_runtimeA.path() : QString()));
        QVERIFY(first.running());
        setRuntimeDir(!secondSet ? QString() : same ? m_runtimeA.path() : m_runtimeB.path());
        QVERIFY(RealPlatform().previousInstance(m_settings));
        QVERIFY(first.end());
        RealPlatform third;
        QVERIFY(!third.previousInstance(m_settings));
        // Within one process too: the instance is held until its holder goes.
        QVERIFY(RealPlatform().previousInstance(m_settings));
    }

    // The first instance answers every start, however many come: none is taken for a name
    // that tells nothing because the first has too many waiting.
    void everyStartSeesTheFirst() {
        Other first(false, instanceOn(m_settings, m_runtimeA.path()));
        QVERIFY(first.running());
        for (int start = 0; start < 60; ++start)
            QVERIFY2(RealPlatform().previousInstance(m_settings),
                     qPrintable(QString::number(start)));
        QVERIFY(first.end());
    }

    // A killed instance frees the instance by its end alone, and none leaves a file behind.
    void killedInstanceDoesNotBlock() {
        Other killed(true, instanceOn(m_settings, m_runtimeA.path()));
        QVERIFY(killed.running());
        QVERIFY(killed.killed());
        setRuntimeDir(m_runtimeA.path());
        RealPlatform next;
        QVERIFY(!next.previousInstance(m_settings));
        QVERIFY(QDir(m_runtimeA.path())
                    .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // A name that another process took stops no start: bound without listening, as anyone may,
    // or listened to by another user. The start passes it over, and is then the instance that
    // a later start sees.
    void aNameTakenByAnotherStopsNoStart_data() {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("bound, nobody listening") << false;
        QTest::newRow("another user listening") << true;
    }
    void aNameTakenByAnotherStopsNoStart() {
        QFETCH(bool, otherUser);
        if (otherUser && ::geteuid() != 0)
            QSKIP("a process of another user needs root");
        const QByteArray first = InstanceLock::name(::geteuid(), m_settings, 0);
        Other squatter(false, [&] {
            if (otherUser &&
                (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
                return 'n';
            return squat(first, otherUser) >= 0 ? 'y' : 'n';
        });
        QVERIFY(squatter.running());
        RealPlatform running;
        QVERIFY(!running.previousInstance(m_settings));
        QVERIFY(RealPlatform().previousInstance(m_settings));
    }

    // The instance is the user's and the settings file's: any path to the same file is the
    // same one, also before the file exists; another file or another user is another.
    void keyedOnUserAndSettingsFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("GLIMMER.INI"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("sub/up"))));
        const QByteArray name = InstanceLock::name(1000, file, 0);
        const QStringList same{QStringLiteral("sub/../GLIMMER.INI"),
                               QStringLiteral("sub/up/GLIMMER.INI")};
        for (const QString& other : same)
            QCOMPARE(InstanceLock::name(1000, dir.filePath(other), 0), name);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QFile::link(file, dir.filePath(QStringLiteral("sub/GLIMMER.INI"))));
        for (const QString& other :
             same + QStringList{QStringLiteral("GLIMMER.INI"), QStringLiteral("sub/GLIMMER.INI")})
            QCOMPARE(InstanceLock::name(1000, dir.filePath(other), 0), name);
        QVERIFY(InstanceLock::name(1001, file, 0) != name);
        QVERIFY(InstanceLock::name(1000, file, 1) != name);
        QVERIFY(InstanceLock::name(1000, dir.filePath(QStringLiteral("OTHER.INI")), 0) != name);
    }

    // Without XDG_RUNTIME_DIR the instance test says nothing on the terminal.
    void noWarningWithoutRuntimeDir() {
        setRuntimeDir(QString());
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        {
            RealPlatform p;
            const bool taken = p.previousInstance(m_settings);
            qInstallMessageHandler(previous);
            QVERIFY(!taken);
        }
        QCOMPARE(g_messages, QStringList());
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "test_instance.moc"
