#pragma once
// The server time of the user's latest press or release: the timestamp that a request to the
// window manager on the user's behalf carries, which its focus-stealing prevention compares.
#include <cstdint>

namespace gp::x11 {

// Follows the user's presses and releases from here on; once.
void followUserTime();
// The time of the latest one; 0, the server's "current time", before any.
uint32_t userTime();

} // namespace gp::x11
