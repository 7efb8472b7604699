/*
 * Runs a thread on its own X connection that reads XFixes selection-owner notices, notes where
 * each change by another client came from, then raises the change count. The constructor sets up
 * every piece and only then marks the watcher valid and starts the thread. The destructor wakes
 * that thread through an eventfd and joins it. A change announced through countOwnChange is
 * counted at once, and its later notice only raises the notice count. Origins are found on the
 * watcher's thread before the count rises, and origin() reads them under the mutex.
 */
#include "platform/linux/X11ClipboardWatcher.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xfixes.h>

namespace {

// Origins kept for sources that start reading after a few more changes.
constexpr std::size_t maxOrigins = 64;

} // namespace

X11ClipboardWatcher::X11ClipboardWatcher(const QByteArray &display, const QByteArray &selection)
    : m_connection(display)
{
    // Each early return leaves m_valid false and starts no thread, so the count stays 0 and
    // setChangeHandler refuses.
    if (!m_connection.isValid())
        return;
    xcb_connection_t *c = m_connection.get();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    // The version is negotiated before any other XFixes request is sent, as the extension
    // requires.
    XcbPtr<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr));
    if (!version)
        return;
    // XFixes events carry codes offset by this base; handle() adds the selection-notify code to
    // it.
    m_firstEvent = extension->first_event;
    m_connection.internAtoms({ selection, "CLIPBOARD_MANAGER", "_NET_ACTIVE_WINDOW" });
    m_selection = m_connection.atom(selection);
    m_managerSelection = m_connection.atom("CLIPBOARD_MANAGER");
    m_activeWindowAtom = m_connection.atom("_NET_ACTIVE_WINDOW");
    // A mask of 0x1FFFFF, for example, makes clientOf give 0x3200000 for both window 0x3200004 and
    // window 0x3200010.
    m_clientMask = xcb_get_setup(c)->resource_id_mask;
    if (const xcb_query_extension_reply_t *res = xcb_get_extension_data(c, &xcb_res_id);
        res && res->present) {
        // Process ids of clients came with version 1.2.
        XcbPtr<xcb_res_query_version_reply_t> resVersion(
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        // Without version 1.2 or a reply, process lookups stay off and origins carry no owner
        // process.
        m_hasResourceExtension = resVersion
            && (resVersion->server_major > 1
                || (resVersion->server_major == 1 && resVersion->server_minor >= 2));
    }
    const xcb_window_t window = m_connection.createHelperWindow(0);
    if (m_selection == XCB_ATOM_NONE || window == XCB_WINDOW_NONE)
        return;
    const xcb_void_cookie_t selected = xcb_xfixes_select_selection_input_checked(
        c, window, m_selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // The checked request is waited on, so a refusal by the server is known before the thread
    // starts.
    if (XcbPtr<xcb_generic_error_t> error { xcb_request_check(c, selected) })
        return;
    // Non-blocking, so the destructor's write never stalls; a single write makes it readable and
    // ends the thread's poll.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return;
    m_valid = true;
    // Started last, because run() uses every member set above.
    m_thread = std::thread([this] { run(); });
}

X11ClipboardWatcher::~X11ClipboardWatcher()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        // Retried only when a signal interrupts the write.
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void X11ClipboardWatcher::countOwnChange(xcb_window_t owner)
{
    std::lock_guard lock(m_mutex);
    // Noted before the count rises, so the notice handle() later gets for this window is taken as
    // our own and not counted twice.
    m_ownWindows.insert(owner);
    m_count.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<PasteboardOrigin> X11ClipboardWatcher::origin(xcb_window_t owner) const
{
    std::lock_guard lock(m_mutex);
    // Newest first, so a window that took the selection several times gives its latest origin.
    for (auto it = m_origins.crbegin(); it != m_origins.crend(); ++it) {
        if (it->first == owner)
            return it->second;
    }
    return std::nullopt;
}

bool X11ClipboardWatcher::setChangeHandler(std::function<void()> handler)
{
    if (!m_valid)
        return false;
    std::lock_guard lock(m_handlerMutex);
    m_changeHandler = std::move(handler);
    return true;
}

PasteboardOrigin X11ClipboardWatcher::originOf(xcb_window_t owner)
{
    // Three questions the server answers itself, sent together: one round trip's wait.
    xcb_connection_t *c = m_connection.get();
    PasteboardOrigin origin;
    origin.ownerWindow = owner;
    origin.ownerClient = clientOf(owner);
    const auto managerCookie = xcb_get_selection_owner(c, m_managerSelection);
    const auto activeCookie = xcb_get_property(c, 0, m_connection.root(), m_activeWindowAtom,
                                               XCB_ATOM_WINDOW, 0, 1);
    std::optional<xcb_res_query_client_ids_cookie_t> idsCookie;
    if (m_hasResourceExtension) {
        xcb_res_client_id_spec_t query { owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
        idsCookie = xcb_res_query_client_ids(c, 1, &query);
    }

    xcb_window_t managerWindow = XCB_WINDOW_NONE;
    if (XcbPtr<xcb_get_selection_owner_reply_t> manager {
            xcb_get_selection_owner_reply(c, managerCookie, nullptr) })
        managerWindow = manager->owner;
    // Both windows sharing one resource base means the clipboard manager itself now owns the
    // selection.
    origin.byClipboardManager = managerWindow != XCB_WINDOW_NONE
        && clientOf(managerWindow) == origin.ownerClient;
    if (XcbPtr<xcb_get_property_reply_t> active {
            xcb_get_property_reply(c, activeCookie, nullptr) }) {
        // Only a 32-bit property holding at least one window is read; otherwise frontWindow keeps
        // its default.
        if (active->format == 32 && xcb_get_property_value_length(active.get()) >= 4)
            origin.frontWindow = *static_cast<const quint32 *>(xcb_get_property_value(active.get()));
    }
    // This reply is awaited last, so all three requests were already on their way together.
    if (idsCookie)
        origin.ownerProcess = processOf(*idsCookie);
    // A manager may keep the content through a second connection of its own process.
    if (!origin.byClipboardManager && managerWindow != XCB_WINDOW_NONE && origin.ownerProcess) {
        xcb_res_client_id_spec_t query { managerWindow, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
        origin.byClipboardManager =
            processOf(xcb_res_query_client_ids(c, 1, &query)) == origin.ownerProcess;
    }
    return origin;
}

std::optional<qint64> X11ClipboardWatcher::processOf(xcb_res_query_client_ids_cookie_t cookie)
{
    XcbPtr<xcb_res_query_client_ids_reply_t> ids {
        xcb_res_query_client_ids_reply(m_connection.get(), cookie, nullptr)
    };
    if (!ids)
        return std::nullopt;
    // The first id with the local-client pid mask and at least one value gives the process.
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if (it.data->spec.mask == XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID
            && xcb_res_client_id_value_value_length(it.data) >= 1)
            return *xcb_res_client_id_value_value(it.data);
    }
    return std::nullopt;
}

void X11ClipboardWatcher::run()
{
    xcb_connection_t *c = m_connection.get();
    for (;;) {
        // Events xcb has already read from the socket would not wake poll, so the queue is drained
        // first.
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            handle(event);
            std::free(event);
        }
        // A broken connection ends the thread, and the count stops rising.
        if (xcb_connection_has_error(c))
            return;
        pollfd watched[2] = { { xcb_get_file_descriptor(c), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        // Any activity on the eventfd means the destructor is waiting to join.
        if (watched[1].revents != 0)
            return;
    }
}

void X11ClipboardWatcher::handle(const xcb_generic_event_t *event)
{
    // Core events and other extensions' events are dropped.
    if (xcbEventType(event) != m_firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection != m_selection)
        return;
    // Window-destroy and client-close notices have no new owner: they are counted, but no origin
    // is recorded.
    const bool newOwner = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
    bool own = false;
    {
        std::lock_guard lock(m_mutex);
        // Only a new-owner notice for a window announced through countOwnChange is our own, and it
        // was already counted there.
        own = newOwner && m_ownWindows.count(notify->owner) != 0;
    }
    // Asked before the change is counted, so that a reader that sees the new count finds the
    // origin of its owner.
    if (newOwner && !own) {
        const PasteboardOrigin origin = originOf(notify->owner);
        std::lock_guard lock(m_mutex);
        m_origins.emplace_back(notify->owner, origin);
        // Only the 64 latest are kept, so origin() forgets an owner seen more than 64 changes ago.
        if (m_origins.size() > maxOrigins)
            m_origins.pop_front();
    }
    if (!own)
        m_count.fetch_add(1, std::memory_order_acq_rel);
    m_notices.fetch_add(1, std::memory_order_acq_rel);
    if (own)
        return;
    // The handler runs under this mutex, so setChangeHandler waits while a call is in progress.
    std::lock_guard lock(m_handlerMutex);
    if (m_changeHandler)
        m_changeHandler();
}
