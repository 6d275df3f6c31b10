#pragma once
// The X11 room: everything that speaks to the X server or the window manager beside Qt. Only
// here may xcb be included (the build checks it); the rest calls in through plain Qt types.
//
// The X requests the program makes beside Qt's own. libxcb is already in the process through
// Qt's X11 platform plugin; its functions are looked up there once, so that the program needs
// no X11 library at build time.
#include <xcb/xcb.h>

#include <initializer_list>
#include <utility>

namespace gp::xcb {

struct Calls {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_change_property) changeProperty = nullptr;
    decltype(&xcb_delete_property) deleteProperty = nullptr;
    decltype(&xcb_get_property) getProperty = nullptr;
    decltype(&xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&xcb_get_property_value) getPropertyValue = nullptr;
    decltype(&xcb_get_property_value_length) getPropertyValueLength = nullptr;
    decltype(&xcb_map_window) mapWindow = nullptr;
    decltype(&xcb_unmap_window) unmapWindow = nullptr;
    decltype(&xcb_configure_window) configureWindow = nullptr;
    decltype(&xcb_send_event) sendEvent = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    decltype(&xcb_query_tree) queryTree = nullptr;
    decltype(&xcb_query_tree_reply) queryTreeReply = nullptr;
    decltype(&xcb_query_tree_children) queryTreeChildren = nullptr;
    decltype(&xcb_query_tree_children_length) queryTreeChildrenLength = nullptr;
    decltype(&xcb_get_geometry) getGeometry = nullptr;
    decltype(&xcb_get_geometry_reply) getGeometryReply = nullptr;
    decltype(&xcb_query_pointer) queryPointer = nullptr;
    decltype(&xcb_query_pointer_reply) queryPointerReply = nullptr;
    decltype(&xcb_generate_id) generateId = nullptr;
    decltype(&xcb_create_window) createWindow = nullptr;
    decltype(&xcb_destroy_window) destroyWindow = nullptr;
    decltype(&xcb_create_gc) createGc = nullptr;
    decltype(&xcb_put_image) putImage = nullptr;
    decltype(&xcb_get_extension_data) extensionData = nullptr;

    // Pixels as a 32-bit QImage holds them (blue, green, red, pad in memory) are what the server
    // takes for its root depth: 24 bits of TrueColor in 32-bit units, least significant byte
    // first. A graphics context for that depth, and the largest request the server takes.
    bool rgb32Pixels = false;
    uint8_t rootDepth = 0;
    xcb_gcontext_t rootGc = 0;
    uint32_t maxRequestBytes = 0;

    // The major opcode of the X Input extension, whose events Qt selects in place of the core
    // crossings and motions; 0 where the server has none. Asked once, at the first call.
    uint8_t xinputOpcode() const;
    // The atom of a name, XCB_ATOM_NONE where the server gives none.
    xcb_atom_t atom(const char* name) const;
    // The atoms of several names, in one round trip.
    void atoms(std::initializer_list<std::pair<const char*, xcb_atom_t*>> wanted) const;
};

// Qt's connection and the functions; null where the program runs on no X server.
const Calls* calls();

} // namespace gp::xcb
