#include "shell/command_line.h"

#include "platform/user_folders.h"
#include "shell/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace gp {

namespace {

// Options that Qt reads itself (the session manager restarts a program with -session).
const QStringList kQtOptionsWithValue = {
    QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
    QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
    QStringLiteral("-display"),         QStringLiteral("-session"),
    QStringLiteral("-style"),           QStringLiteral("-stylesheet"),
    QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"),
    QStringLiteral("-qwindowicon"),     QStringLiteral("-name")};
const QStringList kQtFlags = {QStringLiteral("-reverse"), QStringLiteral("-sync")};

CommandLine usage(const QString& error) {
    CommandLine c;
    c.action = CommandLine::Action::Usage;
    c.error = error;
    return c;
}

void print(std::FILE* to, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
}

// The running program's path, or nothing where it is not UTF-8 and so cannot stand in a
// desktop entry.
QString exePath() {
    QByteArray bytes(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), size_t(bytes.size()));
    if (n <= 0 || n >= bytes.size())
        return {};
    bytes.truncate(n);
    const QString path = QString::fromUtf8(bytes);
    return path.toUtf8() == bytes ? path : QString();
}

} // namespace

CommandLine parseCommandLine(const QStringList& args) {
    CommandLine c;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Qt takes its options with one dash or two.
        const QString single = a.startsWith(QStringLiteral("--")) ? a.mid(1) : a;
        if (a == u"--help" || a == u"-h") {
            c.action = CommandLine::Action::Help;
            return c;
        }
        if (a == u"--version") {
            c.action = CommandLine::Action::Version;
            return c;
        }
        if (a == u"--autostart" || a.startsWith(QStringLiteral("--autostart="))) {
            QString value;
            if (a.contains(u'='))
                value = a.section(u'=', 1);
            else if (i + 1 < args.size())
                value = args[++i];
            if (value != u"on" && value != u"off")
                return usage(QStringLiteral("--autostart takes on or off"));
            c.action = CommandLine::Action::Autostart;
            c.autostartOn = value == u"on";
            continue;
        }
        if (kQtOptionsWithValue.contains(single)) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("%1 needs a value").arg(a));
            ++i; // QApplication reads it from argv
            continue;
        }
        if (kQtFlags.contains(single))
            continue;
        return usage(a.startsWith(u'-') ? QStringLiteral("unknown option %1").arg(a)
                                        : QStringLiteral("unexpected argument %1").arg(a));
    }
    return c;
}

QString usageText() {
    return QStringLiteral(
        "Usage: glimmerpad2 [--autostart on|off] [--help] [--version]\n"
        "Shows a BMP picture on the desktop, with a clock or the month's calendar over it.\n"
        "Without options it opens its control window.\n"
        "\n"
        "  --autostart on|off  start Glimmerpad 2 at every login, or no longer\n"
        "  --help              show this help and exit\n"
        "  --version           show the version and exit\n"
        "\n"
        "Settings: GLIMMER.INI beside the program when that folder is writable, otherwise\n"
        "$XDG_CONFIG_HOME/glimmerpad2/GLIMMER.INI (~/.config/glimmerpad2/GLIMMER.INI).\n");
}

QString versionText() {
    return QStringLiteral("Glimmerpad 2 version " GP_VERSION "\n");
}

QString desktopExecArgument(const QString& text) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg;
    bool quote = false;
    for (const QChar ch : text) {
        if (reserved.contains(ch))
            quote = true;
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            arg += u'\\';
        arg += ch;
        if (ch == u'%')
            arg += u'%';
    }
    if (quote)
        arg = u'"' + arg + u'"';
    return desktopStringValue(arg);
}

QString desktopStringValue(const QString& text) {
    QString value;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'\\')
            value += QStringLiteral("\\\\");
        else if (ch == u'\n')
            value += QStringLiteral("\\n"); // a raw one would end the line and start a key
        else if (ch == u'\t')
            value += QStringLiteral("\\t");
        else if (ch == u'\r')
            value += QStringLiteral("\\r");
        else if (ch == u' ' && i == 0)
            value += QStringLiteral("\\s"); // a leading blank would be dropped
        else
            value += ch;
    }
    return value;
}

QString autostartIcon(const QString& exePath) {
    const QString name = QStringLiteral("glimmerpad2");
    // Where the icon theme looks (XDG base directories): an installed program's icon is found
    // there by its name.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    if (dataDirs.isEmpty())
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : QStringList{dataHome} + dataDirs) {
        const QDir hicolor(dir + QStringLiteral("/icons/hicolor"));
        for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const char* ext : {".png", ".svg"})
                if (QFileInfo::exists(hicolor.filePath(size + QStringLiteral("/apps/") + name +
                                                       QLatin1String(ext))))
                    return name;
    }
    // A program that is not installed (a build) has its icons beside it, as an install lays
    // them out; no theme knows them, so the entry names the file.
    const QFileInfo beside(QFileInfo(exePath).absolutePath() +
                           QStringLiteral("/../share/icons/hicolor/64x64/apps/glimmerpad2.png"));
    return beside.exists() ? beside.canonicalFilePath() : name;
}

QString setAutostart(bool on, const QString& configHome, const QString& exePath) {
    const QString folder = configHome + QStringLiteral("/autostart");
    const QString path = folder + QStringLiteral("/glimmerpad2.desktop");
    if (!on) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return QStringLiteral("cannot remove %1").arg(path);
        return {};
    }
    // Line breaks and tabs are escaped in the entry; no other control character may stand in
    // it at all.
    const bool control = std::any_of(exePath.begin(), exePath.end(), [](QChar ch) {
        return (ch.unicode() < 0x20 && ch != u'\n' && ch != u'\t' && ch != u'\r') ||
               ch.unicode() == 0x7f;
    });
    if (!exePath.startsWith(u'/') || control)
        return QStringLiteral("cannot start this program at login: its path cannot be named "
                              "in a desktop entry");
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make the folder %1").arg(folder);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Glimmerpad 2\n"
                                         "Comment=A picture with a clock on the desktop\n"
                                         "TryExec=%2\n"
                                         "Exec=%1\n"
                                         "Icon=%3\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(desktopExecArgument(exePath), desktopStringValue(exePath),
                                   desktopStringValue(autostartIcon(exePath)));
    f.write(entry.toUtf8());
    if (!f.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return {};
}

std::optional<int> runCommandLine(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const CommandLine c = parseCommandLine(args);
    switch (c.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::Help:
        print(stdout, usageText());
        return 0;
    case CommandLine::Action::Version:
        print(stdout, versionText());
        return 0;
    case CommandLine::Action::Usage:
        print(stderr, QStringLiteral("glimmerpad2: %1\n").arg(c.error) + usageText());
        return 2;
    case CommandLine::Action::Autostart: {
        const QString error = setAutostart(c.autostartOn, userConfigHome(), exePath());
        if (!error.isEmpty()) {
            print(stderr, QStringLiteral("glimmerpad2: %1\n").arg(error));
            return 1;
        }
        print(stdout, c.autostartOn ? QStringLiteral("Glimmerpad 2 starts at login.\n")
                                    : QStringLiteral("Glimmerpad 2 no longer starts at login.\n"));
        return 0;
    }
    }
    return std::nullopt;
}

} // namespace gp
