#pragma once

#include "app/shell/AppPlatform.h"
#include "app/shell/HistoryFile.h"
#include "app/shell/PanelRoutes.h"
#include "core/browse/AutomationCommand.h"
#include "core/capture/PasteboardSnapshot.h"
#include "core/paste/KeywordExpander.h"
#include "core/store/ClipItem.h"
#include "core/store/ImageStore.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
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
class KeywordSetObservation;
class PanelController;
class PanelViewModel;
class PasteService;
class PasteStackController;
class StackPaster;
class PasteboardMonitor;
class ScreenshotWatcher;
class TextRecognizer;

// The program's one object graph: where the history lives, the store, the settings and the
// capture services, built in a fixed order and started once. With it the program records every
// copy and every new screenshot in the background, and the capture pipeline follows every change
// of the settings. The system-wide shortcuts give clips back: "pasteLatest", "pasteLatestPlain"
// and "pasteSecond" paste the first or second clip of the default listing into the window that
// had the keyboard when the shortcut was pressed, "pauseCapture" switches the pause.
// "tolva://" and "quillet://" links (openLink()) run the automation commands, except that links
// giving history away are refused while a web browser is the active application (LinkGuard).
// While the fetchFavicons setting is on, each recorded link's site icon is fetched in the
// background, so that the panel finds it cached (favicons()). A paste stack started with
// `quillet stack` (stackPositions()) pastes one clip per Ctrl+V. While the expandSnippets setting
// is on and a clip has a keyword, typing that keyword anywhere replaces it with the clip's text
// (keywordExpander()).
//
// Data locations: the data folder is $XDG_DATA_HOME/Tolva (databasePath() is "clips.sqlite"
// in it; the image store keeps "Images" and "Thumbs" there, the site icons "Favicons").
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

    // What a press of the global shortcut `name` does (GlobalShortcuts::names()). "togglePanel"
    // closes the open panel, else opens it with showPanel(); pressed again while showPanel()
    // waits for another application to take over, it calls that opening off.
    void handleShortcut(const QString &name);
    // Opens the panel over the application the user works in, which becomes the paste target.
    // When one of this program's own windows is active (a dialog of ours), the application that
    // was active before it (FrontmostHistory) is asked to come to the front first, and the panel
    // opens once it has, or after handOverChecks checks handOverPoll apart; when no such
    // application is recorded or it has no window left, the panel opens at once. Links open the
    // panel directly: they come from another application, which stays active.
    void showPanel();
    static constexpr int handOverChecks = 30;
    static constexpr std::chrono::milliseconds handOverPoll { 10 };
    // Pastes `item` into the paste target without opening anything: closes the panel when it is
    // open, writes the clip (as plain text when `plainText`), stamps it as used and, after
    // PasteService::refocusPause, sends the paste keystroke. Nothing more happens when the write
    // fails.
    void pasteNow(const ClipItem &item, bool plainText);
    // The clip at 1-based position `n` of the default listing (the store's default query,
    // newest first); nothing when there is none or the history cannot be read.
    std::optional<ClipItem> itemAt(qint64 n) const;

    // Automation links. Performs the link `link` (the text given to `quillet open` or the desktop
    // entry): its scheme must be exactly "tolva" or "quillet" (lower case), and a link that is no
    // command (AutomationCommand::parse) is ignored without a word. A command that gives history
    // away is first judged by the application active now (LinkGuard): refused while a web
    // browser is in front, with a desktop notification at most once per
    // linkRefusalNoticeInterval; when the active window has to be inspected for a web page, the
    // command waits for that check (AccessibilityInspector::webPageCheckBudget at most). Links
    // are performed in the order they arrive.
    void openLink(const QString &link);
    static constexpr std::chrono::seconds linkRefusalNoticeInterval { 60 };
    // Carries out `command` now, without looking at the active application: paste, paste-latest
    // and snippet paste their clip as pasteNow() does; copy only writes it to the clipboard (not
    // stamped, no keystroke); show, hide, toggle and search go to the panel. A position or
    // keyword without a clip does nothing.
    void perform(const AutomationCommand &command);
    // Where panel commands go (see PanelRoutes); empty until the panel sets it.
    void setPanelRoutes(PanelRoutes routes) { m_panelRoutes = std::move(routes); }
    const PanelRoutes &panelRoutes() const { return m_panelRoutes; }
    // Stacks the clips at the 1-based `positions` of the default listing, in that order, for
    // one-by-one pasting: each Ctrl+V the user presses pastes the next (the first included), and
    // each is stamped as used. Positions without a clip and repeated ones are skipped; the
    // number of clips stacked is returned (0: nothing changed).
    int stackPositions(const QList<int> &positions);

    // Arms the settings observation: after any change of a capture setting, the coordinator
    // receives the new configuration and the screenshot watcher follows its switch.
    void observeSettings();

    // Creates and starts the screenshot watcher while screenshots are captured; stops and drops
    // it when they are not.
    void syncScreenshotWatcher();

    // Keeps the snippet expander's keywords equal to the store's (the first delivery is the
    // current set). When the observation fails the expander keeps the last set.
    void observeSnippetKeywords();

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
    // Null when the platform has no keyboard listener.
    KeywordExpander *keywordExpander() const { return m_keywordExpander.get(); }
    // The site icons of link clips; null when their folder cannot be made (then there are none).
    // Ask it only while settings().fetchFavicons() is on.
    FaviconService *favicons() const { return m_favicons.get(); }
    PasteStackController &pasteStack() const { return *m_pasteStack; }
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
    // What has the keyboard focus now, for the snippet expander.
    QFuture<KeywordExpander::FocusedField> focusedField() const;
    void handleScreenshot(const QString &path, const QDateTime &createdAt);
    void hand(WaitingCopy copy);
    // True while the history is usable; starts reopening it when its file has gone.
    bool checkHistoryFile();
    void reopenHistory();
    // Opens a new history at the same path, off the main thread.
    void finishReopening();
    void adoptHistory(QFuture<std::shared_ptr<ClipStore>> opened);
    void historyWriteFailed(const HistoryFile::WriteFailure &failure);
    // Stamps `items` as used, off the main thread.
    void stampUsed(const QList<ClipItem> &items);
    void tell(const QString &title, const QString &body);
    void buildPanel();

    // Automation links waiting for their turn, each with the check whether the active window
    // showed a web page when it arrived (finished at once when none was needed).
    struct PendingLink
    {
        AutomationCommand command;
        QFuture<bool> showsWebPage;
    };
    void runPendingLinks();
    void refuseLink(const AutomationCommand &command);
    void hidePanelIfOpen();
    // Calls off a showPanel() still waiting for another application to take over.
    void cancelHandOver();
    // Whether the active window is one of this process's.
    bool isOwnWindowActive() const;
    // Shows the panel once the application asked to come to the front has, or the checks are
    // spent; nothing when hand-over `number` was called off meanwhile.
    void showAfterHandOver(quint64 number);
    void withPanel(const char *command, const std::function<void(const PanelRoutes &)> &action);
    // Starts fetching the site icon of a link clip just recorded.
    void prefetchFavicon(const ClipItem &item);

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
    std::unique_ptr<KeywordExpander> m_keywordExpander;
    std::unique_ptr<KeywordSetObservation> m_keywordObservation;
    std::unique_ptr<FaviconService> m_favicons;
    std::unique_ptr<PasteStackController> m_pasteStack;
    std::unique_ptr<GlobalShortcuts> m_shortcuts;
    std::unique_ptr<StackPaster> m_stackPaster; // the paste stack as the panel sees it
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

    PanelRoutes m_panelRoutes;
    quint64 m_handOvers = 0; // hand-overs begun; a later one, or a cancel, supersedes the last
    bool m_handingOver = false;
    QList<PendingLink> m_pendingLinks;
    bool m_awaitingLinkCheck = false;
    std::optional<QDateTime> m_lastLinkRefusalNotice;
};
