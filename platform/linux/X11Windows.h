#pragma once

#include "platform/linux/XcbConnection.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

// What the window manager (EWMH) and the clients (ICCCM) say about top-level windows, and the
// one request made of it.
//
// Threads: as the connection passed in. Errors: nothing throws; a window that is gone or a
// property that is missing gives an empty result. Every read is a plain property request,
// which the X server answers itself: no other client is involved.
namespace X11Windows {

struct WmClass
{
    QString instance; // first part of WM_CLASS, e.g. "navigator"
    QString className; // second part, e.g. "firefox"
};

// The active window (_NET_ACTIVE_WINDOW on the root); XCB_WINDOW_NONE when none.
xcb_window_t activeWindow(XcbConnection &connection);
// The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST).
QList<xcb_window_t> clientWindows(XcbConnection &connection);
// The process of the window's client (_NET_WM_PID).
std::optional<qint32> processId(XcbConnection &connection, xcb_window_t window);
// The processes of several windows with one round trip (entries empty where unknown).
QList<std::optional<qint32>> processIds(XcbConnection &connection,
                                        const QList<xcb_window_t> &windows);
std::optional<WmClass> wmClass(XcbConnection &connection, xcb_window_t window);
// The GApplication id a GTK application sets (_GTK_APPLICATION_ID).
std::optional<QString> gtkApplicationId(XcbConnection &connection, xcb_window_t window);
// The title: _NET_WM_NAME (UTF-8), else WM_NAME.
std::optional<QString> title(XcbConnection &connection, xcb_window_t window);

// Asks the window manager to activate `window` (a _NET_ACTIVE_WINDOW request) and does not
// wait. The request says it comes from a pager acting for the user (source indication 2), which
// window managers honour without applying their focus-stealing rules to it.
void requestActivation(XcbConnection &connection, xcb_window_t window);

} // namespace X11Windows
