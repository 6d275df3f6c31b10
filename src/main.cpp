#include "platform/fonts.h"
#include "platform/real_platform.h"
#include "shell/app.h"
#include "shell/bus_ahead.h"
#include "shell/command_line.h"
#include "shell/p_main.h"
#include "shell/shutdown_paths.h"
#include "shell/system_limits.h"
#include "shell/window_system.h"

#include <QApplication>

namespace {

QtMessageHandler g_toolkitHandler = nullptr;

// Qt warns when the session names no runtime folder, although the program keeps nothing there
// (its single-instance lock is an abstract socket): a line that only worries the user.
void quietAboutRuntimeFolder(QtMsgType type, const QMessageLogContext& context,
                             const QString& text) {
    if (type == QtWarningMsg && text.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR"))
        return;
    g_toolkitHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    // --help, --version and --autostart need neither a display nor the settings file.
    if (const std::optional<int> done = gp::runCommandLine(argc, argv))
        return *done;
    if (!gp::enoughSystemResources() || !gp::chooseWindowSystem(argc, argv))
        return 1;
    g_toolkitHandler = qInstallMessageHandler(quietAboutRuntimeFolder);
    // The launcher's startup ID is kept from Qt, whose "remove" at the first window does not
    // quote an ID with a blank (GNOME's hold the launcher's name): the platform sends its own.
    const QByteArray launchId = qgetenv("DESKTOP_STARTUP_ID");
    qunsetenv("DESKTOP_STARTUP_ID");
    // The font look-up, the face listing, the session bus and the picture's reading ahead.
    const bool ahead = gp::threadsToSpare(4);
    gp::BusAhead bus;
    if (ahead) {
        gp::startFontLookUp();
        bus.start();
    }
    QApplication qt(argc, argv);
    if (ahead)
        gp::startFaceListing();
    // The class of every window (WM_CLASS "glimmerpad2", "Glimmerpad2"), by which desktops match
    // the windows to the launcher glimmerpad2.desktop.
    qt.setApplicationName(QStringLiteral("Glimmerpad2"));
    qt.setDesktopFileName(QStringLiteral("glimmerpad2"));
    // The windows end the program themselves; closing the last one must not.
    qt.setQuitOnLastWindowClosed(false);
    gp::RealPlatform platform(launchId);
    if (ahead)
        gp::readPictureAhead(platform);
    gp::App program(platform);
    // Before start-up: a signal while its warning is open ends the program as any other does.
    gp::ShutdownPaths shutdown(program);
    if (!program.start())
        return 0;
    return qt.exec();
}
