// Times what the X server sees, on the display in DISPLAY:
//   x11_probe touch WINDOW X Y AWAY_X AWAY_Y COUNT [SETTLE_MS [R G B]]
//       moves the pointer onto a mapped window and times until the window is unmapped, COUNT
//       times (the window must come back by itself between touches), SETTLE_MS after it came
//       back (100) and, with a colour, after the screen shows that colour at X, Y again;
//   x11_probe floor COUNT
//       times the X server unmapping a window of our own on request;
//   x11_probe startup X Y R G B -- PROGRAM [ARGS...]
//       starts PROGRAM and times until the screen pixel at X, Y has the colour R, G, B.
// Prints one time in milliseconds per line, then "median MS".
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "x11_probe: %s\n", what);
    std::exit(2);
}

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    Connection() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c))
            fail("cannot open the display");
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    ~Connection() { xcb_disconnect(c); }

    bool viewable(xcb_window_t w) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> r(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr),
            &std::free);
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Waits for an event of a type on a window; false at the deadline.
    bool waitFor(uint8_t type, xcb_window_t w, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_poll_for_event(c),
                                                                       &std::free);
            if (!e) {
                if (xcb_connection_has_error(c))
                    fail("connection lost");
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            const uint8_t t = e->response_type & 0x7f;
            if (t == type && type == XCB_UNMAP_NOTIFY &&
                reinterpret_cast<xcb_unmap_notify_event_t*>(e.get())->window == w)
                return true;
            if (t == type && type == XCB_MAP_NOTIFY &&
                reinterpret_cast<xcb_map_notify_event_t*>(e.get())->window == w)
                return true;
        }
        return false;
    }

    // Moves the pointer as a mouse would, through the XTEST extension (a warp reaches Qt's
    // XInput 2 handling differently). Sent by hand: the request is small and libxcb-xtest is not
    // always installed.
    void move(int x, int y) {
        struct FakeInput {
            uint8_t major, minor;
            uint16_t length;
            uint8_t type, detail;
            uint8_t pad0[2];
            uint32_t time;
            xcb_window_t root;
            uint8_t pad1[8];
            int16_t rootX, rootY;
            uint8_t pad2[7];
            uint8_t deviceid;
        } req{};
        static_assert(sizeof(FakeInput) == 36);
        static xcb_extension_t xtest = {"XTEST", 0};
        static const xcb_protocol_request_t proto = {2, &xtest, 2 /* FakeInput */, 1};
        req.type = XCB_MOTION_NOTIFY;
        req.root = screen->root;
        req.rootX = int16_t(x);
        req.rootY = int16_t(y);
        iovec parts[4];
        parts[2].iov_base = &req;
        parts[2].iov_len = sizeof(req);
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        xcb_send_request(c, 0, parts + 2, &proto);
        xcb_flush(c);
    }

    // Shows a small black window of our own over a point, above all others, and takes it away.
    void cover(int x, int y) {
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(x - 4),
                          int16_t(y - 4), 9, 9, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(c, w);
        xcb_flush(c);
        waitFor(XCB_MAP_NOTIFY, w, Clock::now() + std::chrono::seconds(5));
        xcb_destroy_window(c, w);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // The colour of one screen pixel, 0xRRGGBB, or -1.
    long pixel(int x, int y) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                              int16_t(x), int16_t(y), 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (!r || xcb_get_image_data_length(r.get()) < 4)
            return -1;
        uint32_t v;
        std::memcpy(&v, xcb_get_image_data(r.get()), 4);
        return long(v & 0xFFFFFF);
    }
};

void report(std::vector<double> t) {
    for (double v : t)
        std::printf("%.3f\n", v);
    std::sort(t.begin(), t.end());
    const size_t n = t.size();
    std::printf("median %.3f\n", n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2);
}

