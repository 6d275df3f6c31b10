// The command line, the autostart entry and where the settings file lives.
#include "platform/user_folders.h"
#include "shell/command_line.h"
#include "shell/settings_location.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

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
        // Escaped, so that the rest of the path cannot start a key of its own.
        QTest::newRow("line break") << "/x/a\nIcon=b/gp"
                                    << "\"/x/a\\nIcon=b/gp\"";
        QTest::newRow("tab") << "/x/a\tb"
                             << "\"/x/a\\tb\"";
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

    // The entry names the program in TryExec too, so that a login after the program was
    // removed passes over the entry; a path of several lines stays on its line.
    void autostartEntryKeys_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QByteArray>("tryExec");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << "/usr/bin/glimmerpad2" << QByteArray("/usr/bin/glimmerpad2")
                               << QByteArray("/usr/bin/glimmerpad2");
        QTest::newRow("backslash") << "/x/a\\b/gp" << QByteArray("/x/a\\\\b/gp")
                                   << QByteArray("\"/x/a\\\\\\\\b/gp\"");
        QTest::newRow("line break") << "/tmp/x\nHidden=true\n[Other]/gp"
                                    << QByteArray("/tmp/x\\nHidden=true\\n[Other]/gp")
                                    << QByteArray("\"/tmp/x\\nHidden=true\\n[Other]/gp\"");
    }
    void autostartEntryKeys() {
        QFETCH(QString, exe);
        QFETCH(QByteArray, tryExec);
        QFETCH(QByteArray, exec);
        QTemporaryDir config;
        QCOMPARE(setAutostart(true, config.path(), exe), QString());
        const QList<QByteArray> lines = readAll(config.path() + "/autostart/glimmerpad2.desktop")
                                            .split('\n');
        QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
        QVERIFY(lines.contains("TryExec=" + tryExec));
        QVERIFY(lines.contains("Exec=" + exec));
        QStringList keys;
        for (const QByteArray& line : lines.mid(1))
            if (!line.isEmpty())
                keys << QString::fromUtf8(line.left(line.indexOf('=')));
        QCOMPARE(keys, QStringList({"Type", "Name", "Comment", "TryExec", "Exec", "Icon",
                                    "Terminal", "X-GNOME-Autostart-enabled"}));
    }

    // A path that no desktop entry can hold, or none at all, is refused and nothing written.
    void autostartRefusesUnnamablePaths_data() {
        QTest::addColumn<QString>("exe");
        QTest::newRow("escape character") << "/tmp/a\x1b[2Jb/gp";
        QTest::newRow("delete character") << "/tmp/a\x7f/gp";
        QTest::newRow("not UTF-8, so unknown") << QString();
    }
    void autostartRefusesUnnamablePaths() {
        QFETCH(QString, exe);
        QTemporaryDir config;
        QVERIFY(!setAutostart(true, config.path(), exe).isEmpty());
        QVERIFY(!QFileInfo::exists(config.path() + "/autostart"));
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
        QCOMPARE(userConfigHome(), QString("/somewhere/cfg"));
        // A relative value is not a base directory and is ignored.
        qputenv("XDG_CONFIG_HOME", "cfg");
        QCOMPARE(userConfigHome(), QDir::homePath() + "/.config");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(userConfigHome(), QDir::homePath() + "/.config");
        if (!saved.isNull())
            qputenv("XDG_CONFIG_HOME", saved);
    }

    // Where the settings live, and what becomes of a file already beside the program: `bin`
    // is the folder of an installed program, `tools` an unpacked one.
    void settingsLocation_data() {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<bool>("fileBeside");
        QTest::addColumn<bool>("userFile");
        QTest::addColumn<bool>("expectBeside");
        QTest::addColumn<QByteArray>("expectUserContent");
        QTest::addColumn<bool>("expectBesideKept");
        QTest::newRow("writable folder")
            << "tools" << true << false << false << true << QByteArray() << true;
        QTest::newRow("writable folder, file there")
            << "tools" << true << true << true << true << QByteArray("user") << true;
        // The file is replaced by a new one beside it, which a read-only folder forbids.
        QTest::newRow("read-only, nothing there")
            << "tools" << false << false << false << false << QByteArray() << true;
        QTest::newRow("read-only, seeded from beside")
            << "tools" << false << true << false << false << QByteArray("installed") << true;
        QTest::newRow("read-only, the user's own file kept")
            << "tools" << false << true << true << false << QByteArray("user") << true;
        QTest::newRow("installed, nothing there")
            << "bin" << true << false << false << false << QByteArray() << true;
        // The user's file beside a program installed for the user goes along, once.
        QTest::newRow("installed, the file beside taken over")
            << "bin" << true << true << false << false << QByteArray("installed") << false;
        QTest::newRow("installed, the user's own file kept")
            << "bin" << true << true << true << false << QByteArray("user") << true;
        QTest::newRow("installed read-only, seeded from beside")
            << "bin" << false << true << false << false << QByteArray("installed") << true;
    }
    void settingsLocation() {
        QFETCH(QString, folderName);
        QFETCH(bool, folderWritable);
        QFETCH(bool, fileBeside);
        QFETCH(bool, userFile);
        QFETCH(bool, expectBeside);
        QFETCH(QByteArray, expectUserContent);
        QFETCH(bool, expectBesideKept);
        QTemporaryDir prefix, config;
        const QString exe = prefix.path() + "/" + folderName;
        QVERIFY(QDir().mkdir(exe));
        const QString beside = exe + "/GLIMMER.INI";
        const QString own = config.path() + "/glimmerpad2/GLIMMER.INI";
        if (fileBeside)
            writeFile(beside, "installed");
        if (userFile) {
            QDir().mkpath(config.path() + "/glimmerpad2");
            writeFile(own, "user");
        }
        const auto writable = [&](const QString& p) { return p == exe ? folderWritable : true; };
        const SettingsLocation where = locateSettings(exe, config.path(), ::geteuid(), writable);
        QCOMPARE(where.file, expectBeside ? beside : own);
        prepareSettingsFile(where);
        if (!expectBeside) {
            // The program writes there at its end: the folder is ready, private, and the seed
            // writable.
            const QFileInfo folder(config.path() + "/glimmerpad2");
            QVERIFY(folder.isDir());
            if (!userFile)
                QCOMPARE(int(folder.permissions() & 0x0077), 0);
            QCOMPARE(readAll(own), expectUserContent);
            if (QFile::exists(own))
                QVERIFY(QFile::permissions(own) & QFileDevice::WriteOwner);
        } else if (!userFile) {
            QVERIFY(!QFile::exists(config.path() + "/glimmerpad2"));
        }
        QCOMPARE(QFile::exists(beside), fileBeside && expectBesideKept);
        if (QFile::exists(beside))
            QCOMPARE(readAll(beside), QByteArray("installed"));
        // Once taken over, the next start finds the user's file and nothing to take.
        QCOMPARE(locateSettings(exe, config.path(), ::geteuid(), writable).file, where.file);
    }

    void settingsLocationThroughALinkAndSystemFolders() {
        // A read-only program folder whose GLIMMER.INI names a file in a writable folder: the
        // file named is where the settings are replaced, so the link is used.
        QTemporaryDir exe, elsewhere, config;
        const QString beside = exe.path() + "/GLIMMER.INI";
        writeFile(elsewhere.path() + "/mine.ini", "linked");
        QVERIFY(QFile::link(elsewhere.path() + "/mine.ini", beside));
        const auto writable = [&](const QString& p) { return p != exe.path(); };
        const uid_t me = ::geteuid();
        QCOMPARE(locateSettings(exe.path(), config.path(), me, writable).file, beside);
        // Root may write the system's program folders, but the settings never go there.
        const auto everything = [](const QString&) { return true; };
        const QString own = config.path() + "/glimmerpad2/GLIMMER.INI";
        QCOMPARE(locateSettings("/usr/bin", config.path(), me, everything).file, own);
        QCOMPARE(locateSettings("/usr/lib/glimmerpad2", config.path(), me, everything).file, own);
        // A build under /usr/src is a developer's, like any other.
        QTemporaryDir src;
        QVERIFY(QDir(src.path()).mkpath("build/src"));
        QCOMPARE(locateSettings(src.path() + "/build/src", config.path(), me, everything).file,
                 src.path() + "/build/src/GLIMMER.INI");
        // The user's own link to a file not written yet is followed as the file would be.
        QVERIFY(QFile::remove(elsewhere.path() + "/mine.ini"));
        QCOMPARE(locateSettings(exe.path(), config.path(), me, writable).file, beside);
    }

    // What another user could plant or replace on the way to a file makes it unsafe: folders
    // others may write (sticky ones only on the way, never the file's own), links. Which group
    // the tester's folders have is the tester's: groups are tried below, as root.
    void safeTarget_data() {
        QTest::addColumn<QStringList>("layout"); // "d MODE path", "f path", "l target path"
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // empty: unsafe
        QTest::newRow("file in the user's folder")
            << QStringList{"d 755 tools", "f tools/GLIMMER.INI"} << "tools/GLIMMER.INI"
            << "tools/GLIMMER.INI";
        QTest::newRow("no file yet") << QStringList{"d 755 tools"} << "tools/GLIMMER.INI"
                                     << "tools/GLIMMER.INI";
        QTest::newRow("folder open to all")
            << QStringList{"d 777 share", "f share/GLIMMER.INI"} << "share/GLIMMER.INI" << "";
        QTest::newRow("sticky folder open to all")
            << QStringList{"d 1777 share", "f share/GLIMMER.INI"} << "share/GLIMMER.INI" << "";
        QTest::newRow("sticky folder, no file yet")
            << QStringList{"d 1777 share"} << "share/GLIMMER.INI" << "";
        QTest::newRow("open folder on the way")
            << QStringList{"d 777 share", "d 755 share/tools", "f share/tools/GLIMMER.INI"}
            << "share/tools/GLIMMER.INI" << "";
        QTest::newRow("sticky folder on the way")
            << QStringList{"d 1777 share", "d 755 share/tools", "f share/tools/GLIMMER.INI"}
            << "share/tools/GLIMMER.INI"
            << "share/tools/GLIMMER.INI";
        QTest::newRow("chain of relative links")
            << QStringList{"d 755 a", "d 755 a/b", "f a/b/real.ini", "l b/real.ini a/middle",
                           "d 755 tools", "l ../a/middle tools/GLIMMER.INI"}
            << "tools/GLIMMER.INI"
            << "a/b/real.ini";
        QTest::newRow("link into an open folder")
            << QStringList{"d 777 share", "f share/real.ini", "d 755 tools",
                           "l ../share/real.ini tools/GLIMMER.INI"}
            << "tools/GLIMMER.INI" << "";
        QTest::newRow("the user's link in a sticky folder")
            << QStringList{"d 755 mine", "f mine/real.ini", "d 1777 share",
                           "l ../mine/real.ini share/GLIMMER.INI"}
            << "share/GLIMMER.INI"
            << "mine/real.ini";
        QTest::newRow("loop") << QStringList{"d 755 tools", "l b tools/a", "l a tools/b"}
                              << "tools/a" << "";
        QTest::newRow("a folder where the file should be")
            << QStringList{"d 755 tools", "d 755 tools/GLIMMER.INI"} << "tools/GLIMMER.INI" << "";
        QTest::newRow("a file where a folder should be")
            << QStringList{"f tools"} << "tools/GLIMMER.INI" << "";
    }
    void safeTarget() {
        QFETCH(QStringList, layout);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QTemporaryDir base;
        for (const QString& entry : layout) {
            const QStringList f = entry.split(u' ');
            const QString at = base.filePath(f.back());
            if (f[0] == u"d") {
                QVERIFY(QDir().mkdir(at));
                QCOMPARE(::chmod(QFile::encodeName(at).constData(), f[1].toUInt(nullptr, 8)), 0);
            } else if (f[0] == u"f") {
                writeFile(at, "x");
            } else {
                QCOMPARE(::symlink(QFile::encodeName(f[1]).constData(),
                                   QFile::encodeName(at).constData()),
                         0);
            }
        }
        const QString got = gp::safeTarget(base.filePath(path), ::geteuid());
        QCOMPARE(got, expected.isEmpty() ? QString() : base.filePath(expected));
    }

    // Folders and links of another user are unsafe however closed they are; root's are safe.
    void safeTargetOfAnotherUser() {
        QTemporaryDir base;
        QVERIFY(QDir(base.path()).mkpath("tools"));
        writeFile(base.filePath("mine.ini"), "x");
        const QString link = base.filePath("tools/GLIMMER.INI");
        QVERIFY(QFile::link(base.filePath("mine.ini"), link));
        const uid_t me = ::geteuid();
        QCOMPARE(gp::safeTarget(link, me), base.filePath("mine.ini"));
        if (me != 0) {
            // Everything here is someone else's to the user next to us.
            QCOMPARE(gp::safeTarget(link, me + 1), QString());
            QSKIP("handing a link to another user needs root");
        }
        // A folder its group may write: root's group has nobody else in it, a group of other
        // users is theirs too.
        QVERIFY(QDir(base.path()).mkdir("group"));
        const QString grouped = base.filePath("group/GLIMMER.INI");
        writeFile(grouped, "x");
        const QByteArray folder = QFile::encodeName(base.filePath("group"));
        QCOMPARE(::chmod(folder.constData(), 0775), 0);
        QCOMPARE(gp::safeTarget(grouped, 0), grouped);
        QCOMPARE(::chown(folder.constData(), 0, 4242), 0);
        QCOMPARE(gp::safeTarget(grouped, 0), QString());

        QCOMPARE(::lchown(QFile::encodeName(link).constData(), 4242, 4242), 0);
        QCOMPARE(gp::safeTarget(link, me), QString());
        // That user's own link in root's folders is safe for that user, not in a third one's.
        QCOMPARE(gp::safeTarget(link, 4242), base.filePath("mine.ini"));
        QCOMPARE(::chown(QFile::encodeName(base.path()).constData(), 4343, 4343), 0);
        QCOMPARE(gp::safeTarget(link, 4242), QString());
        QCOMPARE(gp::safeTarget(base.filePath("mine.ini"), 4343), base.filePath("mine.ini"));
    }
};

QTEST_GUILESS_MAIN(InstallPaths)
#include "test_install_paths.moc"
