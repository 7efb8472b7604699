#pragma once

#include "platform/linux/XcbConnection.h"

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_set>

// Counts the owner changes of one selection (CLIPBOARD unless told otherwise): the X11 form of
// a change count. XFixes reports every new owner, and also an owner whose window or connection
// went away, so the count rises whenever what a paste would give may have changed.
//
// The notifications are read on a thread of the watcher's own, over its own connection, into
// an atomic counter: changeCount() is a plain load, cheap enough for a 0.25 s poll on the GUI
// thread and free of any X round-trip.
//
// Threads: every member may be called from any thread. The constructor connects and selects
// the notifications before it returns, so every change after construction is counted.
// Errors: nothing throws. Without a display or without XFixes, isValid() is false and the count
// stays 0.
class X11ClipboardWatcher
{
public:
    explicit X11ClipboardWatcher(const QByteArray &display = {},
                                 const QByteArray &selection = QByteArrayLiteral("CLIPBOARD"));
    ~X11ClipboardWatcher();
    X11ClipboardWatcher(const X11ClipboardWatcher &) = delete;
    X11ClipboardWatcher &operator=(const X11ClipboardWatcher &) = delete;

    bool isValid() const { return m_valid; }
    qint64 changeCount() const { return m_count.load(std::memory_order_acquire); }
    // Owner notices handled so far, our own included: tells a test that a notice has been seen.
    qint64 noticeCount() const { return m_notices.load(std::memory_order_acquire); }

    // This process is about to make its window `owner` the owner of the selection: counts the
    // change now, so that a caller reading changeCount() right after sees it. Notices that
    // `owner` took the selection are not counted from then on: each one follows such a call.
    void countOwnChange(xcb_window_t owner);

private:
    void run();
    void handle(const xcb_generic_event_t *event);

    XcbConnection m_connection;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    quint8 m_firstEvent = 0;
    bool m_valid = false;
    int m_wakeFd = -1;
    std::atomic<qint64> m_count { 0 };
    std::atomic<qint64> m_notices { 0 };
    std::mutex m_mutex;
    std::unordered_set<xcb_window_t> m_ownWindows; // windows through which we own the selection
    std::thread m_thread;
};
