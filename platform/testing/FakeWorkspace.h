#pragma once

#include "platform/Workspace.h"

#include <QHash>

// A workspace for tests: the front application is whatever the test says.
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

private:
    std::optional<RunningApplication> m_front;
    QHash<quint32, RunningApplication> m_windows;
    QHash<quint32, RunningApplication> m_clients;
};
