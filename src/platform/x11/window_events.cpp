#include "platform/x11/window_events.h"

#include <xcb/xcb.h>

namespace gp::x11 {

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

} // namespace gp::x11
