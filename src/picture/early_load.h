#pragma once
// The picture that start-up shows at its own size, read while the windows are being built.
#include <QString>

namespace gp {

// Starts reading the picture at path on a thread of its own. The picture window's first load
// takes the reading over when it is for the same path at the picture's own size; any other load
// gives it up.
void startEarlyPictureLoad(const QString& path);
// Gives up a reading that no load took over, and the picture it holds.
void dropEarlyPictureLoad();

} // namespace gp
