#include "platform/linux/X11SelectionReader.h"

#include <algorithm>
#include <limits>

namespace {

QDeadlineTimer deadlineIn(std::chrono::milliseconds duration)
{
    return QDeadlineTimer(duration.count());
}

} // namespace

X11SelectionReader::X11SelectionReader(const QByteArray &display, const QByteArray &selection,
                                       Options options)
    : m_display(display)
    , m_selectionName(selection)
    , m_options(options)
{ }

X11SelectionReader::~X11SelectionReader()
{
    if (m_connection && m_window != XCB_WINDOW_NONE) {
        xcb_destroy_window(m_connection->get(), m_window);
        m_connection->flush();
    }
}

bool X11SelectionReader::open()
{
    if (m_opened)
        return m_connection && m_connection->isValid() && m_time != 0;
    m_opened = true;
    m_budget = deadlineIn(m_options.budget);
    m_connection.emplace(m_display);
    if (!m_connection->isValid())
        return false;
    m_connection->internAtoms({ m_selectionName, "_QUILLET_SELECTION", "INCR", "TARGETS" });
    m_selection = m_connection->atom(m_selectionName);
    m_property = m_connection->atom("_QUILLET_SELECTION");
    m_window = m_connection->createHelperWindow();
    xcb_connection_t *c = m_connection->get();
    XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr));
    m_hasOwner = owner && owner->owner != XCB_WINDOW_NONE;
    if (m_hasOwner)
        m_owner = owner->owner;
    // ICCCM: a request carries the time of the event that caused it, never CurrentTime; a
    // fresh server time stands in for that event.
    m_time = m_connection->serverTime(m_window, deadlineIn(m_options.requestTimeout));
    return m_time != 0;
}

QList<QByteArray> X11SelectionReader::targets()
{
    if (m_targets)
        return *m_targets;
    const Result result = read(QByteArrayLiteral("TARGETS"), 1 << 20);
    m_targetsStatus = result.status;
    QList<QByteArray> names;
    if (result.status == Status::ok) {
        XcbProperty atoms;
        atoms.format = 32;
        atoms.data = result.data;
        for (const QByteArray &name : m_connection->atomNames(atoms.values32())) {
            if (!name.isEmpty() && !names.contains(name))
                names.append(name);
        }
    }
    // A silent owner is not asked again; a broken connection neither.
    m_targets = names;
    return names;
}

X11SelectionReader::Result X11SelectionReader::read(const QByteArray &target, qint64 maxBytes)
{
    if (!open())
        return { Status::failed, {} };
    if (!m_hasOwner)
        return { Status::noOwner, {} };
    if (m_ownerSilent || m_budget.hasExpired())
        return { Status::timedOut, {} };
    const xcb_atom_t targetAtom = m_connection->atom(target);
    if (targetAtom == XCB_ATOM_NONE)
        return { Status::failed, {} };
    return convert(targetAtom, std::clamp<qint64>(maxBytes, 0, std::numeric_limits<qint32>::max()));
}

X11SelectionReader::Result X11SelectionReader::convert(xcb_atom_t target, qint64 maxBytes)
{
    xcb_connection_t *c = m_connection->get();
    xcb_convert_selection(c, m_window, m_selection, target, m_property, m_time);
    const XcbPtr<xcb_generic_event_t> answer =
        waitFor(deadlineIn(m_options.requestTimeout), [&](const xcb_generic_event_t *event) {
            if (xcbEventType(event) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            return notify->requestor == m_window && notify->selection == m_selection
                && notify->target == target;
        });
    if (!answer) {
        if (!m_connection->isValid())
            return { Status::failed, {} };
        m_ownerSilent = true;
        return { Status::timedOut, {} };
    }
    const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(answer.get());
    if (notify->property == XCB_ATOM_NONE)
        return { Status::refused, {} };
    const xcb_atom_t property = notify->property;

    // A read of length 0 gives the type and, in bytes_after, the whole size.
    const std::optional<XcbProperty> probe = m_connection->property(m_window, property, 0);
    if (!probe)
        return { Status::refused, {} };
    if (probe->type == m_connection->atom("INCR"))
        return readIncremental(property, maxBytes);
    if (probe->bytesAfter > maxBytes) {
        xcb_delete_property(c, m_window, property);
        m_connection->flush();
        return { Status::tooLarge, {} };
    }
    const std::optional<XcbProperty> whole =
        m_connection->property(m_window, property, probe->bytesAfter, true);
    if (!whole)
        return { Status::refused, {} };
    return { Status::ok, whole->data };
}

X11SelectionReader::Result X11SelectionReader::readIncremental(xcb_atom_t property, qint64 maxBytes)
{
    xcb_connection_t *c = m_connection->get();
    // The INCR property holds a lower bound of the size. A payload over the cap is still
    // received to its end, each piece deleted unread: simple owners serve one transfer at a
    // time and would stay stuck on a transfer we walked away from.
    const std::optional<XcbProperty> announced = m_connection->property(m_window, property, 4);
    bool discarding = announced && announced->values32().value(0) > maxBytes;
    // Deleting the INCR property tells the owner to send the first piece.
    xcb_delete_property(c, m_window, property);
    const QDeadlineTimer transferDeadline = deadlineIn(m_options.transferTimeout);
    QByteArray data;
    for (;;) {
        QDeadlineTimer pieceDeadline = deadlineIn(m_options.requestTimeout);
        if (transferDeadline < pieceDeadline)
            pieceDeadline = transferDeadline;
        const XcbPtr<xcb_generic_event_t> piece =
            waitFor(pieceDeadline, [&](const xcb_generic_event_t *event) {
                if (xcbEventType(event) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                return notify->window == m_window && notify->atom == property
                    && notify->state == XCB_PROPERTY_NEW_VALUE;
            });
        if (!piece) {
            if (!m_connection->isValid())
                return { Status::failed, {} };
            abandonTransfer();
            if (discarding)
                return { Status::tooLarge, {} };
            m_ownerSilent = true;
            return { Status::timedOut, {} };
        }
        if (discarding) {
            const std::optional<XcbProperty> size = m_connection->property(m_window, property, 0);
            xcb_delete_property(c, m_window, property);
            if (!size || size->bytesAfter == 0)
                return { Status::tooLarge, {} };
            continue;
        }
        const qint64 room = maxBytes - data.size();
        const std::optional<XcbProperty> chunk =
            m_connection->property(m_window, property, quint32(room + 1), true);
        if (!chunk)
            continue;
        if (chunk->bytesAfter > 0 || chunk->data.size() > room) {
            // Not deleted by the read: delete it to have the rest sent, and drop the rest.
            xcb_delete_property(c, m_window, property);
            data.clear();
            discarding = true;
            continue;
        }
        if (chunk->data.isEmpty())
            return { Status::ok, data };
        data.append(chunk->data);
    }
}

void X11SelectionReader::abandonTransfer()
{
    // ICCCM has no way to cancel an incremental transfer. The owner notices that the requestor
    // window is gone; the next request uses a new window so late pieces cannot mix in.
    xcb_destroy_window(m_connection->get(), m_window);
    m_window = m_connection->createHelperWindow();
}

XcbPtr<xcb_generic_event_t>
X11SelectionReader::waitFor(QDeadlineTimer deadline,
                            const std::function<bool(const xcb_generic_event_t *)> &match)
{
    if (m_budget < deadline)
        deadline = m_budget;
    while (XcbPtr<xcb_generic_event_t> event = m_connection->nextEvent(deadline)) {
        if (match(event.get()))
            return event;
    }
    return nullptr;
}
