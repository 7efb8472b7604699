#pragma once

#include "core/browse/FaviconService.h"

#include <functional>
#include <memory>

class QString;

class Accessibility;
class Clock;
class FileTimes;
class FolderWatcher;
class KeySender;
class KeyboardListener;
class PasteKeyInterceptor;
class Pasteboard;
class ScreenshotLocation;
class ShortcutRegistrar;
class TextRecognitionEngine;
class Workspace;

// What the operating system gives the program, as one bundle of platform services for the
// AppContainer: the X11 desktop in the program (DesktopPlatform.h), the platform/testing
// doubles in tests.
//
// Thread: built and used on the main thread. Ownership: the container takes the bundle over;
// every member but tellUser, faviconFetcher and keyboardListener must be set.
struct AppPlatform
{
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<Accessibility> accessibility;
    std::shared_ptr<TextRecognitionEngine> textEngine;
    std::unique_ptr<FileTimes> fileTimes;
    std::unique_ptr<ScreenshotLocation> screenshotLocation;
    // A fresh folder watcher for each screenshot watcher the container creates.
    std::function<std::unique_ptr<FolderWatcher>()> makeFolderWatcher;
    // Hears keys typed in any application, for snippet keywords. Optional: without it snippets
    // are not expanded. Declared before keySender, which may announce its keys to it.
    std::unique_ptr<KeyboardListener> keyboardListener;
    // Posts the paste keystroke to other applications.
    std::unique_ptr<KeySender> keySender;
    // Catches the user's paste chord (Ctrl+V, Ctrl+Shift+V in terminals) while a paste stack runs.
    std::unique_ptr<PasteKeyInterceptor> pasteKeyInterceptor;
    // Holds the system-wide shortcuts.
    std::unique_ptr<ShortcutRegistrar> shortcutRegistrar;
    // Tells the user something that went wrong in the background (a desktop notification).
    // Optional: without it the container only logs.
    std::function<void(const QString &title, const QString &body)> tellUser;
    // Downloads one site-icon address for the FaviconService. Optional: without it the service
    // uses its own network client.
    FaviconService::Fetcher faviconFetcher;

    AppPlatform();
    AppPlatform(AppPlatform &&) noexcept;
    AppPlatform &operator=(AppPlatform &&) noexcept;
    ~AppPlatform();
};
