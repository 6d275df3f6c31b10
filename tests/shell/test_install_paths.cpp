// The command line, the autostart entry and where the settings file lives.
#include "shell/command_line.h"
#include "shell/settings_location.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace gp;
using Action = CommandLine::Action;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class InstallPaths : public QObject {
    Q_OBJECT
  private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("on");
        QTest::newRow("none") << QStringList{} << int(Action::Run) << false;
        QTest::newRow("help") << QStringList{"--help"} << int(Action::Help) << false;
        QTest::newRow("help after a Qt option")
            << QStringList{"-platform", "xcb", "--help"} << int(Action::Help) << false;
        QTest::newRow("version") << QStringList{"--version"} << int(Action::Version) << false;
        QTest::newRow("autostart on")
            << QStringList{"--autostart", "on"} << int(Action::Autostart) << true;
        QTest::newRow("autostart=off")
            << QStringList{"--autostart=off"} << int(Action::Autostart) << false;
        QTest::newRow("autostart without value")
            << QStringList{"--autostart"} << int(Action::Usage) << false;
        QTest::newRow("autostart maybe")
            << QStringList{"--autostart", "maybe"} << int(Action::Usage) << false;
        QTest::newRow("unknown") << QStringList{"--bogus"} << int(Action::Usage) << false;
        QTest::newRow("a file name") << QStringList{"a.bmp"} << int(Action::Usage) << false;
        // The session manager restarts a program with Qt's -session option.
        QTest::newRow("session restart")
            << QStringList{"-session", "10abc"} << int(Action::Run) << false;
        QTest::newRow("session without id")
            << QStringList{"-session"} << int(Action::Usage) << false;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(bool, on);
        const CommandLine c = parseCommandLine(args);
        QCOMPARE(int(c.action), action);
        QCOMPARE(c.autostartOn, on);
        QCOMPARE(c.error.isEmpty(), action != int(Action::Usage));
    }

    void execArgument_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/glimmerpad2"
                               << "/usr/bin/glimmerpad2";
        QTest::newRow("blank") << "/home/a b/gp"
                               << "\"/home/a b/gp\"";
        QTest::newRow("dollar and quote") << "/x/$a\"b"
                                          << "\"/x/\\\\$a\\\\\"b\"";
        QTest::newRow("backslash") << "/x/a\\b"
                                   << "\"/x/a\\\\\\\\b\"";
        QTest::newRow("percent") << "/x/100%"
                                 << "/x/100%%";
    }
    void execArgument() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(desktopExecArgument(path), exec);
    }

    void autostartOnThenOff() {
        QTemporaryDir config;
        const QString entry = config.path() + "/autostart/glimmerpad2.desktop";
        QCOMPARE(setAutostart(true, config.path(), "/opt/my programs/glimmerpad2"), QString());
        const QByteArray text = readAll(entry);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=\"/opt/my programs/glimmerpad2\"\n"));
        // On again replaces the entry whole.
        QCOMPARE(setAutostart(true, config.path(), "/usr/bin/glimmerpad2"), QString());
        QVERIFY(readAll(entry).contains("\nExec=/usr/bin/glimmerpad2\n"));
        QCOMPARE(setAutostart(false, config.path(), "/usr/bin/glimmerpad2"), QString());
        QVERIFY(!QFile::exists(entry));
        // Off when it is already off is no fault.
        QCOMPARE(setAutostart(false, config.path(), "/usr/bin/glimmerpad2"), QString());
    }

    void autostartFailureIsReported() {
        QTemporaryDir config;
        // A file where the folder should be.
        writeFile(config.path() + "/autostart", "x");
        QVERIFY(!setAutostart(true, config.path(), "/usr/bin/glimmerpad2").isEmpty());
    }

    void configHomeFollowsXdg() {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/somewhere/cfg");
        QCOMPARE(configHome(), QString("/somewhere/cfg"));
        // A relative value is not a base directory and is ignored.
        qputenv("XDG_CONFIG_HOME", "cfg");
        QCOMPARE(configHome(), QDir::homePath() + "/.config");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(configHome(), QDir::homePath() + "/.config");
        if (!saved.isNull())
            qputenv("XDG_CONFIG_HOME", saved);
    }

    void settingsLocation_data() {
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("fileBeside");
        QTest::addColumn<bool>("fileWritable");
        QTest::addColumn<bool>("userFile");
        QTest::addColumn<bool>("expectBeside");
        QTest::addColumn<QByteArray>("expectUserContent");
        QTest::newRow("writable folder") << true << false << false << false << true << QByteArray();
        QTest::newRow("writable folder, file there")
            << true << true << false << true << true << QByteArray("user");
        // The file is replaced by a new one beside it, which a read-only folder forbids.
        QTest::newRow("read-only folder, writable file")
            << false << true << true << false << false << QByteArray("installed");
        QTest::newRow("read-only, nothing there")
            << false << false << false << false << false << QByteArray();
        QTest::newRow("read-only, seeded from beside")
            << false << true << false << false << false << QByteArray("installed");
        QTest::newRow("read-only, the user's own file kept")
            << false << true << false << true << false << QByteArray("user");
    }
    void settingsLocation() {
        QFETCH(bool, folderWritable);
        QFETCH(bool, fileBeside);
        QFETCH(bool, fileWritable);
        QFETCH(bool, userFile);
        QFETCH(bool, expectBeside);
        QFETCH(QByteArray, expectUserContent);
        QTemporaryDir exe, config;
        const QString beside = exe.path() + "/GLIMMER.INI";
        const QString own = config.path() + "/glimmerpad2/GLIMMER.INI";
        if (fileBeside) {
            writeFile(beside, "installed");
            QFile::setPermissions(beside, QFileDevice::ReadOwner | QFileDevice::ReadOther);
        }
        if (userFile) {
            QDir().mkpath(config.path() + "/glimmerpad2");
            writeFile(own, "user");
        }
        const auto writable = [&](const QString& p) {
            return p == exe.path() ? folderWritable : p == beside ? fileWritable : true;
        };
        const QString got = settingsFileLocation(exe.path(), config.path(), writable);
        QCOMPARE(got, expectBeside ? beside : own);
        if (!expectBeside) {
            // The program writes there at its end: the folder is ready and the seed writable.
            QVERIFY(QFileInfo(config.path() + "/glimmerpad2").isDir());
            QCOMPARE(readAll(own), expectUserContent);
            if (QFile::exists(own))
                QVERIFY(QFile::permissions(own) & QFileDevice::WriteOwner);
        } else if (!userFile) {
            QVERIFY(!QFile::exists(config.path() + "/glimmerpad2"));
        }
        // The file beside the executable is never changed.
        if (fileBeside)
            QCOMPARE(readAll(beside), QByteArray("installed"));
    }

    void settingsLocationThroughALinkAndSystemFolders() {
        // A read-only program folder whose GLIMMER.INI names a file in a writable folder: the
        // file named is where the settings are replaced, so the link is used.
        QTemporaryDir exe, elsewhere, config;
        const QString beside = exe.path() + "/GLIMMER.INI";
        writeFile(elsewhere.path() + "/mine.ini", "linked");
        QVERIFY(QFile::link(elsewhere.path() + "/mine.ini", beside));
        const auto writable = [&](const QString& p) { return p != exe.path(); };
        QCOMPARE(settingsFileLocation(exe.path(), config.path(), writable), beside);
        // Root may write the system's program folders, but the settings never go there.
        const auto everything = [](const QString&) { return true; };
        QCOMPARE(settingsFileLocation("/usr/bin", config.path(), everything),
                 config.path() + "/glimmerpad2/GLIMMER.INI");
        QCOMPARE(settingsFileLocation("/usr/lib/glimmerpad2", config.path(), everything),
                 config.path() + "/glimmerpad2/GLIMMER.INI");
        // A build under /usr/src is a developer's, like any other.
        QCOMPARE(settingsFileLocation("/usr/src/glimmerpad2/build/src", config.path(), everything),
                 QString("/usr/src/glimmerpad2/build/src/GLIMMER.INI"));
        // A link that names nothing is no file: the user's own is used.
        QVERIFY(QFile::remove(elsewhere.path() + "/mine.ini"));
        QCOMPARE(settingsFileLocation(exe.path(), config.path(), writable),
                 config.path() + "/glimmerpad2/GLIMMER.INI");
    }
};

QTEST_GUILESS_MAIN(InstallPaths)
#include "test_install_paths.moc"
