#include "platform/x11/startup_notice.h"

#include "platform/x11/xcb_calls.h"

#include <algorithm>
#include <cstring>

namespace gp::startup {

QByteArray removeMessage(const QByteArray& id) {
    QByteArray value = id;
    if (std::any_of(id.begin(), id.end(),
                    [](char c) { return c == ' ' || c == '"' || c == '\\'; })) {
        value = "\"";
        for (const char c : id) {
            if (c == '"' || c == '\\')
                value += '\\';
            value += c;
        }
        value += '"';
    }
    return "remove: ID=" + value;
}

void sendRemove(const QByteArray& id) {
    if (id.isEmpty())
        return;
    const xcb::Calls* x = xcb::calls();
    if (!x)
        return;
    // An X message: the text in pieces of 20 bytes, ended by a nul byte, each piece a client
    // message from one window of its own, to the root window with the property-change mask.
    const xcb_window_t sender = x->generateId(x->c);
    x->createWindow(x->c, XCB_COPY_FROM_PARENT, sender, x->root, -100, -100, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_atom_t begin = XCB_ATOM_NONE, more = XCB_ATOM_NONE;
    x->atoms({{"_NET_STARTUP_INFO_BEGIN", &begin}, {"_NET_STARTUP_INFO", &more}});
    const QByteArray text = removeMessage(id) + '\0';
    for (qsizetype at = 0; at < text.size(); at += 20) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 8;
        e.window = sender;
        e.type = at == 0 ? begin : more;
        std::memcpy(e.data.data8, text.constData() + at,
                    size_t(std::min<qsizetype>(20, text.size() - at)));
        x->sendEvent(x->c, 0, x->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                     reinterpret_cast<const char*>(&e));
    }
    x->destroyWindow(x->c, sender);
    x->flush(x->c);
}

} // namespace gp::startup
