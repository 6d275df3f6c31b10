#include "shell/window_system.h"

#include "platform/platform.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace gp {

WindowSystem windowSystemFor(const QByteArray& qpaPlatform, const QByteArray& display,
                             const QByteArray& waylandDisplay, const QByteArrayList& arguments) {
    // Qt's own -platform option wins over the environment, as in every Qt program.
    const bool asked = !qpaPlatform.isEmpty() || arguments.contains("-platform") ||
                       arguments.contains("--platform");
    if (asked)
        return WindowSystem::AsAsked;
    if (!display.isEmpty())
        return WindowSystem::X11;
    if (!waylandDisplay.isEmpty())
        return WindowSystem::WaylandOnly;
    return WindowSystem::AsAsked;
}

bool chooseWindowSystem(int& argc, char** argv) {
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    switch (windowSystemFor(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                            qgetenv("WAYLAND_DISPLAY"), arguments)) {
    case WindowSystem::AsAsked:
        return true;
    case WindowSystem::X11:
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    case WindowSystem::WaylandOnly:
        break;
    }
    std::fputs("glimmerpad2: this session offers Wayland only (WAYLAND_DISPLAY is set, DISPLAY "
               "is not). Glimmerpad 2 places, stacks and minimises its windows through X11: "
               "enable XWayland in the desktop and start it again.\n",
               stderr);
    std::fflush(stderr);
    // The box needs Qt's Wayland plugin; without it the offscreen platform starts, where no one
    // could close a box, so stderr says it alone.
    qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
    QApplication qt(argc, argv);
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        QMessageBox box(QMessageBox::Critical, kAppTitle,
                        QStringLiteral("このデスクトップには X11 の画面 (XWayland) がないため、"
                                       "Glimmerpad 2 を起動できません。\n"
                                       "XWayland を有効にしてから、もう一度起動してください。\n\n"
                                       "This desktop offers Wayland only. Glimmerpad 2 needs "
                                       "XWayland: enable it and start the program again."),
                        QMessageBox::Ok);
        box.exec();
    }
    return false;
}

} // namespace gp
