#pragma once

#include "platform/KeySender.h"

#include <QByteArray>

#include <memory>

class XcbConnection;
struct xkb_context;
struct xkb_keymap;

// Keys posted through the XTest extension on a connection of its own.
//  - keycodes come from the server's current keymap and layout group, read with xkbcommon
//    every time they are asked for, so a layout switch is seen at once; a symbol missing from
//    the active group is taken from the first group that has it (Ctrl plus that key is still
//    Ctrl+V for the toolkits, which match shortcuts across groups);
//  - held modifier keys are the keys of the modifier map (Lock excluded, and Num_Lock, whose
//    press would toggle it) that xcb_query_keymap reports down;
//  - the active window and its activation follow EWMH (_NET_ACTIVE_WINDOW, a request with
//    source indication 2, a pager-like client acting for the user), polled until it holds.
//
// Thread: used by one thread at a time; the connection is opened on first use, on the thread
// that uses it. Errors: never throws; without a display or XTest every call gives an empty or
// false result.
class XTestKeySender : public KeySender
{
public:
    explicit XTestKeySender(const QByteArray &display = {});
    ~XTestKeySender() override;

    WindowId activeWindow() override;
    QStringList windowClass(WindowId window) override;
    bool activateWindow(WindowId window, std::chrono::milliseconds limit) override;
    QList<quint32> heldModifierKeys() override;
    std::optional<quint32> keycodeFor(Key key) override;
    bool send(const QList<Stroke> &strokes) override;

    // The active window and the WM_CLASS names of a window as read over `x`: what activeWindow()
    // and windowClass() give, for other users of the same decision on their own connections.
    static WindowId activeWindow(XcbConnection &x);
    static QStringList windowClass(XcbConnection &x, WindowId window);

    // The key that gives `keysym` at the first level of `group`, else of any group.
    static std::optional<quint32> findKey(xkb_keymap *keymap, quint32 group, quint32 keysym);

private:
    XcbConnection *connection();
    // The current keymap of the core keyboard, or null.
    xkb_keymap *currentKeymap(quint32 *activeGroup);

    QByteArray m_display;
    std::unique_ptr<XcbConnection> m_connection;
    xkb_context *m_xkb = nullptr;
    qint32 m_keyboardDevice = -1;
    bool m_hasXTest = false;
};
