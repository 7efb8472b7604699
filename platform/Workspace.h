#pragma once

#include <QObject>
#include <QString>

#include <optional>

// An application that runs on the desktop, as the workspace reports it.
// A plain value; usable on any thread.
struct RunningApplication
{
    // The desktop-entry id without ".desktop" (e.g. "org.mozilla.firefox"), used where other
    // systems have a bundle identifier. Absent when no desktop entry matches the window.
    std::optional<QString> bundleID;
    // The display name: the desktop entry's localised Name, else the WM_CLASS class.
    std::optional<QString> name;
    // The process id of the window's client (_NET_WM_PID); 0 when unknown.
    qint32 pid = 0;

    bool operator==(const RunningApplication &) const = default;
};

// The desktop's notion of applications and which one is in front.
//
// Thread: main thread only; `applicationActivated` is emitted on the main thread. Owned by the
// application container (the platform backend creates it); collaborators keep plain pointers.
// Errors: never throws; an unanswered query gives an empty result.
class Workspace : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Workspace() override;

    // The application of the active window (_NET_ACTIVE_WINDOW on X11). Empty when no window is
    // active or it cannot be attributed to a process. Cheap: served from state the backend
    // keeps current from the window manager's notices.
    virtual std::optional<RunningApplication> frontApplication() const = 0;

    // The application of the top-level window `window` (an X11 window id). Empty when the
    // window is gone or cannot be attributed, and on backends without window ids.
    virtual std::optional<RunningApplication> applicationOfWindow(quint32 window)
    {
        Q_UNUSED(window);
        return std::nullopt;
    }
    // The application of the client that owns `window` (any of its windows, managed or not,
    // such as the hidden window through which it owns the clipboard): found through a managed
    // window of the same client, else one of process `pid` (0: unknown). Empty when neither is
    // found, for instance for a command-line tool without windows.
    virtual std::optional<RunningApplication> applicationOfClient(quint32 window, qint64 pid)
    {
        Q_UNUSED(window);
        Q_UNUSED(pid);
        return std::nullopt;
    }

    // Asks the desktop to bring the application of process `pid` to the front (on X11: its
    // topmost window is activated through the window manager, as a pager asks). Does not wait:
    // the change, once made, is announced as applicationActivated. False when the process has
    // no window left to activate (it has ended) or nothing can be asked; then nothing was asked.
    virtual bool activateApplication(qint32 pid)
    {
        Q_UNUSED(pid);
        return false;
    }

Q_SIGNALS:
    // Another application became the front application (on X11: the active window changed to
    // a window of a different client). Not emitted for the initial state.
    void applicationActivated(const RunningApplication &app);
};
