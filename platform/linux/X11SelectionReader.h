#pragma once

#include "platform/linux/XcbConnection.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

// Time limits of a reader.
struct X11ReadOptions
{
    // How long the owner may take to answer one request (and to send each INCR piece).
    std::chrono::milliseconds requestTimeout { 1000 };
    // How long one whole incremental transfer may take.
    std::chrono::milliseconds transferTimeout { 3000 };
    // How long the reader may wait in all, from its first request: once spent, every
    // request fails at once.
    std::chrono::milliseconds budget { 3000 };
};

// Reads a selection as an ICCCM requestor: asks the owner to convert it to a target into a
// property of a window of our own, then reads and deletes that property, incrementally (INCR)
// when the owner sends it in pieces.
//
// X11 transfers are lazy: the owner is asked only now, and it may be slow, busy or gone. So
// every request has a time-out, and the first request that goes unanswered makes the reader
// stop asking: a silent owner costs one time-out per reader, not one per target. Sizes are
// checked before a payload is read whole; a payload over the caller's cap is dropped unread
// (an incremental one is still received to its end within the transfer time-out, each piece
// deleted unread, so that the owner is free for the next requestor).
//
// Threads: use a reader on one thread at a time; it blocks while it waits for the owner, so it
// belongs on a worker, never on the GUI thread. It opens its own connection (at the first
// request), so several readers never share state.
// Errors: nothing throws; every failure is a status.
class X11SelectionReader
{
public:
    using Options = X11ReadOptions;

    enum class Status {
        ok,
        noOwner, // nobody owns the selection
        refused, // the owner cannot convert to this target
        timedOut, // the owner did not answer in time (now or at an earlier request), or the
                  // reader's budget is spent
        tooLarge, // the payload is larger than the cap
        failed, // no display, or the connection broke
    };

    struct Result
    {
        Status status = Status::failed;
        QByteArray data; // the payload when status is ok
    };

    explicit X11SelectionReader(const QByteArray &display = {},
                                const QByteArray &selection = QByteArrayLiteral("CLIPBOARD"),
                                Options options = {});
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader &) = delete;
    X11SelectionReader &operator=(const X11SelectionReader &) = delete;

    // The targets the owner offers (answer to TARGETS), asked once and then remembered. Empty
    // when there is no owner, it does not answer or it offers nothing.
    QList<QByteArray> targets();
    // The data for `target`, if it is at most `maxBytes` long.
    Result read(const QByteArray &target, qint64 maxBytes);
    // The status of the TARGETS request (ok once targets() succeeded).
    Status targetsStatus() const { return m_targetsStatus; }
    // The window that owned the selection when the first request was made (XCB_WINDOW_NONE
    // before it, or when nobody did).
    xcb_window_t owner() const { return m_owner; }

private:
    bool open();
    Result convert(xcb_atom_t target, qint64 maxBytes);
    Result readIncremental(xcb_atom_t property, qint64 maxBytes);
    void abandonTransfer();
    XcbPtr<xcb_generic_event_t>
    waitFor(QDeadlineTimer deadline, const std::function<bool(const xcb_generic_event_t *)> &match);

    QByteArray m_display;
    QByteArray m_selectionName;
    Options m_options;
    std::optional<XcbConnection> m_connection;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_timestamp_t m_time = 0;
    QDeadlineTimer m_budget;
    bool m_opened = false;
    bool m_ownerSilent = false;
    bool m_hasOwner = false;
    xcb_window_t m_owner = XCB_WINDOW_NONE;
    std::optional<QList<QByteArray>> m_targets;
    Status m_targetsStatus = Status::failed;
};
