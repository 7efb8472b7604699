#pragma once

#include <QString>

#include <functional>

// The folder the desktop's screenshot tool is set to save to, as the tool's own settings say.
//
// Thread: the main thread; `onChange` is called there. Owned by the application, which keeps it
// as long as anything follows it. Errors: never throws.
class ScreenshotLocation
{
public:
    virtual ~ScreenshotLocation() = default;

    // The configured folder, possibly starting with "~"; empty when no tool names one.
    virtual QString configuredFolder() const = 0;

    // `onChange` runs whenever what `configuredFolder()` or the standard pictures folders give
    // may have changed. Replaces any earlier handler; an empty function removes it.
    virtual void setChangeHandler(std::function<void()> onChange) = 0;
};
