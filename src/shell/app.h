#pragma once
// The program: the shared state and the windows, which reach each other directly.
#include "shell/p_global.h"

#include <memory>

namespace gp {

class Platform;
class P_main;
class P_Box;
class bmp_sel;
class P_Help;

class App {
public:
    explicit App(Platform& platform);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Loads the control window (its load handler starts everything else) and shows it, once
    // the picture's first frame is on the screen. False when the program ended during
    // start-up (a second instance).
    bool start();
    // What start-up leaves until its first frames are on the screen (the control window
    // behind a shown picture; the settings dialog's folder lists, the temporaries of earlier
    // runs, the fonts of the hidden calendar labels): begun then, or done at once by settle().
    void beginDeferredWork();
    void settle();
    // Once per run, before the settings file is first written.
    void removeStaleTemporaries();

    Platform& platform;
    P_Global g;
    std::unique_ptr<P_Box> box;
    std::unique_ptr<bmp_sel> sel;
    std::unique_ptr<P_main> main;
    std::unique_ptr<P_Help> help; // exists only while the help window is loaded

    // Set when the program was ended; a fake platform returns from endProgram, so handlers
    // that call it return at once after it.
    bool ended = false;
    void end();
    // Set once start-up has read every setting: an end before that has nothing new to save.
    bool settingsRead = false;
    // Set while the windows are served during a picture's slow load: the timers that would
    // show the picture or change it wait for it.
    bool pictureLoading = false;
    // A picture is slow to load: during start-up the control window does not wait for it.
    void pictureLoadIsSlow();

private:
    void showControlWindow();

    bool m_staleRemoved = false;
    bool m_controlWindowWaits = false;
    bool m_starting = false;
    bool m_shownDuringLoad = false;
};

} // namespace gp
