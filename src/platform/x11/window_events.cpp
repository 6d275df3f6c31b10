#include "platform/x11/window_events.h"

#include "platform/x11/xcb_calls.h"

#include <xcb/xcb.h>

#include <cstring>

namespace gp::x11 {

namespace {

// The X Input events that stand for the core crossings and motions, as libxcb hands them on:
// the full sequence number put in after the first 32 bytes.
constexpr uint16_t kXiMotion = 6, kXiEnter = 7, kXiFocusOut = 10;
constexpr std::size_t kXiEventWindowAt = 24, kXiEnterModeAt = 18, kXiEnterButtonsLenAt = 54,
                      kXiEnterButtonsAt = 76;

// The X Input event's type, 0 for any other event.
uint16_t xiType(const xcb_generic_event_t* ev) {
    if ((ev->response_type & 0x7f) != XCB_GE_GENERIC)
        return 0;
    const xcb::Calls* x = xcb::calls();
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
    return x && x->xinputOpcode() && ge->extension == x->xinputOpcode() ? ge->event_type : 0;
}

template <typename T> T field(const xcb_generic_event_t* ev, std::size_t at) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(ev) + at, sizeof v);
    return v;
}

} // namespace

WindowEvent windowEvent(const void* message) {
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    switch (ev->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        return {WindowEvent::Mapped,
                WId(reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window)};
    case XCB_UNMAP_NOTIFY:
        return {WindowEvent::Unmapped};
    case XCB_DESTROY_NOTIFY:
        return {WindowEvent::Destroyed,
                WId(reinterpret_cast<const xcb_destroy_notify_event_t*>(ev)->window)};
    case XCB_ENTER_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_enter_notify_event_t*>(ev);
        constexpr uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                                     XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
        if (e->mode == XCB_NOTIFY_MODE_NORMAL && !(e->state & buttons))
            return {WindowEvent::Entered, WId(e->event)};
        break;
    }
    case XCB_GE_GENERIC:
        // Where the server has the X Input extension Qt takes its crossings and drops the core
        // ones before the window sees them.
        if (xiType(ev) == kXiEnter &&
            field<uint8_t>(ev, kXiEnterModeAt) == XCB_NOTIFY_MODE_NORMAL) {
            const uint16_t words = field<uint16_t>(ev, kXiEnterButtonsLenAt);
            const uint32_t held = words ? field<uint32_t>(ev, kXiEnterButtonsAt) : 0;
            if (!(held & 0x3e)) // buttons 1 to 5
                return {WindowEvent::Entered, WId(field<uint32_t>(ev, kXiEventWindowAt))};
        }
        break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        return {WindowEvent::Key};
    case XCB_CONFIGURE_NOTIFY:
        if (ev->response_type & 0x80)
            return {WindowEvent::MovedByWindowManager};
        break;
    default:
        break;
    }
    return {};
}

bool toolkitOnly(const void* message, WId window, const QRect& geometry) {
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    const auto w = xcb_window_t(window);
    switch (ev->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        return reinterpret_cast<const xcb_map_notify_event_t*>(ev)->window == w;
    case XCB_UNMAP_NOTIFY:
        return reinterpret_cast<const xcb_unmap_notify_event_t*>(ev)->window == w;
    case XCB_REPARENT_NOTIFY:
        return reinterpret_cast<const xcb_reparent_notify_event_t*>(ev)->window == w;
    case XCB_PROPERTY_NOTIFY:
        return reinterpret_cast<const xcb_property_notify_event_t*>(ev)->window == w;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        return reinterpret_cast<const xcb_enter_notify_event_t*>(ev)->event == w;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
        return reinterpret_cast<const xcb_focus_in_event_t*>(ev)->event == w;
    case XCB_GE_GENERIC: {
        // Crossings, motions and focus; never a button, whose press and release the toolkit
        // pairs.
        const uint16_t type = xiType(ev);
        return type >= kXiMotion && type <= kXiFocusOut &&
               field<uint32_t>(ev, kXiEventWindowAt) == w;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
        if (e->window != w || e->width != geometry.width() || e->height != geometry.height())
            return false;
        // The server's own reports place the window in its parent, a frame that the window
        // manager may have changed; only the window manager's tell the place on the screen.
        return !(ev->response_type & 0x80) || (e->x == geometry.x() && e->y == geometry.y());
    }
    default:
        return false;
    }
}

} // namespace gp::x11
