// The X messages that the end-to-end tests send and listen for, which Python's standard library
// cannot speak:
//   xmsg close WINDOW            asks the window manager to close WINDOW, as its close box does
//   xmsg startup-listen          prints each startup-notification message sent to the root
//                                window, one a line, after a first line "ready"
//   xmsg frame-early L R T B     answers every new top-level window as a window manager that is
//                                slow to take it: the frame it will get (_NET_FRAME_EXTENTS)
//                                and a report of it (a synthetic ConfigureNotify at L, T) before
//                                any frame stands around it; prints "ready", then each window
//   xmsg frame-after-map L R T B offers the frame requests of a window manager (_NET_SUPPORTED)
//                                and answers each (_NET_FRAME_EXTENTS) only once another
//                                top-level window has been mapped after it came; manages no
//                                window. Prints "ready", then "asked", "mapped", "answered"
//                                with the window
//   xmsg map-watch WINDOW        prints "map X Y" (where its outermost frame stands on the root)
//                                or "unmap" at each mapping of WINDOW, after a first line "ready"
// Runs until killed; exits 2 on wrong use, 1 without a display.
#include "xatom.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage(void) {
    std::fputs("usage: xmsg close WINDOW | startup-listen | frame-early LEFT RIGHT TOP BOTTOM | "
               "frame-after-map LEFT RIGHT TOP BOTTOM | map-watch WINDOW\n",
               stderr);
    return 2;
}

int closeWindow(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = atom(c, "_NET_CLOSE_WINDOW");
    e.data.data32[0] = XCB_CURRENT_TIME;
    e.data.data32[1] = 2; // from a pager, as a desktop's own close command
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    return 0;
}

// Selects the events on a window and says so once they are selected (after a round trip).
void listenOn(xcb_connection_t* c, xcb_window_t w, uint32_t mask) {
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::puts("ready");
    std::fflush(stdout);
}

// A message is the bytes of one _BEGIN client message and the plain ones that follow it from the
// same window, up to a nul byte.
struct Pending {
    xcb_window_t window;
    char text[4096];
    size_t length;
};

int startupListen(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    listenOn(c, root, XCB_EVENT_MASK_PROPERTY_CHANGE);
    Pending p[16] = {};
    xcb_generic_event_t* ev;
    while ((ev = xcb_wait_for_event(c))) {
        if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (m->format == 8 && (m->type == begin || m->type == more)) {
                Pending* slot = nullptr;
                for (int i = 0; i < 16 && !slot; ++i)
                    if (p[i].window == m->window && p[i].length)
                        slot = &p[i];
                if (m->type == begin || !slot) {
                    for (int i = 0; i < 16 && !slot; ++i)
                        if (!p[i].length)
                            slot = &p[i];
                    if (!slot)
                        slot = &p[0];
                    slot->window = m->window;
                    slot->length = 0;
                }
                for (int i = 0; i < 20; ++i) {
                    const char b = char(m->data.data8[i]);
                    if (b == 0) {
                        std::printf("%.*s\n", int(slot->length), slot->text);
                        std::fflush(stdout);
                        slot->length = 0;
                        slot->window = 0;
                        break;
                    }
                    if (slot->length < sizeof slot->text)
                        slot->text[slot->length++] = b;
                }
            }
        }
        std::free(ev);
    }
    return 0;
}

