/*
 * Gathers the X11 and Linux implementations of the platform services into one AppPlatform, and
 * builds the live container on top of them and of the history and settings files. live() runs in a
 * set order. It prepares the data folder, refuses a history it cannot write, opens the store, and
 * narrows the file modes. Only then does it hand settings, store, images and services to the
 * container. Watching the history and settings files starts last.
 */
#include "app/shell/DesktopPlatform.h"

#include "app/shell/AppContainer.h"
#include "app/shell/DesktopNotifier.h"
#include "app/shell/HistoryFile.h"
#include "core/capture/SystemClock.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ClipStore.h"
#include "platform/AnnouncingKeySender.h"
#include "platform/linux/DesktopScreenshotLocation.h"
#include "platform/linux/InotifyFolderWatcher.h"
#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/StatxFileTimes.h"
#include "platform/linux/TesseractEngine.h"
#include "platform/linux/X11KeyboardListener.h"
#include "platform/linux/X11PasteKeyInterceptor.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11ShortcutRegistrar.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XTestKeySender.h"

AppPlatform DesktopPlatform::services()
{
    AppPlatform platform;
    platform.clock = std::make_unique<SystemClock>();
    platform.pasteboard = std::make_unique<X11Pasteboard>();
    platform.workspace = std::make_unique<X11Workspace>();
    platform.accessibility = std::make_unique<LinuxAccessibility>();
    platform.textEngine = TesseractEngine::forSystem();
    platform.fileTimes = std::make_unique<StatxFileTimes>();
    platform.screenshotLocation = std::make_unique<DesktopScreenshotLocation>();
    // A factory rather than one watcher: each call makes a fresh InotifyFolderWatcher.
    platform.makeFolderWatcher = [] { return std::make_unique<InotifyFolderWatcher>(); };
    // The listener must be set before keySender, whose constructor takes its raw pointer; platform
    // keeps ownership of the listener.
    platform.keyboardListener = std::make_unique<X11KeyboardListener>();
    // XTest keys carry no mark: the listener is told of ours before they are posted.
    platform.keySender = std::make_unique<AnnouncingKeySender>(std::make_unique<XTestKeySender>(),
                                                               platform.keyboardListener.get());
    platform.pasteKeyInterceptor = std::make_unique<X11PasteKeyInterceptor>();
    platform.shortcutRegistrar = std::make_unique<X11ShortcutRegistrar>();
    // std::function needs a copyable callable, so the notifier is held by shared_ptr and lives as
    // long as tellUser or any copy of it.
    platform.tellUser = [notifier = std::make_shared<DesktopNotifier>()](const QString &title,
                                                                         const QString &body) {
        notifier->notify(title, body);
    };
    return platform;
}

std::unique_ptr<AppContainer> AppContainer::live()
{
    // A history that opens but cannot be written would lose every copy without a word: it is
    // refused here, so that the start-up alert says why.
    HistoryFile::prepareFolder(dataDirectory());
    // The check runs before ClipStore::onDisk, so an unwritable history ends start-up with this
    // sentence as the exception text.
    if (const auto problem = HistoryFile::writeProblem(databasePath()))
        throw std::runtime_error(problem->toStdString());
    std::shared_ptr<ClipStore> store = ClipStore::onDisk(databasePath());
    // This comes after opening, so files that opening created also become 0600.
    HistoryFile::restrictFiles(databasePath());
    ImageStore images(dataDirectory());
    auto settingsStore = std::make_unique<IniSettingsStore>();
    // The path is read before settingsStore is moved into AppSettings, after which the pointer is
    // null.
    const QString settingsFile = settingsStore->filePath();
    auto settings = std::make_unique<AppSettings>(std::move(settingsStore));
    auto container = std::make_unique<AppContainer>(std::move(settings), std::move(store),
                                                    std::move(images), DesktopPlatform::services());
    container->watchHistoryFile(databasePath());
    container->followSettingsFile(settingsFile);
    return container;
}
