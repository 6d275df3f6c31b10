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

// True when, beside the toolkit's threads, `extra` more can be had at once and no limit holds
// the address space: the program's own work ahead of its first frame is done on threads only
// then, and must never take what the toolkit needs.
bool threadsToSpare(int extra);

} // namespace gp
