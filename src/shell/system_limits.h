#pragma once
// The descriptors and threads that the toolkit needs before it can run at all. Without them it
// does not fail but hangs: a shared-memory segment that the X server hands over on a connection
// with no descriptor left to take it, a message-bus thread that never started. So they are made
// sure of before the toolkit starts.
namespace gp {

// Raises the soft limit on open files as far as the program needs, where the hard limit lets
// it. False when the descriptors or threads cannot be had; the reason has then been told on
// stderr.
bool enoughSystemResources();

} // namespace gp
