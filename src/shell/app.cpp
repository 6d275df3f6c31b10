#include "shell/app.h"

#include "help/p_help.h"
#include "picture/early_load.h"
#include "picture/p_box.h"
#include "platform/controls/controls.h"
#include "platform/ini_file.h"
#include "platform/platform.h"
#include "settings/bmp_sel.h"
#include "shell/first_frame.h"
#include "shell/p_main.h"

namespace gp {

namespace {

// Long enough for a window manager that maps the picture late; a picture that paints no frame
// does not keep the control window away for longer.
constexpr int kControlWindowPatienceMs = 300;

} // namespace

App::App(Platform& p) : platform(p) {
    // The window manager answers for the control window's frame while the others are built.
    main = std::make_unique<P_main>(*this);
    main->askFrame();
    box = std::make_unique<P_Box>(*this);
    sel = std::make_unique<bmp_sel>(*this);
}

App::~App() = default;

bool App::start() {
    m_starting = true;
    main->load();
    m_starting = false;
    dropEarlyPictureLoad();
    if (ended)
        return false;
    if (m_shownDuringLoad) {
        beginDeferredWork();
        return !ended;
    }
    // The picture is what the user started the program for: the control window, its captions
    // fitted and its fonts loaded, follows the picture's first frame. A picture that cannot
    // paint one (hidden, or off every screen) does not hold it back.
    m_controlWindowWaits = true;
    if (box->isVisible() && box->partlyOnScreens()) {
        afterFirstFrame(box.get(), [this] { showControlWindow(); }, kControlWindowPatienceMs);
        return true;
    }
    showControlWindow();
    return !ended;
}

void App::showControlWindow() {
    if (!m_controlWindowWaits || ended)
        return;
    m_controlWindowWaits = false;
    main->show();
    if (!ended)
        afterFirstFrame(main.get(), [this] { beginDeferredWork(); });
}

void App::pictureLoadIsSlow() {
    if (!m_starting || m_shownDuringLoad || ended)
        return;
    m_shownDuringLoad = true;
    m_controlWindowWaits = true;
    showControlWindow();
}

void App::beginDeferredWork() {
    removeStaleTemporaries();
    fitHiddenLabels(box.get());
    sel->readInBackground();
}

void App::settle() {
    showControlWindow();
    removeStaleTemporaries();
    fitHiddenLabels(box.get());
    sel->settle();
}

void App::removeStaleTemporaries() {
    if (m_staleRemoved || g.INI_FILE.isEmpty())
        return;
    m_staleRemoved = true;
    // The only instance now: what earlier runs killed while saving left behind goes.
    ini::removeStaleTemporaries(g.INI_FILE);
}

void App::end() {
    ended = true;
    platform.endProgram();
}

} // namespace gp
