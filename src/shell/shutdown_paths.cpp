#include "shell/shutdown_paths.h"

#include "shell/app.h"
#include "shell/p_main.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace gp {

namespace {

// QUIT as well: a user who ends the program from the terminal expects no core and no loss.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Written by the signal handler, read by the event loop. Set once, before any handler is in
// place, and cleared only after the handlers are gone.
int g_signalPipe = -1;
// The program whose settings an exit through the C library still saves.
App* g_app = nullptr;

// How long the event loop may take to act on a signal. A program whose loop does not come back
// (stuck in a call to the X server) is then ended by SIGALRM's default action: unsaved, but
// ended, as the sender meant; the file is never left half written.
constexpr unsigned kSignalPatienceSeconds = 10;

void onSignal(int sig) {
    const int saved = errno;
    const char byte = char(sig);
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe, &byte, 1);
    ::alarm(kSignalPatienceSeconds);
    errno = saved;
}

void onExit() {
    // Reached when the toolkit ends the program through exit(), as Qt does when its connection
    // to the X server breaks: the settings are saved as at every other end.
    if (g_app && !g_app->ended)
        g_app->main->P_Unload(P_main::SaveReport::StandardError);
}

// Qt's own restart command names the program as argv[0] did, which a session manager that
// restarts it from another folder cannot find: the executable's full path, with the options it
// was started with and the session's own.
void recordRestart(QSessionManager& sm) {
    QStringList command{QCoreApplication::applicationFilePath()};
    const QStringList given = QCoreApplication::arguments();
    for (qsizetype i = 1; i < given.size(); ++i) {
        if (given[i] == u"-session" || given[i] == u"--session") {
            ++i;
            continue;
        }
        command << given[i];
    }
    command << QStringLiteral("-session") << sm.sessionId() + u'_' + sm.sessionKey();
    sm.setRestartCommand(command);
}

} // namespace

ShutdownPaths::ShutdownPaths(App& app) : m_app(app) {
    // A write to a reader that went away is reported where it is made (the X server's
    // connection ends the program through exit(), which saves); the signal would end it unsaved.
    std::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_signalPipe = m_pipe[1];
        m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ShutdownPaths::signalArrived);
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        // Restarted system calls: a signal arriving while the settings are written does not
        // cut the write short.
        sa.sa_flags = SA_RESTART;
        for (const int sig : kSignals)
            ::sigaction(sig, &sa, nullptr);
    }
    g_app = &app;
    static bool registered = false;
    if (!registered)
        registered = std::atexit(onExit) == 0;
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A request to save is no end: GNOME sends it before its logout dialog, which the user
        // may cancel. The end follows as the session manager's Die (which closes the windows),
        // the X connection's end or a signal, and saves again.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& sm) {
            if (!m_app.ended)
                m_app.main->saveSettings(P_main::SaveReport::StandardError);
            recordRestart(sm);
        });
        connect(gui, &QGuiApplication::saveStateRequest, this, &recordRestart);
    }
}

ShutdownPaths::~ShutdownPaths() {
    g_app = nullptr;
    for (const int sig : kSignals)
        std::signal(sig, SIG_DFL);
    g_signalPipe = -1;
    for (int& fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void ShutdownPaths::signalArrived() {
    ::alarm(0); // the loop has come back: the shut-down takes as long as the save needs
    char bytes[16];
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
    m_app.main->P_Unload(P_main::SaveReport::StandardError);
}

} // namespace gp
