#pragma once
#include <QString>

namespace gp {

// The user's configuration folder: $XDG_CONFIG_HOME when it names an absolute folder,
// ~/.config otherwise.
QString userConfigHome();

} // namespace gp
