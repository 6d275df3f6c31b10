#pragma once
// Where GLIMMER.INI lives: beside the executable where this user may write it, otherwise in
// the user's configuration folder.
#include <QString>

#include <functional>

namespace gp {

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, otherwise
// ~/.config.
QString configHome();

// The settings file for a program in exeFolder. The file beside the executable is kept
// whenever it can be replaced there: its folder (or, for a link, the folder of the file it
// names) is writable and is not one of the system's program folders (/usr/bin, /usr/lib/...,
// /usr/local/bin and the like), which root could write. Otherwise the file is
// configHome/glimmerpad2/GLIMMER.INI; its folder is made, and when it does not exist yet the
// file beside the executable, if there is one, is copied there once as its starting point.
QString settingsFileLocation(const QString& exeFolder, const QString& configHome);
// The same with the test for write access given, since root may write everywhere.
QString settingsFileLocation(const QString& exeFolder, const QString& configHome,
                             const std::function<bool(const QString&)>& writable);

} // namespace gp
