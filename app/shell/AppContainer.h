#pragma once

#include "app/shell/AppPlatform.h"
#include "app/shell/HistoryFile.h"
#include "core/capture/PasteboardSnapshot.h"
#include "core/store/ClipItem.h"
#include "core/store/ImageStore.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class AccessibilityInspector;
class AppSettings;
class CaptureCoordinator;
class ClipStore;
class FaviconService;
class FrontmostHistory;
class FolderWatcher;
class GlobalShortcuts;
class PanelController;
class PanelViewModel;
class PasteService;
class PasteboardMonitor;
class ScreenshotWatcher;
class TextRecognizer;

// The program's one object graph: where the history lives, the store, the settings and the
// capture services, built in a fixed order and started once. With it the program records every
// copy and every new screenshot in the background, and the capture pipeline follows every change
// of the settings. The system-wide shortcuts give clips back: "pasteLatest", "pasteLatestPlain"
// and "pasteSecond" paste the first or second clip of the default listing into the window that
// had the keyboard when the shortcut was pressed, "pauseCapture" switches the pause.
//
// Data locations: the data folder is $XDG_DATA_HOME/Tolva (databasePath() is "clips.sqlite"
// in it; the image store keeps "Images" and "Thumbs" there).
//
// Nothing is lost without a word: when a copy cannot be saved (disk full, read-only or damaged
// file) the user is told through platform().tellUser, once until a copy is saved again; when the
// history file is deleted or replaced while the program runs (watchHistoryFile()), the old store is
// closed, a new history is opened at the same path (copies made meanwhile wait for it) and the user
// is told.
//
// Thread: main thread only; one per process. Ownership: it owns everything it builds and the
// platform bundle; the coordinator runs on its own thread and is reached through its futures.
// Errors: live() throws what opening the store or the image store throws (DatabaseError,
// ImageStoreFileError, std::runtime_error); nothing else here throws.
class AppContainer : public QObject
{
    Q_OBJECT

public:
    // Source lookups give up after this long.
    static constexpr std::chrono::milliseconds sourceLookupTimeout { 300 };
    static constexpr std::chrono::milliseconds pollInterval { 250 };
    static constexpr std::chrono::milliseconds screenshotDebounce { 300 };
    static constexpr int frontmostHistoryLimit = 200;

    // $XDG_DATA_HOME/Tolva. Computed on each use; creates nothing.
    static QString dataDirectory();
    // The history database, dataDirectory()/clips.sqlite. Computed on each use; creates nothing.
    static QString databasePath();

    // Opens the store on databasePath(), the image store on dataDirectory() and the settings on
    // the user's settings file, then builds the container on the desktop's services.
    // Over the X11 desktop (DesktopPlatform.h); defined with it in DesktopPlatform.cpp.
    static std::unique_ptr<AppContainer> live();

    // Builds the capture services in order: front-application history, coordinator with its
    // source-resolver chain, pasteboard monitor. Nothing runs until start().
    AppContainer(std::unique_ptr<AppSettings> settings, std::shared_ptr<ClipStore> store,
                 ImageStore images, AppPlatform platform, QObject *parent = nullptr);
    ~AppContainer() override;

    // Watches the history file at `path`, the file the store has open: checked before every
    // copy is handed on and every historyCheckInterval, so that its deletion is noticed.
    void watchHistoryFile(const QString &path);
    static constexpr std::chrono::milliseconds historyCheckInterval { 2000 };

    // Takes in shortcut combinations edited by hand in `path` (the settings file) from start()
    // on. Call it before start().
    void followSettingsFile(const QString &path);

    // Switches capture on: the monitor, the front-application history, the screenshot watcher
    // (when screenshots are captured), the settings observation and the global shortcuts. Later
    // calls do nothing.
    void start();

    // What a press of the global shortcut `name` does (GlobalShortcuts::names()).
    void handleShortcut(const QString &name);
    // Pastes `item` into the paste target without opening anything: writes it (as plain text
    // when `plainText`), stamps it as used and, after PasteService::refocusPause, sends the
    // paste keystroke. Nothing happens when the write fails.
    void pasteNow(const ClipItem &item, bool plainText);
    // The clip at 1-based position `n` of the default listing (the store's default query,
    // newest first); nothing when there is none or the history cannot be read.
    std::optional<ClipItem> itemAt(int n) const;

