#pragma once

#include "platform/Workspace.h"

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

private:
    std::optional<RunningApplication> m_front;
};
