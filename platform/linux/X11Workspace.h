#pragma once

#include "platform/Workspace.h"

#include <QByteArray>

#include <memory>
#include <optional>

class DesktopEntryIndex;
class QSocketNotifier;
class XcbConnection;

// The front application of an X11 desktop: the client of the window the window manager reports
// as active (_NET_ACTIVE_WINDOW), attributed to an application through its desktop entry.
//  - bundleID: the desktop entry id (see DesktopEntryIndex), else the WM_CLASS class, else the
//    WM_CLASS instance lower-cased, so that applications without an entry can still be told
//    apart and excluded;
//  - name: the entry's Name, else the WM_CLASS class;
//  - pid: _NET_WM_PID (0 when the client does not say).
// Windows of this process are attributed to QGuiApplication::desktopFileName() (its entry, or
// that id with the application's display name when the entry is not installed).
// The active window is followed through PropertyNotify of _NET_ACTIVE_WINDOW on the root
// window, read from a connection of our own with a socket notifier on the main thread.
//
// Threads and ownership: as declared by Workspace (main thread only).
// Errors: never throws. Without a display, frontApplication() is always empty.
class X11Workspace : public Workspace
{
    Q_OBJECT

public:
    explicit X11Workspace(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11Workspace() override;

    bool isValid() const;
    std::optional<RunningApplication> frontApplication() const override;
    std::optional<RunningApplication> applicationOfWindow(quint32 window) override;
    std::optional<RunningApplication> applicationOfClient(quint32 window, qint64 pid) override;
    // Activates the topmost managed window whose _NET_WM_PID is `pid`.
    bool activateApplication(qint32 pid) override;

private:
    void readEvents();
    void refresh(bool announce);
    std::optional<RunningApplication> applicationOf(quint32 window);

    std::unique_ptr<XcbConnection> m_connection;
    std::unique_ptr<DesktopEntryIndex> m_entries;
    QSocketNotifier *m_notifier = nullptr;
    quint32 m_activeWindow = 0;
    std::optional<RunningApplication> m_front;
};