    // Arms the settings observation: after any change of a capture setting, the coordinator
    // receives the new configuration and the screenshot watcher follows its switch.
    void observeSettings();

    // Creates and starts the screenshot watcher while screenshots are captured; stops and drops
    // it when they are not.
    void syncScreenshotWatcher();

    // Asks whether to clear the whole history (naming how many clips it holds) and clears it
    // when the user agrees. Does not block; the answer is handled when it comes.
    void confirmClearHistory();

    // The informative text of the clear-history question for `count` clips.
    static QString clearHistoryText(qint64 count);

    AppSettings &settings() const { return *m_settings; }
    const std::shared_ptr<ClipStore> &store() const { return m_store; }
    const ImageStore &images() const { return m_images; }
    CaptureCoordinator &coordinator() const { return *m_coordinator; }
    PasteboardMonitor &monitor() const { return *m_monitor; }
    FrontmostHistory &frontmostHistory() const { return *m_frontmostHistory; }
    ScreenshotWatcher *screenshotWatcher() const { return m_screenshotWatcher.get(); }
    PasteService &paste() const { return *m_paste; }
    GlobalShortcuts &shortcuts() const { return *m_shortcuts; }
    // The history panel, built once by start(); null before, or when its window could not be
    // built. The "togglePanel" shortcut opens and closes it.
    PanelController *panel() const { return m_panel.get(); }
    PanelViewModel *panelViewModel() const { return m_panelModel.get(); }
    const AppPlatform &platform() const { return m_platform; }
    bool isStarted() const { return m_started; }

private:
    struct WaitingCopy
    {
        std::optional<PasteboardSnapshot> snapshot; // a clipboard copy, or
        QString screenshotPath; // a screenshot file
        QDateTime takenAt;
        std::optional<SourceApp> app;
    };

    void applySettings();
    void handleScreenshot(const QString &path, const QDateTime &createdAt);
    void hand(WaitingCopy copy);
    // True while the history is usable; starts reopening it when its file has gone.
    bool checkHistoryFile();
    void reopenHistory();
    // Opens a new history at the same path, off the main thread.
    void finishReopening();
    void adoptHistory(QFuture<std::shared_ptr<ClipStore>> opened);
    void historyWriteFailed(const HistoryFile::WriteFailure &failure);
    void tell(const QString &title, const QString &body);
    void buildPanel();

    // Declaration order is construction order (and the reverse of destruction).
    AppPlatform m_platform;
    std::unique_ptr<AppSettings> m_settings;
    std::shared_ptr<ClipStore> m_store;
    ImageStore m_images;
    std::unique_ptr<TextRecognizer> m_recognizer;
    std::unique_ptr<AccessibilityInspector> m_inspector;
    std::unique_ptr<FrontmostHistory> m_frontmostHistory;
    std::unique_ptr<CaptureCoordinator> m_coordinator;
    std::unique_ptr<PasteboardMonitor> m_monitor;
    std::unique_ptr<ScreenshotWatcher> m_screenshotWatcher;
    std::unique_ptr<PasteService> m_paste;
    std::unique_ptr<GlobalShortcuts> m_shortcuts;
    std::unique_ptr<FaviconService> m_favicons;
    std::unique_ptr<PanelViewModel> m_panelModel;
    std::unique_ptr<PanelController> m_panel; // gone before its view model
    QString m_settingsFile;
    std::unique_ptr<FolderWatcher> m_settingsWatcher; // stopped before the shortcuts go
    bool m_started = false;
    bool m_observing = false;
    bool m_reactionPending = false;

    QString m_historyPath;
    std::optional<HistoryFile::Identity> m_historyIdentity;
    QTimer m_historyCheck;
    bool m_reopening = false; // the store is closed or being replaced; copies wait
    QList<WaitingCopy> m_waiting;
    bool m_toldWriteFailure = false;
};
