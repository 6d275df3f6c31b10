#include "shell/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp {

namespace {

constexpr int kMaxLinks = 40; // as the kernel allows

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

// Both the package and a per-user install put the program into the bin folder of a prefix.
bool installed(const QString& folder) {
    const QString name = QFileInfo(folder).fileName();
    return name == u"bin" || name == u"sbin" || systemFolder(folder);
}

QString joined(const QString& folder, const QString& name) {
    return folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) + name;
}

bool theirs(const struct stat& st, uid_t user) { return st.st_uid == user || st.st_uid == 0; }

// A user private group, as Debian makes one for every user (whose umask then lets the group
// write): the user's primary group, named after the user, with nobody else in it.
bool privateGroup(gid_t gid, uid_t user) {
    const passwd* pw = ::getpwuid(user);
    if (!pw || pw->pw_gid != gid)
        return false;
    const QByteArray name(pw->pw_name);
    const group* gr = ::getgrgid(gid);
    if (!gr || name != gr->gr_name)
        return false;
    for (char** member = gr->gr_mem; member && *member; ++member)
        if (name != *member)
            return false;
    return true;
}

bool othersMayWrite(const struct stat& st, uid_t user) {
    return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !privateGroup(st.st_gid, user));
}

// A folder that can be passed through: in a sticky one only the owners replace their entries,
// and each entry taken is checked for its owner in turn.
bool passable(const struct stat& st, uid_t user) {
    return theirs(st, user) && (!othersMayWrite(st, user) || (st.st_mode & S_ISVTX));
}

bool lstatPath(const QString& path, struct stat& st) {
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString parentOf(const QString& folder) {
    const qsizetype slash = folder.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : folder.first(slash);
}

} // namespace

bool makeFolders(const QString& folder) {
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = parentOf(folder);
    if (parent != folder && !makeFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

QString safeTarget(const QString& path, uid_t user) {
    if (!QDir::isAbsolutePath(path))
        return {};
    QStringList pending = path.split(u'/', Qt::SkipEmptyParts);
    QString done = QStringLiteral("/"); // a real folder, checked, without links
    struct stat folder {};
    if (!lstatPath(done, folder) || !passable(folder, user))
        return {};
    int links = 0;
    while (!pending.isEmpty()) {
        const QString step = pending.takeFirst();
        if (step == u".")
            continue;
        if (step == u"..") {
            done = parentOf(done);
            if (!lstatPath(done, folder))
                return {};
            continue;
        }
        const QString next = joined(done, step);
        struct stat st {};
        if (!lstatPath(next, st)) {
            if (errno == ENOENT && pending.isEmpty() && !othersMayWrite(folder, user))
                return next;
            return {};
        }
        if (S_ISLNK(st.st_mode)) {
            if (!theirs(st, user) || ++links > kMaxLinks)
                return {};
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n =
                ::readlink(QFile::encodeName(next).constData(), target.data(), size_t(target.size()));
            if (n <= 0 || n >= target.size())
                return {};
            target.truncate(n);
            if (target.startsWith('/')) {
                done = QStringLiteral("/");
                if (!lstatPath(done, folder))
                    return {};
            }
            pending = QFile::decodeName(target).split(u'/', Qt::SkipEmptyParts) + pending;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (pending.isEmpty() || !passable(st, user))
                return {};
            done = next;
            folder = st;
            continue;
        }
        if (!pending.isEmpty() || !S_ISREG(st.st_mode) || othersMayWrite(folder, user))
            return {};
        return next;
    }
    return {};
}

SettingsLocation locateSettings(const QString& exeFolder, const QString& configHome) {
    return locateSettings(exeFolder, configHome, ::geteuid(), writable);
}

SettingsLocation locateSettings(const QString& exeFolder, const QString& configHome, uid_t user,
                                const std::function<bool(const QString&)>& writable) {
    const QString beside = joined(exeFolder, QStringLiteral("GLIMMER.INI"));
    const QString target = safeTarget(beside, user);
    // The file is replaced whole, by a new file written beside the final one that a link
    // names: it is that folder which has to be writable, not the file.
    if (!installed(exeFolder) && !target.isEmpty() && writable(QFileInfo(target).absolutePath()))
        return {beside, {}, false};

    SettingsLocation where;
    where.file = joined(joined(configHome, QStringLiteral("glimmerpad2")),
                        QStringLiteral("GLIMMER.INI"));
    if (!target.isEmpty() && QFileInfo(target).isFile()) {
        where.seed = target;
        // A file that the user left beside a program installed in the user's own prefix goes
        // along with the settings; an administrator's, or the file behind a link, stays.
        struct stat st {};
        where.moveSeed = !systemFolder(exeFolder) && lstatPath(beside, st) && S_ISREG(st.st_mode) &&
                         st.st_uid == user && writable(exeFolder);
    }
    return where;
}

void prepareSettingsFile(const SettingsLocation& where) {
    if (!makeFolders(QFileInfo(where.file).absolutePath()) || where.seed.isEmpty() ||
        QFileInfo::exists(where.file))
        return;
    const QByteArray seed = QFile::encodeName(where.seed);
    if (where.moveSeed && ::rename(seed.constData(), QFile::encodeName(where.file).constData()) == 0)
        return;
    if (!QFile::copy(where.seed, where.file))
        return;
    // The copy takes the installed file's mode, which may not let the user write it.
    QFile::setPermissions(where.file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (where.moveSeed)
        ::unlink(seed.constData());
}

} // namespace gp
