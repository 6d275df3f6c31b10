#include "shell/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <unistd.h>

namespace gp {

namespace {

bool writable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// The system's own program folders, which root may write but no program should.
bool systemFolder(const QString& folder) {
    static const QStringList exact = {
        "/bin",       "/sbin",          "/usr/bin",        "/usr/sbin",
        "/usr/games", "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"};
    static const QStringList below = {"/usr/lib/", "/usr/libexec/", "/usr/local/lib/"};
    return exact.contains(folder) ||
           std::any_of(below.begin(), below.end(),
                       [&](const QString& root) { return folder.startsWith(root); });
}

QString joined(const QString& folder, const QString& name) {
    return folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) + name;
}

} // namespace

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString settingsFileLocation(const QString& exeFolder, const QString& configHome) {
    return settingsFileLocation(exeFolder, configHome, writable);
}

QString settingsFileLocation(const QString& exeFolder, const QString& configHome,
                             const std::function<bool(const QString&)>& writable) {
    const QString beside = joined(exeFolder, QStringLiteral("GLIMMER.INI"));
    const bool besideExists = QFileInfo::exists(beside);
    // The file is replaced whole, by a new file written beside the final one that a link
    // names: it is that folder which has to be writable, not the file.
    const QString target = besideExists ? QFileInfo(beside).canonicalFilePath() : beside;
    const QString folder = QFileInfo(target).absolutePath();
    if (!systemFolder(folder) && writable(folder))
        return beside;

    const QString ownFolder = joined(configHome, QStringLiteral("glimmerpad2"));
    const QString own = joined(ownFolder, QStringLiteral("GLIMMER.INI"));
    QDir().mkpath(ownFolder);
    if (besideExists && !QFileInfo::exists(own) && QFile::copy(beside, own)) {
        // The copy takes the installed file's mode, which may not let the user write it.
        QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    return own;
}

} // namespace gp
