#include "platform/linux/X11SelectionOwner.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// An INCR transfer that makes no progress for this long is dropped (the requestor is gone or
// stopped reading).
constexpr int transferIdleMs = 5000;

} // namespace

struct X11SelectionOwner::Transfer
{
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray data;
    qsizetype offset = 0;
    QDeadlineTimer expiry;
};

X11SelectionOwner::X11SelectionOwner(const QByteArray &display, const QByteArray &selection,
                                     quint32 pieceBytes)
    : m_connection(display)
{
    if (!m_connection.isValid())
        return;
    m_connection.internAtoms(
        { selection, "TARGETS", "TIMESTAMP", "MULTIPLE", "ATOM_PAIR", "INCR", "ATOM", "INTEGER" });
    m_selection = m_connection.atom(selection);
    m_window = m_connection.createHelperWindow();
    const quint32 requestBytes = m_connection.maximumRequestBytes();
    // A piece must fit in one ChangeProperty request, headers included.
    const quint32 fitting = requestBytes > 1024 ? requestBytes - 1024 : 1024;
    m_pieceBytes = std::min<quint32>(pieceBytes != 0 ? pieceBytes : 1u << 20, fitting);
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_selection == XCB_ATOM_NONE || m_window == XCB_WINDOW_NONE || m_wakeFd < 0)
        return;
    m_valid = true;
    m_thread = std::thread([this] { run(); });
}

X11SelectionOwner::~X11SelectionOwner()
{
    if (m_thread.joinable()) {
        m_stopping.store(true, std::memory_order_release);
        wake();
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void X11SelectionOwner::offer(QList<Item> items)
{
    if (!m_valid)
        return;
    // Held until the selection is ours: the owner thread looks at the pending offer and the
    // selection's owner under the same lock, so it never takes a half-made offer for a lost
    // selection.
    std::lock_guard lock(m_mutex);
    m_pending = std::move(items);
    // Taken here rather than on the owner thread so that the selection is ours when this
    // returns; the reply of the owner query makes sure the server has processed the change.
    // WORKAROUND: CurrentTime instead of a server time, which only the owner thread can wait
    // for; the owner thread learns a time right after for TIMESTAMP.
    xcb_connection_t *c = m_connection.get();
    xcb_set_selection_owner(c, m_window, m_selection, XCB_CURRENT_TIME);
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    // The reply may have pulled events off the socket: the owner thread must look at them.
    wake();
}

bool X11SelectionOwner::ownsSelection() const
{
    if (!m_valid)
        return false;
    xcb_connection_t *c = m_connection.get();
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    return owner && owner->owner == m_window;
}

void X11SelectionOwner::wake()
{
    const quint64 one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) { }
}

void X11SelectionOwner::run()
{
    for (;;) {
        takePending();
        while (XcbPtr<xcb_generic_event_t> event = m_connection.nextEvent(QDeadlineTimer(0)))
            handle(event.get());
        if (!m_connection.isValid())
            return;
        expireTransfers();
        m_connection.flush();
        pollfd watched[2] = { { m_connection.fileDescriptor(), POLLIN, 0 },
                              { m_wakeFd, POLLIN, 0 } };
        if (::poll(watched, 2, m_transfers.empty() ? -1 : 500) < 0 && errno != EINTR)
            return;
        if (watched[1].revents != 0) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
            if (m_stopping.load(std::memory_order_acquire)) {
                handOverToClipboardManager();
                return;
            }
        }
    }
}

