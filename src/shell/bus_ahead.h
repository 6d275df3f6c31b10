#pragma once
// The session bus connected while the toolkit starts.
#include <thread>

namespace gp {

// The toolkit's accessibility asks for the session bus with the first control made, and waits
// for it there; where the session names no bus, finding one starts a helper process. Started
// before QApplication, on the X11 platform, the connection is made while the toolkit starts
// and the windows are built. Destroyed after QApplication, it waits for its thread.
class BusAhead {
public:
    void start();
    ~BusAhead();

private:
    std::thread m_worker;
};

} // namespace gp
