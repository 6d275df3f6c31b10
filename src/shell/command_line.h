#pragma once
// The program's few options, handled before any window or display is needed.
#include <QString>
#include <QStringList>

#include <optional>

namespace gp {

struct CommandLine {
    enum class Action { Run, Help, Version, Autostart, Usage };
    Action action = Action::Run;
    bool autostartOn = false;
    QString error; // for Usage: what was wrong
};

CommandLine parseCommandLine(const QStringList& args);

QString usageText();
QString versionText();

// A text as one argument of a desktop entry's Exec key, quoted where it has to be.
QString desktopExecArgument(const QString& text);
// A text as the value of a desktop entry's string key, such as TryExec.
QString desktopStringValue(const QString& text);

// The Icon of the autostart entry for the program at exePath: its name where the icon theme
// finds the installed icon, otherwise the path of the icon beside a program that is not
// installed.
QString autostartIcon(const QString& exePath);

// Writes (on) or removes (off) configHome/autostart/glimmerpad2.desktop, which starts
// exePath at login and is passed over once exePath is gone. An empty result is success;
// otherwise the message to show.
QString setAutostart(bool on, const QString& configHome, const QString& exePath);

// Handles every option that ends the program before a window opens: prints, acts and gives the
// exit status. Nothing for a normal start.
std::optional<int> runCommandLine(int argc, char** argv);

} // namespace gp
