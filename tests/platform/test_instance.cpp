#include "platform/real_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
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

// Another process that holds the instance until `release` is closed, or ends by SIGKILL
// holding it when `die` is set. Returns its id once it holds it, -1 when it could not.
pid_t otherInstance(const QString& runtimeDir, int& release, bool die) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        setRuntimeDir(runtimeDir);
        auto* p = new RealPlatform; // never destroyed: only the end of the process frees it
        const char taken = p->previousInstance() ? 'n' : 'y';
        if (::write(ready[1], &taken, 1) != 1 || taken != 'y')
            ::_exit(3);
        if (die)
            ::raise(SIGKILL);
        char c;
        while (::read(hold[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char taken = 0;
    const bool ok = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
    ::close(ready[0]);
    release = hold[1];
    return ok ? child : -1;
}

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtimeA, m_runtimeB;

  private slots:
    void initTestCase() {
        QVERIFY(m_runtimeA.isValid() && m_runtimeB.isValid());
        for (const QTemporaryDir* d : {&m_runtimeA, &m_runtimeB})
            QFile::setPermissions(d->path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        int release = -1;
        const pid_t first = otherInstance(firstSet ? m_runtimeA.path() : QString(), release, false);
        QVERIFY(first > 0);
        setRuntimeDir(!secondSet ? QString() : same ? m_runtimeA.path() : m_runtimeB.path());
        QVERIFY(RealPlatform().previousInstance());
        ::close(release);
        int status = 0;
        QCOMPARE(::waitpid(first, &status, 0), first);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        RealPlatform third;
        QVERIFY(!third.previousInstance());
        // Within one process too: the instance is held until its holder goes.
        QVERIFY(RealPlatform().previousInstance());
    }

    // A killed instance frees the instance by its end alone, and none leaves a file behind.
    void killedInstanceDoesNotBlock() {
        int release = -1;
        const pid_t child = otherInstance(m_runtimeA.path(), release, true);
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ::close(release);
        QVERIFY(WIFSIGNALED(status));
        setRuntimeDir(m_runtimeA.path());
        RealPlatform next;
        QVERIFY(!next.previousInstance());
        QVERIFY(QDir(m_runtimeA.path())
                    .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // The instance is the user's and the executable's: any path to the same file is the same
    // one; another file or another user is another.
    void keyedOnUserAndExecutable() {
        QTemporaryDir dir;
        const QString exe = dir.filePath(QStringLiteral("glimmerpad2"));
        QFile f(exe);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(QFile::link(exe, dir.filePath(QStringLiteral("link"))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        const QByteArray name = RealPlatform::instanceName(1000, exe);
        QCOMPARE(RealPlatform::instanceName(1000, dir.filePath(QStringLiteral("link"))), name);
        QCOMPARE(
            RealPlatform::instanceName(1000, dir.filePath(QStringLiteral("sub/../glimmerpad2"))),
            name);
        QVERIFY(RealPlatform::instanceName(1001, exe) != name);
        QVERIFY(RealPlatform::instanceName(1000, dir.filePath(QStringLiteral("other"))) != name);
    }

    // Without XDG_RUNTIME_DIR the instance test says nothing on the terminal.
    void noWarningWithoutRuntimeDir() {
        setRuntimeDir(QString());
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        {
            RealPlatform p;
            const bool taken = p.previousInstance();
            qInstallMessageHandler(previous);
            QVERIFY(!taken);
        }
        QCOMPARE(g_messages, QStringList());
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "test_instance.moc"
