#include "platform/real_platform.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace gp;

class InstanceTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;

private slots:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void secondStartSeesTheFirst() {
        auto first = std::make_unique<RealPlatform>();
        QVERIFY(!first->previousInstance());
        RealPlatform second;
        QVERIFY(second.previousInstance());
        first.reset(); // the first instance ends
        RealPlatform third;
        QVERIFY(!third.previousInstance());
    }

    // An instance that was killed leaves its lock behind; the next start is not blocked by it.
    void crashedInstanceDoesNotBlock() {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            auto* p = new RealPlatform; // never destroyed: the process dies holding the lock
            if (p->previousInstance())
                ::_exit(3);
            ::raise(SIGKILL);
            ::_exit(4);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(!QDir(m_runtime.path()).entryList(QDir::Files).isEmpty());
        RealPlatform next;
        QVERIFY(!next.previousInstance());
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "test_instance.moc"
