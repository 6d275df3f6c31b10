#pragma once
// Every way the desktop ends the program runs the program's own shut-down, P_Unload: the
// signals of a logout or of kill (SIGTERM, SIGHUP, SIGINT, SIGQUIT), the session manager's
// Die, and the X server's connection closing. SIGPIPE is ignored. The session manager's request
// to save writes the same settings and the program runs on, having told it how to start the
// program again.
#include <QObject>

class QSocketNotifier;

namespace gp {

class App;

class ShutdownPaths final : public QObject {
  public:
    explicit ShutdownPaths(App& app);
    ~ShutdownPaths() override;
    ShutdownPaths(const ShutdownPaths&) = delete;
    ShutdownPaths& operator=(const ShutdownPaths&) = delete;

  private:
    void signalArrived();
    App& m_app;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace gp
