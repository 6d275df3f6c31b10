#pragma once
// Where GLIMMER.INI lives: beside a program run from its build or unpacked folder, where no
// other user can plant or replace it and this user may replace it; otherwise, and always for an
// installed program, in the user's configuration folder.
#include <QString>

#include <functional>
#include <sys/types.h>

namespace gp {

// The file that `path` finally names, every link followed, when nobody but `user` and root can
// plant or replace anything on the way to it: every folder passed through is theirs and writable
// by nobody else, or is sticky and holds the next step as theirs (the kernel's own rule for
// links in shared folders); every link followed is theirs; and the folder that holds the file
// is writable by nobody else, sticky or not, since whoever may write there may plant the file
// before it exists. A folder that only the user's private group may write counts as the
// user's alone. The file need not exist. Empty when any of that fails, for a loop, or for
// anything but a regular file at the end.
QString safeTarget(const QString& path, uid_t user);

struct SettingsLocation {
    QString file; // the settings file the program reads and writes
    // The file beside the executable that `file` starts from when it does not exist yet, and
    // whether that one is then moved rather than copied (the user's own, in the user's folder).
    QString seed;
    bool moveSeed = false;
};

// The settings file for a program in exeFolder, decided without touching anything. The file
// beside the executable is used when the program is not installed (its folder is no `bin` or
// `sbin` folder and none of the system's program folders), the way to it is safe for this user
// (safeTarget) and the folder that holds the final file is writable. Otherwise the file is
// configHome/glimmerpad2/GLIMMER.INI, which starts from a safe file beside the executable.
SettingsLocation locateSettings(const QString& exeFolder, const QString& configHome);
// The same for a given user and test for write access, since root may write everywhere.
SettingsLocation locateSettings(const QString& exeFolder, const QString& configHome, uid_t user,
                                const std::function<bool(const QString&)>& writable);

// Makes the folder of a file in the configuration folder and, when the file does not exist
// yet, takes the seed over once: copied, or moved when the seed is the user's to move.
void prepareSettingsFile(const SettingsLocation& where);

// Makes the folders missing on the way to `folder`, private to the user as the base directory
// rules want them. False, with errno set, when one cannot be made.
bool makeFolders(const QString& folder);

} // namespace gp
