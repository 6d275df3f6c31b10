// The window system chosen before Qt starts: X11 wherever an X display is there, the user's own
// choice kept, and a Wayland-only session refused.
#include "shell/window_system.h"

#include <QTest>

using namespace gp;

Q_DECLARE_METATYPE(gp::WindowSystem)

class WindowSystemTest : public QObject {
    Q_OBJECT
  private slots:
    void choice_data() {
        QTest::addColumn<QByteArray>("qpa");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<WindowSystem>("chosen");
        const QByteArrayList none;
        QTest::newRow("X11 session")
            << QByteArray() << QByteArray(":0") << QByteArray() << none << WindowSystem::X11;
        QTest::newRow("Wayland with XWayland")
            << QByteArray() << QByteArray(":1") << QByteArray("wayland-0") << none
            << WindowSystem::X11;
        QTest::newRow("Wayland only") << QByteArray() << QByteArray() << QByteArray("wayland-0")
                                      << none << WindowSystem::WaylandOnly;
        QTest::newRow("user asked for Wayland")
            << QByteArray("wayland") << QByteArray(":1") << QByteArray("wayland-0") << none
            << WindowSystem::AsAsked;
        QTest::newRow("user asked on the command line")
            << QByteArray() << QByteArray() << QByteArray("wayland-0")
            << QByteArrayList{"-platform", "wayland"} << WindowSystem::AsAsked;
        QTest::newRow("no display at all")
            << QByteArray() << QByteArray() << QByteArray() << none << WindowSystem::AsAsked;
    }
    void choice() {
        QFETCH(QByteArray, qpa);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArrayList, arguments);
        QFETCH(WindowSystem, chosen);
        QCOMPARE(windowSystemFor(qpa, display, wayland, arguments), chosen);
    }
};

QTEST_GUILESS_MAIN(WindowSystemTest)
#include "test_window_system.moc"
