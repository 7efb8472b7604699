#include "platform/linux/XcbConnection.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

QList<quint32> XcbProperty::values32() const
{
    QList<quint32> values;
    if (format != 32)
        return values;
    const qsizetype count = data.size() / 4;
    values.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        quint32 value = 0;
        std::memcpy(&value, data.constData() + i * 4, 4);
        values.append(value);
    }
    return values;
}

XcbConnection::XcbConnection(const QByteArray &display)
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem > 0)
        m_root = screens.data->root;
}

XcbConnection::~XcbConnection()
{
    // xcb_connect never returns null; an errored connection must still be disconnected.
    xcb_disconnect(m_connection);
}

bool XcbConnection::isValid() const
{
    return xcb_connection_has_error(m_connection) == 0 && m_root != XCB_WINDOW_NONE;
}

int XcbConnection::fileDescriptor() const
{
    return xcb_get_file_descriptor(m_connection);
}

quint32 XcbConnection::maximumRequestBytes() const
{
    if (!isValid())
        return 0;
    return xcb_get_maximum_request_length(m_connection) * 4;
}

xcb_atom_t XcbConnection::atom(const QByteArray &name)
{
    const auto found = m_atoms.find(name.toStdString());
    if (found != m_atoms.end())
        return found->second;
    internAtoms({ name });
    const auto added = m_atoms.find(name.toStdString());
    return added == m_atoms.end() ? xcb_atom_t(XCB_ATOM_NONE) : added->second;
}

void XcbConnection::internAtoms(const QList<QByteArray> &names)
{
    if (!isValid())
        return;
    std::vector<std::pair<QByteArray, xcb_intern_atom_cookie_t>> cookies;
    for (const QByteArray &name : names) {
        if (m_atoms.count(name.toStdString()) != 0)
            continue;
        cookies.emplace_back(name, xcb_intern_atom(m_connection, 0, name.size(), name.constData()));
    }
    for (const auto &[name, cookie] : cookies) {
        XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
        if (reply)
            m_atoms.emplace(name.toStdString(), reply->atom);
    }
}

QByteArray XcbConnection::atomName(xcb_atom_t atom)
{
    const QList<QByteArray> names = atomNames({ atom });
    return names.value(0);
}

QList<QByteArray> XcbConnection::atomNames(const QList<quint32> &atoms)
{
    QList<QByteArray> names;
    if (!isValid())
        return QList<QByteArray>(atoms.size());
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(atoms.size());
    for (quint32 atom : atoms)
        cookies.push_back(xcb_get_atom_name(m_connection, atom));
    for (const xcb_get_atom_name_cookie_t &cookie : cookies) {
        XcbPtr<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection, cookie, nullptr));
        names.append(reply ? QByteArray(xcb_get_atom_name_name(reply.get()),
                                        xcb_get_atom_name_name_length(reply.get()))
                           : QByteArray());
    }
    return names;
}

std::optional<XcbProperty> XcbConnection::property(xcb_window_t window, xcb_atom_t property,
                                                   quint32 maxBytes, bool remove)
{
    if (!isValid() || window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    const quint32 longs = maxBytes / 4 + (maxBytes % 4 != 0 ? 1 : 0);
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        m_connection, remove ? 1 : 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    XcbProperty result;
    result.type = reply->type;
    result.format = reply->format;
    result.bytesAfter = reply->bytes_after;
    const int length = xcb_get_property_value_length(reply.get());
    result.data =
        QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
    return result;
}

std::optional<QString> XcbConnection::textProperty(xcb_window_t window, xcb_atom_t property)
{
    const std::optional<XcbProperty> value = this->property(window, property, 64 * 1024);
    if (!value || value->format != 8)
        return std::nullopt;
    QByteArray bytes = value->data;
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    if (value->type == atom("UTF8_STRING"))
        return QString::fromUtf8(bytes);
    // STRING is Latin-1 by definition; COMPOUND_TEXT is read as Latin-1 too, which is right
    // for its ASCII part and keeps the rest readable.
    return QString::fromLatin1(bytes);
}

std::optional<quint32> XcbConnection::cardinalProperty(xcb_window_t window, xcb_atom_t property)
{
    const std::optional<XcbProperty> value = this->property(window, property, 4);
    if (!value || value->format != 32 || value->data.size() < 4)
        return std::nullopt;
    return value->values32().value(0);
}

xcb_window_t XcbConnection::createHelperWindow(quint32 eventMask)
{
    if (!isValid())
        return XCB_WINDOW_NONE;
    const xcb_window_t window = xcb_generate_id(m_connection);
    const quint32 values[] = { eventMask };
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    flush();
    return window;
}

xcb_timestamp_t XcbConnection::serverTime(xcb_window_t window, QDeadlineTimer deadline)
{
    const xcb_atom_t marker = atom("_QUILLET_TIMESTAMP");
    if (!isValid() || marker == XCB_ATOM_NONE)
        return 0;
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, window, marker, XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    std::vector<XcbPtr<xcb_generic_event_t>> others;
    xcb_timestamp_t time = 0;
    while (XcbPtr<xcb_generic_event_t> event = nextEvent(deadline)) {
        if (xcbEventType(event.get()) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
            if (notify->window == window && notify->atom == marker) {
                time = notify->time;
                break;
            }
        }
        others.push_back(std::move(event));
    }
    for (auto it = others.rbegin(); it != others.rend(); ++it)
        pushBack(std::move(*it));
    return time;
}

void XcbConnection::flush()
{
    if (isValid())
        xcb_flush(m_connection);
}

XcbPtr<xcb_generic_event_t> XcbConnection::nextEvent(QDeadlineTimer deadline)
{
    if (!m_pending.empty()) {
        XcbPtr<xcb_generic_event_t> event = std::move(m_pending.back());
        m_pending.pop_back();
        return event;
    }
    if (!isValid())
        return nullptr;
    xcb_flush(m_connection);
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            return XcbPtr<xcb_generic_event_t>(event);
        if (xcb_connection_has_error(m_connection))
            return nullptr;
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return nullptr;
        pollfd watched { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        const int ready =
            ::poll(&watched, 1, remaining < 0 ? -1 : int(qMin<qint64>(remaining, 1 << 30)));
        if (ready == 0)
            return nullptr;
        if (ready < 0 && errno != EINTR)
            return nullptr;
    }
}

void XcbConnection::pushBack(XcbPtr<xcb_generic_event_t> event)
{
    // m_pending is a stack: the last one pushed back is the next one returned.
    m_pending.push_back(std::move(event));
}

XcbWakeup::XcbWakeup()
    : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{ }

XcbWakeup::~XcbWakeup()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void XcbWakeup::wake()
{
    const quint64 one = 1;
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) { }
}

bool XcbWakeup::waitForEvents(xcb_connection_t *c, int timeoutMs)
{
    pollfd watched[2] = { { xcb_get_file_descriptor(c), POLLIN, 0 }, { m_fd, POLLIN, 0 } };
    if (::poll(watched, 2, timeoutMs) < 0 && errno != EINTR)
        return false;
    if (watched[1].revents != 0) {
        quint64 count = 0;
        while (::read(m_fd, &count, sizeof count) < 0 && errno == EINTR) { }
    }
    return true;
}
