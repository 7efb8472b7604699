#pragma once

#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <chrono>

// A workspace for tests: the front application is whatever the test says, and activating an
// application works as the test says.
// Thread: main thread only, like the real one.
class FakeWorkspace : public Workspace
{
    Q_OBJECT

public:
    using Workspace::Workspace;

    // Sets the front application without a notice (the state before observation starts).
    void setFrontApplication(std::optional<RunningApplication> app) { m_front = std::move(app); }
    // Makes `app` the front application and emits `applicationActivated`.
    void activate(const RunningApplication &app)
    {
        m_front = app;
        Q_EMIT applicationActivated(app);
    }

    std::optional<RunningApplication> frontApplication() const override { return m_front; }

    // The application of a top-level window, and of a client (named by any of its windows).
    void setWindowApplication(quint32 window, RunningApplication app)
    {
        m_windows.insert(window, std::move(app));
    }
    void setClientApplication(quint32 window, RunningApplication app)
    {
        m_clients.insert(window, std::move(app));
    }

    std::optional<RunningApplication> applicationOfWindow(quint32 window) override
    {
        if (const auto it = m_windows.constFind(window); it != m_windows.cend())
            return *it;
        return std::nullopt;
    }
    std::optional<RunningApplication> applicationOfClient(quint32 window, qint64 pid) override
    {
        if (const auto it = m_clients.constFind(window); it != m_clients.cend())
            return *it;
        for (const RunningApplication &app : std::as_const(m_clients)) {
            if (pid > 0 && app.pid == pid)
                return app;
        }
        return std::nullopt;
    }

    // The applications that have a window to activate.
    void setRunning(QList<RunningApplication> apps) { m_running = std::move(apps); }
    // How the window manager answers activateApplication: the application becomes the front
    // one (with its notice) after `delay`, from the event loop; nullopt: never (it refuses).
    void setActivationDelay(std::optional<std::chrono::milliseconds> delay)
    {
        m_activationDelay = delay;
    }
    // The process ids activateApplication was asked for, in order.
    const QList<qint32> &activationRequests() const { return m_activationRequests; }

    bool activateApplication(qint32 pid) override
    {
        m_activationRequests.append(pid);
        const auto app = std::find_if(m_running.cbegin(), m_running.cend(),
                                      [pid](const RunningApplication &a) { return a.pid == pid; });
        if (pid <= 0 || app == m_running.cend())
            return false;
        if (m_activationDelay)
            QTimer::singleShot(*m_activationDelay, this, [this, app = *app] { activate(app); });
        return true;
    }

private:
    std::optional<RunningApplication> m_front;
    QList<RunningApplication> m_running;
    std::optional<std::chrono::milliseconds> m_activationDelay = std::chrono::milliseconds(0);
    QList<qint32> m_activationRequests;
    QHash<quint32, RunningApplication> m_windows;
    QHash<quint32, RunningApplication> m_clients;
};
