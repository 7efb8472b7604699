#pragma once

#include "app/shell/AppPlatform.h"
#include "core/capture/SystemClock.h"
#include "platform/testing/FakeAccessibility.h"
#include "platform/testing/FakeFileTimes.h"
#include "platform/testing/FakeFolderWatcher.h"
#include "platform/testing/FakeKeySender.h"
#include "platform/testing/FakeKeyboardListener.h"
#include "platform/testing/FakePasteKeyInterceptor.h"
#include "platform/testing/FakeScreenshotLocation.h"
#include "platform/testing/FakeShortcutRegistrar.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "platform/testing/ScriptedTextEngine.h"

#include <memory>

// Every desktop service a container uses, as a test double: `platform` is handed to the
// container, and the doubles stay reachable through the pointers after that. The user is told
// nothing and no site icon is fetched unless a test sets platform.tellUser or
// platform.faviconFetcher.
struct FakeDesktop
{
    // Screenshots are looked for in `screenshotFolder`.
    explicit FakeDesktop(const QString &screenshotFolder,
                         std::unique_ptr<Clock> ownClock = std::make_unique<SystemClock>())
    {
        clock = ownClock.get();
        platform.clock = std::move(ownClock);
        platform.pasteboard = own(pasteboard);
        platform.workspace = own(workspace);
        platform.accessibility = own(accessibility);
        platform.keySender = own(keys);
        platform.keyboardListener = own(listener);
        platform.pasteKeyInterceptor = own(interceptor);
        platform.shortcutRegistrar = own(registrar);
        platform.textEngine = std::make_shared<ScriptedTextEngine>();
        platform.fileTimes = std::make_unique<FakeFileTimes>();
        auto location = std::make_unique<FakeScreenshotLocation>();
        location->setConfiguredFolder(screenshotFolder);
        platform.screenshotLocation = std::move(location);
        platform.makeFolderWatcher = [] { return std::make_unique<FakeFolderWatcher>(); };
        platform.tellUser = [](const QString &, const QString &) {};
    }

    AppPlatform platform;
    Clock *clock = nullptr;
    InMemoryPasteboard *pasteboard = nullptr;
    FakeWorkspace *workspace = nullptr;
    FakeAccessibility *accessibility = nullptr;
    FakeKeySender *keys = nullptr;
    FakeKeyboardListener *listener = nullptr;
    FakePasteKeyInterceptor *interceptor = nullptr;
    FakeShortcutRegistrar *registrar = nullptr;

private:
    // A new double of the pointer's type, which the pointer keeps reaching.
    template<typename Double>
    static std::unique_ptr<Double> own(Double *&pointer)
    {
        auto made = std::make_unique<Double>();
        pointer = made.get();
        return made;
    }
};