int frameEarly(xcb_connection_t* c, xcb_window_t root, const uint32_t extents[4]) {
    const xcb_atom_t frameExtents = atom(c, "_NET_FRAME_EXTENTS");
    listenOn(c, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    xcb_generic_event_t* ev;
    while ((ev = xcb_wait_for_event(c))) {
        if ((ev->response_type & 0x7f) == XCB_CREATE_NOTIFY) {
            const auto* n = reinterpret_cast<const xcb_create_notify_event_t*>(ev);
            if (n->parent == root && !n->override_redirect) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, n->window, frameExtents,
                                    XCB_ATOM_CARDINAL, 32, 4, extents);
                xcb_configure_notify_event_t e{};
                e.response_type = XCB_CONFIGURE_NOTIFY;
                e.event = n->window;
                e.window = n->window;
                e.x = int16_t(extents[0]);
                e.y = int16_t(extents[2]);
                e.width = n->width;
                e.height = n->height;
                xcb_send_event(c, 0, n->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&e));
                xcb_flush(c);
                std::printf("0x%x\n", unsigned(n->window));
                std::fflush(stdout);
            }
        }
        std::free(ev);
    }
    return 0;
}

void say(const char* what, xcb_window_t w) {
    std::printf("%s 0x%x\n", what, unsigned(w));
    std::fflush(stdout);
}

int frameAfterMap(xcb_connection_t* c, xcb_window_t root, const uint32_t extents[4]) {
    const xcb_atom_t frameExtents = atom(c, "_NET_FRAME_EXTENTS");
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t supported[] = {request, frameExtents};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM,
                        32, 2, supported);
    listenOn(c, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    xcb_window_t waiting[16] = {};
    size_t n = 0;
    xcb_generic_event_t* ev;
    while ((ev = xcb_wait_for_event(c))) {
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (m->type == request && n < 16) {
                waiting[n++] = m->window;
                say("asked", m->window);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
            if (m->event == root && !m->override_redirect) {
                say("mapped", m->window);
                size_t kept = 0;
                for (size_t i = 0; i < n; ++i) {
                    if (waiting[i] == m->window) {
                        waiting[kept++] = waiting[i];
                        continue;
                    }
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, waiting[i], frameExtents,
                                        XCB_ATOM_CARDINAL, 32, 4, extents);
                    xcb_flush(c);
                    say("answered", waiting[i]);
                }
                n = kept;
            }
        }
        std::free(ev);
    }
    return 0;
}

// The root position of a window's outermost ancestor below the root.
bool frameOrigin(xcb_connection_t* c, xcb_window_t w, int& x, int& y) {
    for (int depth = 0; depth < 16; ++depth) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!t)
            return false;
        const xcb_window_t parent = t->parent, root = t->root;
        std::free(t);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        w = parent;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g)
        return false;
    x = g->x;
    y = g->y;
    std::free(g);
    return true;
}

// Every mapping, also one too short for a poll of the window's state to see.
int mapWatch(xcb_connection_t* c, xcb_window_t w) {
    listenOn(c, w, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xcb_generic_event_t* ev;
    while ((ev = xcb_wait_for_event(c))) {
        const uint8_t kind = ev->response_type & 0x7f;
        int x = 0, y = 0;
        if (kind == XCB_MAP_NOTIFY && frameOrigin(c, w, x, y))
            std::printf("map %d %d\n", x, y);
        else if (kind == XCB_MAP_NOTIFY)
            std::puts("map");
        else if (kind == XCB_UNMAP_NOTIFY)
            std::puts("unmap");
        std::fflush(stdout);
        std::free(ev);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fputs("xmsg: cannot open the display\n", stderr);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (!std::strcmp(argv[1], "close") && argc == 3)
        return closeWindow(c, root, xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
    if (!std::strcmp(argv[1], "startup-listen") && argc == 2)
        return startupListen(c, root);
    const bool early = !std::strcmp(argv[1], "frame-early");
    if ((early || !std::strcmp(argv[1], "frame-after-map")) && argc == 6) {
        uint32_t extents[4];
        for (int i = 0; i < 4; ++i)
            extents[i] = uint32_t(std::strtoul(argv[2 + i], nullptr, 0));
        return early ? frameEarly(c, root, extents) : frameAfterMap(c, root, extents);
    }
    if (!std::strcmp(argv[1], "map-watch") && argc == 3)
        return mapWatch(c, xcb_window_t(std::strtoul(argv[2], nullptr, 0)));
    return usage();
}