int touch(int argc, char** argv) {
    if (argc < 8)
        fail("touch WINDOW X Y AWAY_X AWAY_Y COUNT");
    const auto w = xcb_window_t(std::strtoul(argv[2], nullptr, 0));
    const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
    const int ax = std::atoi(argv[5]), ay = std::atoi(argv[6]);
    const int count = std::atoi(argv[7]);
    const int settleMs = argc > 8 ? std::atoi(argv[8]) : 100;
    // A compositor may draw a huge window seconds after it was mapped; a hand waits for it.
    const long seen = argc > 11 ? long(std::atoi(argv[9])) << 16 | std::atoi(argv[10]) << 8 |
                                      std::atoi(argv[11])
                                : -1;
    const auto near = [](long a, long b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 8)
                return false;
        return true;
    };
    Connection x11;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x11.c, w, XCB_CW_EVENT_MASK, &mask);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        x11.move(ax, ay);
        // A compositor may keep the X server busy for seconds with a huge window just shown.
        const auto back = Clock::now() + std::chrono::seconds(60);
        // Looked at when it is mapped, and now and then: the frame around it may come later.
        // A probe that asked every few milliseconds would be most of the X server's work.
        while (!x11.viewable(w)) {
            if (Clock::now() > back)
                fail("the window did not come back");
            x11.waitFor(XCB_MAP_NOTIFY, w, Clock::now() + std::chrono::milliseconds(20));
        }
        while (seen >= 0 && !near(x11.pixel(x, y), seen)) {
            if (Clock::now() > back)
                fail("the window came back but was not drawn");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Let the program settle after showing the window, as a user's hand would.
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        while (xcb_generic_event_t* e = xcb_poll_for_event(x11.c))
            std::free(e);
        const auto t0 = Clock::now();
        x11.move(x, y);
        if (!x11.waitFor(XCB_UNMAP_NOTIFY, w, t0 + std::chrono::seconds(60)))
            fail("the window was not unmapped");
        times.push_back(ms(t0, Clock::now()));
    }
    report(times);
    return 0;
}

int floor(int argc, char** argv) {
    const int count = argc > 2 ? std::atoi(argv[2]) : 20;
    Connection x11;
    const xcb_window_t w = xcb_generate_id(x11.c);
    const uint32_t values[] = {1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(x11.c, XCB_COPY_FROM_PARENT, w, x11.screen->root, 10, 10, 120, 90, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x11.screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        xcb_map_window(x11.c, w);
        xcb_flush(x11.c);
        if (!x11.waitFor(XCB_MAP_NOTIFY, w, Clock::now() + std::chrono::seconds(5)))
            fail("our window was not mapped");
        const auto t0 = Clock::now();
        xcb_unmap_window(x11.c, w);
        xcb_flush(x11.c);
        if (!x11.waitFor(XCB_UNMAP_NOTIFY, w, t0 + std::chrono::seconds(5)))
            fail("our window was not unmapped");
        times.push_back(ms(t0, Clock::now()));
    }
    report(times);
    return 0;
}

// Asked to end, and made to after a while: feh, told while it waits for X events, may go on
// waiting.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    const auto patience = Clock::now() + std::chrono::seconds(2);
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > patience) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int startup(int argc, char** argv) {
    int sep = 0;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0) {
            sep = i;
            break;
        }
    if (sep != 7 || sep + 1 >= argc)
        fail("startup X Y R G B -- PROGRAM [ARGS...]");
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    const int want[3] = {std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
    Connection x11;
    auto matches = [&](long p) {
        if (p < 0)
            return false;
        const int got[3] = {int(p >> 16) & 255, int(p >> 8) & 255, int(p) & 255};
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 8)
                return false;
        return true;
    };
    // The windows of a program that just ended leave the screen when the server has noticed.
    // A window manager's frame that lost its client may keep the client's last pixels for a
    // while (it has no background of its own): a window of ours over the pixel, shown and taken
    // away, leaves black there, unless a live window paints itself again.
    auto clear = Clock::now() + std::chrono::seconds(1);
    for (bool covered = false; matches(x11.pixel(x, y));) {
        if (Clock::now() > clear) {
            if (covered)
                fail("the pixel already has the colour: a window of an earlier run is still "
                     "there");
            x11.cover(x, y);
            covered = true;
            clear = Clock::now() + std::chrono::seconds(15);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawn(&pid, argv[sep + 1], nullptr, nullptr, argv + sep + 1, environ) != 0)
        fail("cannot start the program");
    const auto deadline = t0 + std::chrono::seconds(20);
    bool seen = false;
    while (Clock::now() < deadline)
        if ((seen = matches(x11.pixel(x, y))))
            break;
    const double t = ms(t0, Clock::now());
    stop(pid);
    if (!seen)
        fail("the colour never appeared");
    report({t});
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "touch")
        return touch(argc, argv);
    if (mode == "floor")
        return floor(argc, argv);
    if (mode == "startup")
        return startup(argc, argv);
    if (mode == "move") {
        Connection x11;
        x11.move(std::atoi(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    fail("touch | floor | startup");
}
