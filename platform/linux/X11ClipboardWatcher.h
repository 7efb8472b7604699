#pragma once

#include "platform/Pasteboard.h"
#include "platform/linux/XcbConnection.h"

#include <QByteArray>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <xcb/res.h>

// Counts the owner changes of one selection (CLIPBOARD unless told otherwise): the X11 form of
// a change count. XFixes reports every new owner, and also an owner whose window or connection
// went away, so the count rises whenever what a paste would give may have changed.
//
// The notifications are read on a thread of the watcher's own, over its own connection, into
// an atomic counter: changeCount() is a plain load, cheap enough for a 0.25 s poll on the GUI
// thread and free of any X round-trip.
//
// For each new owner it also notes who made the change, at the moment of the notice: the
// owner's process (X-Resource, when the server has it), the active window, and whether the new
// owner is the clipboard manager (the client owning CLIPBOARD_MANAGER) taking over content
// from an application that quits. A change handler, when set, is called on the watcher's
// thread after every counted change.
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

    // Who made the latest change that gave the selection to `owner` (a window); empty when no
    // such change was seen, or too long ago.
    std::optional<PasteboardOrigin> origin(xcb_window_t owner) const;
    // The client that owns `window` (its resource base): equal for all windows of one client.
    quint32 clientOf(xcb_window_t window) const { return window & ~m_clientMask; }
    // See Pasteboard::setChangeHandler. False when the watcher is not valid.
    bool setChangeHandler(std::function<void()> handler);

private:
    void run();
    void handle(const xcb_generic_event_t *event);
    PasteboardOrigin originOf(xcb_window_t owner);
    std::optional<qint64> processOf(xcb_res_query_client_ids_cookie_t cookie);

    XcbConnection m_connection;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    quint8 m_firstEvent = 0;
    bool m_valid = false;
    int m_wakeFd = -1;
    std::atomic<qint64> m_count { 0 };
    std::atomic<qint64> m_notices { 0 };
    mutable std::mutex m_mutex;
    std::unordered_set<xcb_window_t> m_ownWindows; // windows through which we own the selection
    // The latest owners and their origins, newest last (a few dozen at most).
    std::deque<std::pair<xcb_window_t, PasteboardOrigin>> m_origins;
    std::mutex m_handlerMutex;
    std::function<void()> m_changeHandler;
    // Set up once by the constructor, then read by the watcher's thread only.
    xcb_atom_t m_managerSelection = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    quint32 m_clientMask = 0; // the bits of a resource id that a client chooses itself
    bool m_hasResourceExtension = false;
    std::thread m_thread;
};
