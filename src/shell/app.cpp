#include "shell/app.h"

#include "help/p_help.h"
#include "picture/p_box.h"
#include "platform/platform.h"
#include "settings/bmp_sel.h"
#include "shell/p_main.h"

namespace gp {

App::App(Platform& p) : platform(p) {
    box = std::make_unique<P_Box>(*this);
    sel = std::make_unique<bmp_sel>(*this);
    main = std::make_unique<P_main>(*this);
}

App::~App() = default;

bool App::start() {
    main->load();
    if (ended)
        return false;
    main->show();
    return !ended;
}

void App::end() {
    ended = true;
    platform.endProgram();
}

} // namespace gp