void X11SelectionOwner::handOverToClipboardManager()
{
    // ICCCM clipboard managers keep the content of an owner that goes away, if it asks them to
    // (SAVE_TARGETS) before it does; Qt and GTK applications do the same when they quit.
    xcb_connection_t *c = m_connection.get();
    const xcb_atom_t manager = m_connection.atom("CLIPBOARD_MANAGER");
    if (m_selection != m_connection.atom("CLIPBOARD") || manager == XCB_ATOM_NONE
        || !ownsSelection())
        return;
    XcbPtr<xcb_get_selection_owner_reply_t> keeper(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
    if (!keeper || keeper->owner == XCB_WINDOW_NONE)
        return;
    takePending();
    // Conversions made on demand are left out (the manager would have us make all of them
    // now): the manager is given the list of targets to keep, which it otherwise takes to be
    // all of them.
    QList<xcb_atom_t> kept;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i).produce)
            kept.append(m_itemAtoms.at(i));
    }
    xcb_atom_t list = XCB_ATOM_NONE;
    if (kept.size() < m_items.size()) {
        list = m_connection.atom("_QUILLET_SAVE_TARGETS");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, list, m_connection.atom("ATOM"),
                            32, quint32(kept.size()), kept.constData());
    }
    const xcb_atom_t save = m_connection.atom("SAVE_TARGETS");
    xcb_convert_selection(c, m_window, manager, save, list,
                          m_ownedSince != 0 ? m_ownedSince : xcb_timestamp_t(XCB_CURRENT_TIME));
    // The manager now asks for our targets; answer until it says it is done.
    const QDeadlineTimer deadline(2000);
    while (XcbPtr<xcb_generic_event_t> event = m_connection.nextEvent(deadline)) {
        if (xcbEventType(event.get()) == XCB_SELECTION_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event.get());
            if (notify->requestor == m_window && notify->selection == manager)
                return;
        }
        handle(event.get());
    }
}

void X11SelectionOwner::takePending()
{
    std::optional<QList<Item>> items;
    {
        std::lock_guard lock(m_mutex);
        items.swap(m_pending);
    }
    if (!items)
        return;
    m_items = std::move(*items);
    QList<QByteArray> names;
    for (const Item &item : std::as_const(m_items)) {
        names.append(item.target);
        if (!item.type.isEmpty())
            names.append(item.type);
    }
    m_connection.internAtoms(names);
    m_itemAtoms.clear();
    m_itemTypes.clear();
    for (const Item &item : std::as_const(m_items)) {
        m_itemAtoms.append(m_connection.atom(item.target));
        m_itemTypes.append(m_connection.atom(item.type.isEmpty() ? item.target : item.type));
    }

    m_ownedSince = m_connection.serverTime(m_window, QDeadlineTimer(1000));
}

void X11SelectionOwner::forgetLostItems()
{
    // Another client's copy replaced ours: what we offered (a whole picture, and its TIFF once
    // made) is not kept for nobody. The notice may predate a take that offer() has just made,
    // so the items go only when no offer is pending and the selection is really not ours.
    takePending();
    std::lock_guard lock(m_mutex);
    if (m_pending || ownsSelection())
        return;
    m_items.clear();
    m_itemAtoms.clear();
    m_itemTypes.clear();
}

void X11SelectionOwner::handle(const xcb_generic_event_t *event)
{
    switch (xcbEventType(event)) {
    case XCB_SELECTION_REQUEST:
        answer(reinterpret_cast<const xcb_selection_request_event_t *>(event));
        break;
    case XCB_SELECTION_CLEAR:
        forgetLostItems();
        break;
    case XCB_PROPERTY_NOTIFY:
        continueTransfer(reinterpret_cast<const xcb_property_notify_event_t *>(event));
        break;
    default:
        break; // errors from requestors that vanished mid-transfer, and nothing else
    }
}

void X11SelectionOwner::answer(const xcb_selection_request_event_t *request)
{
    // A request that arrives before the owner thread has seen the latest offer is for it.
    takePending();
    // Obsolete clients leave the property out and expect the target's name to be used.
    const xcb_atom_t property =
        request->property != XCB_ATOM_NONE ? request->property : request->target;
    const bool converted = request->selection == m_selection && request->owner == m_window
        && convert(request->requestor, request->target, property);

    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = converted ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(m_connection.get(), 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    m_connection.flush();
}

bool X11SelectionOwner::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    xcb_connection_t *c = m_connection.get();
    if (target == m_connection.atom("TARGETS")) {
        QList<xcb_atom_t> atoms { m_connection.atom("TARGETS"), m_connection.atom("TIMESTAMP"),
                                  m_connection.atom("MULTIPLE") };
        atoms.append(m_itemAtoms);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property,
                            m_connection.atom("ATOM"), 32, quint32(atoms.size()),
                            atoms.constData());
        return true;
    }
    if (target == m_connection.atom("TIMESTAMP")) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property,
                            m_connection.atom("INTEGER"), 32, 1, &m_ownedSince);
        return true;
    }
    if (target == m_connection.atom("MULTIPLE"))
        return convertMultiple(requestor, property);
    const qsizetype index = m_itemAtoms.indexOf(target);
    if (index < 0)
        return false;
    const QByteArray *made = payload(index);
    if (!made)
        return false;
    const QByteArray &data = *made;
    const xcb_atom_t type = m_itemTypes.at(index);
    if (data.size() <= qsizetype(m_pieceBytes)) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                            quint32(data.size()), data.constData());
        return true;
    }
    // Too large for one request: announce the size, then send a piece each time the requestor
    // deletes the property.
    const quint32 events[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, events);
    const quint32 size = quint32(std::min<qsizetype>(data.size(), UINT32_MAX));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, m_connection.atom("INCR"),
                        32, 1, &size);
    m_transfers.push_back({ requestor, property, type, data, 0, QDeadlineTimer(transferIdleMs) });
    return true;
}

