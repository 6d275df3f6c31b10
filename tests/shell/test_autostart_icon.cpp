// The autostart entry names an icon that the desktop can show: the theme's for an installed
// program, the file itself for a built one, whose icon no theme knows.
#include "shell/command_line.h"

#include <QtTest>

using namespace gp;

namespace {

void touch(const QString& path) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class AutostartIcon : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(m_root.isValid());
        // Nothing installed anywhere the icon theme looks, unless a row puts it there.
        qputenv("XDG_DATA_HOME", (m_root.path() + "/data-home").toUtf8());
        qputenv("XDG_DATA_DIRS", (m_root.path() + "/usr/share").toUtf8());
    }

    void iconNamed_data() {
        QTest::addColumn<QString>("icon");   // laid out under the test's root
        QTest::addColumn<QString>("expect"); // the Icon value, "@" for the icon's own path
        QTest::newRow("built: its own file")
            << "build/share/icons/hicolor/64x64/apps/glimmerpad2.png" << "@";
        QTest::newRow("installed for the user")
            << "data-home/icons/hicolor/48x48/apps/glimmerpad2.png" << "glimmerpad2";
        QTest::newRow("installed for everyone")
            << "usr/share/icons/hicolor/scalable/apps/glimmerpad2.svg" << "glimmerpad2";
        QTest::newRow("no icon anywhere") << "" << "glimmerpad2";
    }
    void iconNamed() {
        QFETCH(QString, icon);
        QFETCH(QString, expect);
        const QString exe = m_root.path() + "/build/src/glimmerpad2";
        touch(exe);
        if (!icon.isEmpty())
            touch(m_root.path() + "/" + icon);
        const QString wanted =
            expect == u"@" ? QFileInfo(m_root.path() + "/" + icon).canonicalFilePath() : expect;
        QCOMPARE(autostartIcon(exe), wanted);

        QTemporaryDir config;
        QCOMPARE(setAutostart(true, config.path(), exe), QString());
        QFile entry(config.path() + "/autostart/glimmerpad2.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().split('\n').contains("Icon=" + wanted.toUtf8()));
    }

    void cleanup() {
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
    }

  private:
    QTemporaryDir m_root;
};

QTEST_GUILESS_MAIN(AutostartIcon)
#include "test_autostart_icon.moc"
