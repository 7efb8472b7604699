#include "platform/linux/X11ClipboardWatcher.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xfixes.h>

X11ClipboardWatcher::X11ClipboardWatcher(const QByteArray &display, const QByteArray &selection)
    : m_connection(display)
{
    if (!m_connection.isValid())
        return;
    xcb_connection_t *c = m_connection.get();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    XcbPtr<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr));
    if (!version)
        return;
    m_firstEvent = extension->first_event;
    m_selection = m_connection.atom(selection);
    const xcb_window_t window = m_connection.createHelperWindow(0);
    if (m_selection == XCB_ATOM_NONE || window == XCB_WINDOW_NONE)
        return;
    const xcb_void_cookie_t selected = xcb_xfixes_select_selection_input_checked(
        c, window, m_selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    if (XcbPtr<xcb_generic_error_t> error { xcb_request_check(c, selected) })
        return;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return;
    m_valid = true;
    m_thread = std::thread([this] { run(); });
}

X11ClipboardWatcher::~X11ClipboardWatcher()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void X11ClipboardWatcher::countOwnChange(xcb_window_t owner)
{
    std::lock_guard lock(m_mutex);
    m_ownWindows.insert(owner);
    m_count.fetch_add(1, std::memory_order_acq_rel);
}

void X11ClipboardWatcher::run()
{
    xcb_connection_t *c = m_connection.get();
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return;
        pollfd watched[2] = { { xcb_get_file_descriptor(c), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        if (watched[1].revents != 0)
            return;
    }
}

void X11ClipboardWatcher::handle(const xcb_generic_event_t *event)
{
    if (xcbEventType(event) != m_firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection != m_selection)
        return;
    std::lock_guard lock(m_mutex);
    const bool own = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
        && m_ownWindows.count(notify->owner) != 0;
    if (!own)
        m_count.fetch_add(1, std::memory_order_acq_rel);
    m_notices.fetch_add(1, std::memory_order_acq_rel);
}
