#include "platform/xcb_calls.h"

#ifdef GP_HAVE_XCB
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace gp::xcb {

namespace {

template <typename F> bool look(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

bool lookAll(Calls& x) {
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
        look(lib, "xcb_destroy_window", x.destroyWindow);
    if (ok)
        x.root = roots(getSetup(x.c)).data->root;
    return ok;
}

} // namespace

xcb_atom_t Calls::atom(const char* name) const {
    xcb_intern_atom_reply_t* r =
        internAtomReply(c, internAtom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

const Calls* calls() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    static const Calls* const found = [&]() -> const Calls* {
        static Calls x;
        x.c = x11->connection();
        return lookAll(x) ? &x : nullptr;
    }();
    return found;
}

} // namespace gp::xcb
#endif