bool X11SelectionOwner::convertMultiple(xcb_window_t requestor, xcb_atom_t property)
{
    // The requestor lists (target, property) pairs in `property`; each is converted as if asked
    // alone, and the property of a pair that fails is replaced by None in the list written
    // back. The list is typed ATOM_PAIR; some clients type it ATOM, which is taken as well.
    const auto listed = m_connection.property(requestor, property, 64 * 1024);
    if (!listed || listed->format != 32
        || (listed->type != m_connection.atom("ATOM_PAIR")
            && listed->type != m_connection.atom("ATOM")))
        return false;
    QList<quint32> pairs = listed->values32();
    if (pairs.size() % 2 != 0)
        return false;
    const xcb_atom_t multiple = m_connection.atom("MULTIPLE");
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        const xcb_atom_t target = pairs.at(i);
        const xcb_atom_t into = pairs.at(i + 1);
        if (into == XCB_ATOM_NONE || into == property || target == multiple
            || !convert(requestor, target, into))
            pairs[i + 1] = XCB_ATOM_NONE;
    }
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, requestor, property,
                        listed->type, 32, quint32(pairs.size()), pairs.constData());
    return true;
}

const QByteArray *X11SelectionOwner::payload(qsizetype index)
{
    Item &item = m_items[index];
    if (item.produce) {
        QByteArray made;
        try {
            made = item.produce();
        } catch (const std::exception &) {
            // Out of memory for a huge conversion: that target is simply not available.
        }
        if (made.isEmpty()) {
            // Refused from now on without trying the conversion again.
            item.produce = [] { return QByteArray(); };
            return nullptr;
        }
        item.data = std::move(made);
        item.produce = nullptr;
    }
    return &item.data;
}

void X11SelectionOwner::continueTransfer(const xcb_property_notify_event_t *notify)
{
    if (notify->state != XCB_PROPERTY_DELETE)
        return;
    const auto transfer =
        std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer &t) {
            return t.requestor == notify->window && t.property == notify->atom;
        });
    if (transfer == m_transfers.end())
        return;
    const QByteArray piece = transfer->data.mid(transfer->offset, m_pieceBytes);
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, transfer->requestor,
                        transfer->property, transfer->type, 8, quint32(piece.size()),
                        piece.constData());
    if (!piece.isEmpty()) {
        transfer->offset += piece.size();
        transfer->expiry = QDeadlineTimer(transferIdleMs);
        return;
    }
    // The empty piece just written ends the transfer.
    const xcb_window_t requestor = transfer->requestor;
    m_transfers.erase(transfer);
    stopWatching(requestor);
}

void X11SelectionOwner::expireTransfers()
{
    std::vector<xcb_window_t> dropped;
    std::erase_if(m_transfers, [&](const Transfer &transfer) {
        if (!transfer.expiry.hasExpired())
            return false;
        dropped.push_back(transfer.requestor);
        return true;
    });
    for (xcb_window_t requestor : dropped)
        stopWatching(requestor);
}

void X11SelectionOwner::stopWatching(xcb_window_t requestor)
{
    const bool stillUsed = std::any_of(m_transfers.begin(), m_transfers.end(),
                                       [&](const Transfer &t) { return t.requestor == requestor; });
    if (stillUsed)
        return;
    const quint32 events[] = { XCB_EVENT_MASK_NO_EVENT };
    xcb_change_window_attributes(m_connection.get(), requestor, XCB_CW_EVENT_MASK, events);
}
