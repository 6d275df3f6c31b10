/*
 * Takes the libxcb functions from the copy that the process has already loaded, and keeps them in
 * one shared table bound to Qt's connection. calls() is the way in: once an X11 connection exists,
 * its first call has lookAll fill the table, and the outcome, null included, is kept for good.
 * lookAll also reads the root window, the depth and the request limit from the connection's setup,
 * and makes a graphics context where 32-bit pixels fit the server. The members call through the
 * looked-up pointers, so they need a table that calls() returned.
 */
#include "platform/x11/xcb_calls.h"

#include <QGuiApplication>

#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace gp::xcb {

namespace {

// The address from dlsym is cast to the type of the destination, which its decltype takes from the
// libxcb header. A missing name gives false, which ends the chain in lookAll.
template <typename F> bool look(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// The setup's lists walked as the protocol lays them out, to need no more of libxcb.
bool rgb32Pixels(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // Least significant byte first puts a pixel 0xRRGGBB into memory as blue, green, red, pad.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth != 24)
        return false;
    // The formats begin after the fixed part of the setup and the vendor string, which is padded
    // to four bytes: a length of 21 takes (21 + 3) & ~3 = 24, a length of 20 stays 20.
    auto* format = reinterpret_cast<const xcb_format_t*>(reinterpret_cast<const char*>(setup + 1) +
                                                         ((setup->vendor_len + 3) & ~3));
    bool units32 = false;
    // A server may also pack depth 24 into 24-bit units, and rows of 32-bit pixels would then be
    // misread.
    for (int i = 0; i < setup->pixmap_formats_len; ++i)
        if (format[i].depth == 24)
            units32 = format[i].bits_per_pixel == 32 && format[i].scanline_pad == 32;
    if (!units32)
        return false;
    auto* depth = reinterpret_cast<const xcb_depth_t*>(screen + 1);
    // Each depth is followed by its own visuals, so the list has no fixed stride and can't be
    // indexed like the formats.
    for (int d = 0; d < screen->allowed_depths_len; ++d) {
        auto* visual = reinterpret_cast<const xcb_visualtype_t*>(depth + 1);
        for (int v = 0; v < depth->visuals_len; ++v)
            if (visual[v].visual_id == screen->root_visual)
                return depth->depth == 24 && visual[v]._class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                       visual[v].red_mask == 0xff0000 && visual[v].green_mask == 0xff00 &&
                       visual[v].blue_mask == 0xff;
        // The next depth begins where this one's visuals end.
        depth = reinterpret_cast<const xcb_depth_t*>(visual + depth->visuals_len);
    }
    return false;
}

bool lookAll(Calls& x) {
    // RTLD_NOLOAD gives a handle just when the library is loaded already, so the functions come
    // from a copy in use and none is brought in. The handle stays open, as the pointers are kept.
    void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    decltype(&xcb_get_setup) getSetup = nullptr;
    decltype(&xcb_setup_roots_iterator) roots = nullptr;
    const bool ok =
        lib && look(lib, "xcb_get_setup", getSetup) &&
        look(lib, "xcb_setup_roots_iterator", roots) &&
        look(lib, "xcb_intern_atom", x.internAtom) &&
        look(lib, "xcb_intern_atom_reply", x.internAtomReply) &&
        look(lib, "xcb_change_property", x.changeProperty) &&
        look(lib, "xcb_delete_property", x.deleteProperty) &&
        look(lib, "xcb_get_property", x.getProperty) &&
        look(lib, "xcb_get_property_reply", x.getPropertyReply) &&
        look(lib, "xcb_get_property_value", x.getPropertyValue) &&
        look(lib, "xcb_get_property_value_length", x.getPropertyValueLength) &&
        look(lib, "xcb_map_window", x.mapWindow) &&
        look(lib, "xcb_unmap_window", x.unmapWindow) &&
        look(lib, "xcb_configure_window", x.configureWindow) &&
        look(lib, "xcb_send_event", x.sendEvent) &&
        look(lib, "xcb_flush", x.flush) && look(lib, "xcb_query_tree", x.queryTree) &&
        look(lib, "xcb_query_tree_reply", x.queryTreeReply) &&
        look(lib, "xcb_query_tree_children", x.queryTreeChildren) &&
        look(lib, "xcb_query_tree_children_length", x.queryTreeChildrenLength) &&
        look(lib, "xcb_get_geometry", x.getGeometry) &&
        look(lib, "xcb_get_geometry_reply", x.getGeometryReply) &&
        look(lib, "xcb_query_pointer", x.queryPointer) &&
        look(lib, "xcb_query_pointer_reply", x.queryPointerReply) &&
        look(lib, "xcb_generate_id", x.generateId) &&
        look(lib, "xcb_create_window", x.createWindow) &&
        look(lib, "xcb_destroy_window", x.destroyWindow) &&
        look(lib, "xcb_create_gc", x.createGc) && look(lib, "xcb_put_image", x.putImage) &&
        look(lib, "xcb_get_extension_data", x.extensionData);
    if (!ok)
        return false;
    // Needs x.c set by the caller. The setup belongs to the connection and is not freed.
    const xcb_setup_t* setup = getSetup(x.c);
    const xcb_screen_t* screen = roots(setup).data;
    x.root = screen->root;
    x.rootDepth = screen->root_depth;
    // The protocol counts request lengths in units of four bytes: 65535 units are 262140 bytes.
    x.maxRequestBytes = uint32_t(setup->maximum_request_length) * 4;
    x.rgb32Pixels = rgb32Pixels(setup, screen);
    if (x.rgb32Pixels) {
        x.rootGc = x.generateId(x.c);
        const uint32_t noExposures = 0;
        // Without this, copies made with the context would put exposure events into the queue that
        // Qt reads.
        x.createGc(x.c, x.rootGc, x.root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    return true;
}

} // namespace

uint8_t Calls::xinputOpcode() const {
    // Qt carries its own copy of the extension's library, whose record of it is not to be had.
    static const uint8_t opcode = [this]() -> uint8_t {
        // Static because libxcb numbers the extension in this record and caches the answer under
        // that number. The reply belongs to that cache, so it is not freed.
        static xcb_extension_t xinput{"XInputExtension", 0};
        const xcb_query_extension_reply_t* r = extensionData(c, &xinput);
        return r && r->present ? r->major_opcode : 0;
    }();
    return opcode;
}

xcb_atom_t Calls::atom(const char* name) const {
    xcb_atom_t a = XCB_ATOM_NONE;
    atoms({{name, &a}});
    return a;
}

void Calls::atoms(std::initializer_list<std::pair<const char*, xcb_atom_t*>> wanted) const {
    // Every request leaves before the first reply is awaited: one round trip for all.
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(wanted.size());
    // The 0 has the server create a name it does not know yet.
    for (const auto& [name, atom] : wanted)
        cookies.push_back(internAtom(c, 0, uint16_t(std::strlen(name)), name));
    auto cookie = cookies.cbegin();
    for (const auto& entry : wanted) {
        // Replies are taken in the order of the requests, which pairs each cookie with its entry.
        xcb_intern_atom_reply_t* r = internAtomReply(c, *cookie++, nullptr);
        *entry.second = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
    }
}

const Calls* calls() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    // The checks above stay outside the static, so a call before the application exists does not
    // settle the answer as null.
    static const Calls* const found = [&]() -> const Calls* {
        static Calls x;
        x.c = x11->connection();
        return lookAll(x) ? &x : nullptr;
    }();
    return found;
}

} // namespace gp::xcb
