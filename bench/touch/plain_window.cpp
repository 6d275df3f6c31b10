// The floor of the touch cycle: a plain xcb window of one colour that hides itself when the
// pointer enters it and comes back once the erase time has passed and the pointer is no longer
// over its place, standing above the other windows without a frame, as the picture does.
//   bench_touch_plain X Y WIDTH HEIGHT ERASE_MS
// Its pixels are a server-side pixmap set as its background: coming back costs it no drawing.
// Runs until it is killed.
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void setAtoms(xcb_connection_t* c, xcb_window_t w, const char* prop, const char* type,
              const uint32_t* values, uint32_t n) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, prop), atom(c, type), 32, n, values);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_touch_plain X Y WIDTH HEIGHT ERASE_MS\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const auto width = uint16_t(std::atoi(argv[3])), height = uint16_t(std::atoi(argv[4]));
    const auto erase = std::chrono::milliseconds(std::atoi(argv[5]));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench_touch_plain: cannot open the display\n");
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t blue = 0x1414fa;
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &blue);
    const xcb_rectangle_t all{0, 0, width, height};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);

    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {pixmap, XCB_EVENT_MASK_ENTER_WINDOW};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(x), int16_t(y), width,
                      height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    const char title[] = "plain touch window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    const char cls[] = "plain\0Plain";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof cls, cls);
    // WM_NORMAL_HINTS with the user's position: the window manager keeps the place.
    uint32_t hints[18] = {1 | 4 | 8};
    hints[1] = uint32_t(x);
    hints[2] = uint32_t(y);
    hints[3] = width;
    hints[4] = height;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    const uint32_t motif[5] = {2, 0, 0, 0, 0}; // no decorations
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_MOTIF_WM_HINTS"),
                        atom(c, "_MOTIF_WM_HINTS"), 32, 5, motif);
    const uint32_t state[] = {atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR")};
    setAtoms(c, w, "_NET_WM_STATE", "ATOM", state, 2);
    xcb_map_window(c, w);
    xcb_flush(c);

    bool hidden = false;
    Clock::time_point due{};
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_ENTER_NOTIFY && !hidden) {
                xcb_unmap_window(c, w);
                xcb_flush(c);
                hidden = true;
                due = Clock::now() + erase;
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            return 1;
        int timeout = -1;
        if (hidden) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (left <= 0) {
                // The window's origin is known to the server while it is unmapped too.
                xcb_query_pointer_reply_t* p =
                    xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr);
                const bool over = p && p->same_screen && p->win_x >= 0 && p->win_y >= 0 &&
                                  p->win_x < width && p->win_y < height;
                std::free(p);
                if (over) {
                    due = Clock::now() + std::chrono::milliseconds(100);
                } else {
                    xcb_map_window(c, w);
                    xcb_flush(c);
                    hidden = false;
                }
                continue;
            }
            timeout = int(left);
        }
        poll(&fd, 1, timeout);
    }
}
