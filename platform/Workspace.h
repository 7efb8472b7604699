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

Q_SIGNALS:
    // Another application became the front application (on X11: the active window changed to
    // a window of a different client). Not emitted for the initial state.
    void applicationActivated(const RunningApplication &app);
};
