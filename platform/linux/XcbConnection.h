#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

// A connection of our own to the X server, with the little that every X11 part of the program
// needs: atoms by name, property reads and waiting for an event with a deadline.
//
// Threads: an XcbConnection belongs to the thread that uses it; nothing here is synchronised.
// Each component (clipboard watcher, selection reader, selection owner, workspace) opens its
// own, so that a slow peer on one never stalls another.
// Errors: nothing throws. A connection that could not be opened, or that the server closed,
// reports isValid() false; every read on it then gives an empty result.

struct XcbFree
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T> using XcbPtr = std::unique_ptr<T, XcbFree>;

// One property as the server holds it.
struct XcbProperty
{
    xcb_atom_t type = XCB_ATOM_NONE;
    quint8 format = 0;
    QByteArray data; // raw bytes; for format 32 the items are host-order 32-bit values
    quint32 bytesAfter = 0; // bytes left unread (when the read was limited)

    // The items of a format-32 property (atoms, windows, cardinals).
    QList<quint32> values32() const;
};

class XcbConnection
{
public:
    // Connects to `display`, or to $DISPLAY when it is empty.
    explicit XcbConnection(const QByteArray &display = {});
    ~XcbConnection();
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    bool isValid() const;
    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    int fileDescriptor() const;
    // Bytes that one request may carry (with BIG-REQUESTS when the server has it).
    quint32 maximumRequestBytes() const;

    // The atom named `name`, interned on first use and remembered. XCB_ATOM_NONE on failure.
    xcb_atom_t atom(const QByteArray &name);
    // Interns several atoms with one round trip.
    void internAtoms(const QList<QByteArray> &names);
    // The name of `atom`; empty when the server does not know it.
    QByteArray atomName(xcb_atom_t atom);
    // Names of several atoms with one round trip (empty entries for unknown atoms).
    QList<QByteArray> atomNames(const QList<quint32> &atoms);

    // Reads up to `maxBytes` of a property (any type). Empty when the window or property is
    // missing. With `remove`, the server deletes the property if it was read completely.
    std::optional<XcbProperty> property(xcb_window_t window, xcb_atom_t property,
                                        quint32 maxBytes = 1u << 20, bool remove = false);
    // A UTF-8 or Latin-1 text property (UTF8_STRING or STRING), decoded.
    std::optional<QString> textProperty(xcb_window_t window, xcb_atom_t property);
    // The first value of a format-32 property.
    std::optional<quint32> cardinalProperty(xcb_window_t window, xcb_atom_t property);

    // Creates an unmapped input-only window on the root that reports property changes.
    xcb_window_t createHelperWindow(quint32 eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE);
    // A current server time: appends nothing to a property of `window` (which must report
    // property changes) and waits for the notification. 0 when none arrives in time; events
    // that arrive meanwhile are kept for nextEvent().
    xcb_timestamp_t serverTime(xcb_window_t window, QDeadlineTimer deadline);

    void flush();
    // The next event, waiting at most until `deadline`; null on time-out or a broken
    // connection. Flushes first.
    XcbPtr<xcb_generic_event_t> nextEvent(QDeadlineTimer deadline);
    // Puts an event back so that the next nextEvent() returns it first.
    void pushBack(XcbPtr<xcb_generic_event_t> event);

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    std::unordered_map<std::string, xcb_atom_t> m_atoms;
    std::vector<XcbPtr<xcb_generic_event_t>> m_pending;
};

// The response type of an event without the "sent by SendEvent" bit.
inline quint8 xcbEventType(const xcb_generic_event_t *event)
{
    return event->response_type & 0x7f;
}

// Waits until the server has handled every request sent so far on `c`; false when the
// connection broke.
inline bool xcbSync(xcb_connection_t *c)
{
    XcbPtr<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return reply != nullptr;
}

// Wakes a thread that waits for the events of its X connection: wake(), from any thread, ends
// the current or next waitForEvents(). Owns an eventfd; isValid() is false when none could be
// made.
class XcbWakeup
{
public:
    XcbWakeup();
    ~XcbWakeup();
    XcbWakeup(const XcbWakeup &) = delete;
    XcbWakeup &operator=(const XcbWakeup &) = delete;

    bool isValid() const { return m_fd >= 0; }
    void wake();
    // Waits until `c` has something to read, wake() was called or `timeoutMs` passed (-1: no
    // limit); false when waiting itself failed.
    bool waitForEvents(xcb_connection_t *c, int timeoutMs = -1);

private:
    int m_fd = -1;
};
