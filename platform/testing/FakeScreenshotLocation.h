#pragma once

#include "platform/ScreenshotLocation.h"

// A screenshot-tool setting held by the test. `setConfiguredFolder` changes it and tells the
// follower, as a change of the tool's settings would. Thread: the test's thread.
class FakeScreenshotLocation : public ScreenshotLocation
{
public:
    QString configuredFolder() const override { return m_folder; }
    void setChangeHandler(std::function<void()> onChange) override
    {
        m_onChange = std::move(onChange);
    }

    void setConfiguredFolder(const QString &folder)
    {
        m_folder = folder;
        if (m_onChange)
            m_onChange();
    }
    bool hasFollower() const { return bool(m_onChange); }

private:
    QString m_folder;
    std::function<void()> m_onChange;
};
