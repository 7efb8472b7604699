#include "platform/linux/X11Windows.h"

namespace X11Windows {

xcb_window_t activeWindow(XcbConnection &connection)
{
    return connection.cardinalProperty(connection.root(), connection.atom("_NET_ACTIVE_WINDOW"))
        .value_or(XCB_WINDOW_NONE);
}

QList<xcb_window_t> clientWindows(XcbConnection &connection)
{
    for (const char *name : { "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST" }) {
        const std::optional<XcbProperty> list =
            connection.property(connection.root(), connection.atom(name), 64 * 1024);
        if (list && list->format == 32)
            return list->values32();
    }
    return {};
}

std::optional<qint32> processId(XcbConnection &connection, xcb_window_t window)
{
    const std::optional<quint32> pid =
        connection.cardinalProperty(window, connection.atom("_NET_WM_PID"));
    if (!pid || *pid == 0 || *pid > quint32(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(*pid);
}

QList<std::optional<qint32>> processIds(XcbConnection &connection,
                                        const QList<xcb_window_t> &windows)
{
    xcb_connection_t *c = connection.get();
    const xcb_atom_t pidAtom = connection.atom("_NET_WM_PID");
    QList<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.append(xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
    QList<std::optional<qint32>> pids;
    pids.reserve(windows.size());
    for (const auto &cookie : std::as_const(cookies)) {
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
        std::optional<qint32> pid;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= 4) {
            const quint32 value = *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
            if (value != 0 && value <= quint32(std::numeric_limits<qint32>::max()))
                pid = qint32(value);
        }
        pids.append(pid);
    }
    return pids;
}

std::optional<WmClass> wmClass(XcbConnection &connection, xcb_window_t window)
{
    const std::optional<XcbProperty> value = connection.property(window, XCB_ATOM_WM_CLASS, 4096);
    if (!value || value->format != 8)
        return std::nullopt;
    // Two NUL-terminated Latin-1 strings: instance, then class.
    const QList<QByteArray> parts = value->data.split('\0');
    WmClass result { QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1)) };
    if (result.instance.isEmpty() && result.className.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> gtkApplicationId(XcbConnection &connection, xcb_window_t window)
{
    std::optional<QString> id =
        connection.textProperty(window, connection.atom("_GTK_APPLICATION_ID"));
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

std::optional<QString> title(XcbConnection &connection, xcb_window_t window)
{
    if (std::optional<QString> name =
            connection.textProperty(window, connection.atom("_NET_WM_NAME")))
        return name;
    return connection.textProperty(window, XCB_ATOM_WM_NAME);
}

void requestActivation(XcbConnection &connection, xcb_window_t window)
{
    constexpr quint32 sourceIndicationPager = 2;
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = connection.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = sourceIndicationPager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = 0;
    xcb_send_event(connection.get(), 0, connection.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    connection.flush();
}

} // namespace X11Windows
