#include "shell/app.h"

#include "help/p_help.h"
#include "picture/p_box.h"
#include "platform/controls.h"
#include "platform/ini_file.h"
#include "platform/platform.h"
#include "settings/bmp_sel.h"
#include "shell/first_frame.h"
#include "shell/p_main.h"

namespace gp {

App::App(Platform& p) : platform(p) {
    // The window manager answers for the control window's frame while the others are built.
    main = std::make_unique<P_main>(*this);
    main->askFrame();
    box = std::make_unique<P_Box>(*this);
    sel = std::make_unique<bmp_sel>(*this);
}

App::~App() = default;

bool App::start() {
    main->load();
    if (ended)
        return false;
    main->show();
    if (ended)
        return false;
    afterFirstFrame(box->isVisible() ? static_cast<QWidget*>(box.get()) : main.get(),
                    [this] { beginDeferredWork(); });
    return true;
}

void App::beginDeferredWork() {
    removeStaleTemporaries();
    fitHiddenLabels(box.get());
    sel->readInBackground();
}

void App::settle() {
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
