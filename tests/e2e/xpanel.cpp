// A desktop panel for the end-to-end tests, as any EWMH panel is to the window manager:
//   xpanel top HEIGHT     a dock window along the top of the screen, HEIGHT pixels high, that
//                         reserves its strip (_NET_WM_STRUT_PARTIAL and _NET_WM_STRUT)
// Prints "ready" once the window manager has taken the strip out of the work area, and runs
// until killed; exits 2 on wrong use, 1 without a display or when no window manager takes it.
#include "xatom.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The top of the first work area, or -1 while the window manager sets none.
long workAreaTop(xcb_connection_t* c, xcb_window_t root, xcb_atom_t workArea) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, workArea, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    long top = -1;
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 16)
        top = long(static_cast<const uint32_t*>(xcb_get_property_value(r))[1]);
    std::free(r);
    return top;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "top") != 0) {
        std::fputs("usage: xpanel top HEIGHT\n", stderr);
        return 2;
    }
    const uint32_t height = uint32_t(std::strtoul(argv[2], nullptr, 10));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("xpanel: cannot open the display\n", stderr);
        return 1;
    }
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t width = s->width_in_pixels;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0x404040};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, uint16_t(width), uint16_t(height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, type, XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each strip along its edge.
    const uint32_t strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                        32, 4, strut);
    const char name[] = "gp-panel";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    const char cls[] = "gp-panel\0gp-panel";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof cls, cls);
    xcb_map_window(c, w);
    xcb_flush(c);
    const xcb_atom_t workArea = atom(c, "_NET_WORKAREA");
    for (int i = 0; i < 1000 && workAreaTop(c, s->root, workArea) < long(height); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (workAreaTop(c, s->root, workArea) < long(height)) {
        std::fputs("xpanel: the window manager keeps no work area clear of the panel\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    xcb_generic_event_t* ev;
    while ((ev = xcb_wait_for_event(c)))
        std::free(ev);
    return 0;
}
