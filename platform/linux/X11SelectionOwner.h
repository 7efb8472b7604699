#pragma once

#include "platform/linux/XcbConnection.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Owns a selection (CLIPBOARD unless told otherwise) and answers the requests of other
// clients as an ICCCM owner: TARGETS, TIMESTAMP, MULTIPLE (which clipboard managers use to
// take everything at once) and each offered target, sending payloads larger than one request
// in INCR pieces, several transfers at once. A target may be made on demand (Item::produce),
// so a costly conversion nobody asks for is never made.
//
// It runs on a thread of its own with its own connection, so a paste into another application
// is answered even while the GUI thread is busy, and a requestor that stops reading halfway
// stalls nobody.
//
// Once another client takes the selection, the offer is let go (its memory freed); a new
// offer() takes the selection back.
//
// When destroyed while it owns CLIPBOARD, it first asks the clipboard manager, if one runs, to
// keep the content (ICCCM SAVE_TARGETS), waiting at most two seconds for it to finish.
//
// Threads: offer() and the queries may be called from any thread. offer() takes the selection
// itself before it returns (one round trip to the X server, which answers at once: no other
// client is involved), so a client that asks after it gets the new content; the owner thread
// answers the requests.
// Errors: nothing throws. Without a display isValid() is false and offers are dropped.
class X11SelectionOwner
{
public:
    struct Item
    {
        QByteArray target; // e.g. "text/plain;charset=utf-8", "UTF8_STRING", "image/png"
        QByteArray data;
        // When set, `data` is made by calling it on the owner thread the first time a client
        // asks for this target, and kept for later requests; an empty result refuses the
        // request (and every later one for this offer). TARGETS lists the item either way.
        std::function<QByteArray()> produce;
        // The type the answer carries; empty: the target itself. A target that names no
        // encoding (TEXT) must be answered in a real one (UTF8_STRING), which is what the
        // requestor decodes by.
        QByteArray type;
    };

    // `pieceBytes` is the INCR piece size (0: what fits in one request to this server).
    explicit X11SelectionOwner(const QByteArray &display = {},
                               const QByteArray &selection = QByteArrayLiteral("CLIPBOARD"),
                               quint32 pieceBytes = 0);
    ~X11SelectionOwner();
    X11SelectionOwner(const X11SelectionOwner &) = delete;
    X11SelectionOwner &operator=(const X11SelectionOwner &) = delete;

    bool isValid() const { return m_valid; }
    // The window that owns the selection for us (stable for the owner's life).
    xcb_window_t window() const { return m_window; }

    // Offers `items` from now on, replacing what was offered before, and takes the selection.
    // With no items the selection is still taken, offering nothing: that is how the clipboard
    // is cleared, so the change is ours like any other write.
    void offer(QList<Item> items);
    // Whether we own the selection now (asks the server).
    bool ownsSelection() const;

private:
    struct Transfer;
    void run();
    void wake();
    void takePending();
    void handOverToClipboardManager();
    void forgetLostItems();
    void handle(const xcb_generic_event_t *event);
    void answer(const xcb_selection_request_event_t *request);
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
    // The payload of item `index`, made now if it is made on demand; null when it cannot be.
    const QByteArray *payload(qsizetype index);
    void continueTransfer(const xcb_property_notify_event_t *notify);
    void expireTransfers();
    void stopWatching(xcb_window_t requestor);

    XcbConnection m_connection;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    quint32 m_pieceBytes = 0;
    bool m_valid = false;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping { false };

    std::mutex m_mutex; // guards m_pending; offer() holds it until the selection is ours
    std::optional<QList<Item>> m_pending; // the last offer not yet taken by the owner thread
    // Both threads use the xcb connection (libxcb is thread-safe); only the owner thread uses
    // the XcbConnection wrapper, whose atom cache and event stack are not.

    // Owner thread only:
    QList<Item> m_items;
    QList<xcb_atom_t> m_itemAtoms; // the target of each item
    QList<xcb_atom_t> m_itemTypes; // the type each item is answered in
    xcb_timestamp_t m_ownedSince = 0; // a server time at or after the latest take
    std::vector<Transfer> m_transfers;
    std::thread m_thread;
};
