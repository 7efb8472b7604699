/*
 * Builds and wires the running program: services made from the platform, settings and store; a
 * capture path; a paste path; and the panel. Clipboard and screenshot events become WaitingCopy
 * values that hand() passes to the capture coordinator, but only while the history file is still
 * the one that was opened. A polled identity check notices when that file is replaced. Reopening
 * then closes the old store off to one side, opens a new one off the main thread, and replays the
 * parked copies. While m_reopening is set, every store read answers none. Shortcuts and automation
 * links are routed to paste actions or to the panel, and the panel can be shown after a hand-over
 * away from our own window. start() turns the feeds on, and the destructor tears them down in
 * dependency order.
 */
#include "app/shell/AppContainer.h"

#include "app/panel/PanelController.h"
#include "app/panel/PanelViewModel.h"
#include "app/panel/StackPaster.h"
#include "app/shell/ShellLog.h"
#include "core/browse/FaviconService.h"
#include "core/browse/LinkGuard.h"
#include "core/capture/AccessibilityInspector.h"
#include "core/capture/AccessibilityResolver.h"
#include "core/capture/CaptureCoordinator.h"
#include "core/capture/FrontmostAppProvider.h"
#include "core/capture/FrontmostHistory.h"
#include "core/capture/PasteboardMetadataResolver.h"
#include "core/capture/PasteboardMonitor.h"
#include "core/capture/ScreenshotWatcher.h"
#include "core/capture/SourceResolverChain.h"
#include "core/capture/TextRecognizer.h"
#include "core/paste/KeywordExpander.h"
#include "core/paste/PasteService.h"
#include "core/paste/PasteStackController.h"
#include "core/settings/AppSettings.h"
#include "core/settings/GlobalShortcuts.h"
#include "core/store/BuildInfo.h"
#include "core/store/ClipStore.h"
#include "core/store/DataFolder.h"
#include "platform/Clock.h"
#include "platform/FolderWatcher.h"
#include "platform/KeySender.h"
#include "platform/KeyboardListener.h"
#include "platform/PasteKeyInterceptor.h"
#include "platform/ShortcutRegistrar.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

QString AppContainer::dataDirectory()
{
    return DataFolder::defaultPath();
}

QString AppContainer::databasePath()
{
    return DataFolder::databasePath(dataDirectory());
}

AppContainer::AppContainer(std::unique_ptr<AppSettings> settings, std::shared_ptr<ClipStore> store,
                           ImageStore images, AppPlatform platform, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_settings(std::move(settings))
    , m_store(std::move(store))
    , m_images(std::move(images))
{
    Clock *clock = m_platform.clock.get();
    m_recognizer = std::make_unique<TextRecognizer>(m_platform.textEngine);
    m_inspector = std::make_unique<AccessibilityInspector>(m_platform.accessibility.get());

    m_frontmostHistory = std::make_unique<FrontmostHistory>(m_platform.workspace.get(), clock,
                                                            frontmostHistoryLimit);

    // The chain is given the accessibility resolver ahead of the pasteboard metadata resolver, and
    // is bounded by sourceLookupTimeout on the shared clock.
    SourceResolverChain resolvers({ std::make_shared<AccessibilityResolver>(
                                        m_platform.accessibility.get(), m_inspector.get()),
                                    std::make_shared<PasteboardMetadataResolver>() },
                                  sourceLookupTimeout, clock);
    m_coordinator = std::make_unique<CaptureCoordinator>(m_store, m_images, std::move(resolvers),
                                                         m_settings->captureConfiguration(), clock,
                                                         m_recognizer.get());

    // Runs on the coordinator's thread; the container outlives the coordinator.
    m_coordinator->setWriteFailureHandler([this](const std::exception &error) {
        // The exception reference is only valid during this call, so it is turned into a
        // WriteFailure value before the call is queued onto the main thread.
        QMetaObject::invokeMethod(
            this,
            [this, failure = HistoryFile::WriteFailure::from(error)] {
                historyWriteFailed(failure);
            },
            Qt::QueuedConnection);
    });

    // The copy is attributed to the client that made it, else to the window that was active
    // when it was made: a quick switch of applications cannot change the attribution.
    m_monitor = std::make_unique<PasteboardMonitor>(
        m_platform.pasteboard.get(), pollInterval, [this](const PasteboardSnapshot &snapshot) {
            WaitingCopy copy;
            copy.snapshot = snapshot;
            // A copy the clipboard tags with an origin client is attributed to that client.
            // Otherwise it goes to the current front window.
            copy.app = FrontmostAppProvider::forCopy(*m_platform.workspace, snapshot.origin);
            hand(std::move(copy));
        });

    // Our own writes are taken as seen, so that a paste is never recorded as a copy.
    m_paste = std::make_unique<PasteService>(m_platform.pasteboard.get(), m_images,
                                             [this] { m_monitor->markOwnWrite(); });
    m_paste->setKeySender(m_platform.keySender.get(), m_platform.accessibility.get());
    m_paste->setCleanLinks(m_settings->cleanLinks());
    m_paste->setExtraTerminalClasses(m_settings->terminalWindowClasses());
    // Both paste settings are pushed again on each change, so the paste service never keeps a
    // stale value.
    connect(m_settings.get(), &AppSettings::cleanLinksChanged, this,
            [this] { m_paste->setCleanLinks(m_settings->cleanLinks()); });
    connect(m_settings.get(), &AppSettings::terminalWindowClassesChanged, this,
            [this] { m_paste->setExtraTerminalClasses(m_settings->terminalWindowClasses()); });

    // Site icons are optional: without their folder the program runs without them.
    try {
        // The data folder is the one that holds Images/.
        const QString dataFolder = QFileInfo(m_images.imagesDirectory()).absolutePath();
        // folderIn may throw FaviconFolderError. m_favicons then stays null, and the panel and
        // prefetchFavicon check for null.
        m_favicons = std::make_unique<FaviconService>(FaviconService::folderIn(dataFolder),
                                                      m_platform.faviconFetcher);
    } catch (const FaviconFolderError &error) {
        qCWarning(lcShell, "Site icons are off: %s", error.what());
    }

    // The same interceptor serves plain pastes and the stack's one-by-one pastes.
    m_paste->setKeyInterceptor(m_platform.pasteKeyInterceptor.get());
    m_pasteStack =
        std::make_unique<PasteStackController>(m_paste.get(), m_platform.pasteKeyInterceptor.get());
    // A clip deleted while it waits in the stack is not pasted any more.
    m_pasteStack->setClipLookup([this](qint64 id) -> std::optional<ClipItem> {
        // m_store is already null while a new history is being opened, or after an open fails.
        // Either way the stacked clip is treated as gone.
        if (!m_store || m_reopening)
            return std::nullopt;
        return m_store->item(id);
    });

    // Without a keyboard listener there is no snippet expansion: m_keywordExpander stays null, and
    // every later use checks it.
    if (m_platform.keyboardListener) {
        KeywordExpander::Services services;
        services.paste = m_paste.get();
        services.pasteboard = m_platform.pasteboard.get();
        services.listener = m_platform.keyboardListener.get();
        services.clock = m_platform.clock.get();
        services.lookup = [this](const QString &keyword) -> std::optional<ClipItem> {
            if (!m_store || m_reopening)
                return std::nullopt;
            // A failing read is logged and counts as "no such keyword", so the expander never sees
            // the exception.
            try {
                return m_store->itemWithKeyword(keyword);
            } catch (const std::exception &error) {
                qCWarning(lcShell, "Cannot read the history for a snippet: %s", error.what());
                return std::nullopt;
            }
        };
        // Lets the expander tell password fields apart from ordinary ones; see focusedField below.
        services.focusedField = [this] { return focusedField(); };
        m_keywordExpander = std::make_unique<KeywordExpander>(services);
        // Off until start() has the keywords.
        m_keywordExpander->setEnabled(false);
        // Before start the change is ignored; start() applies the value current at that time.
        connect(m_settings.get(), &AppSettings::expandSnippetsChanged, this, [this] {
            if (m_started)
                m_keywordExpander->setEnabled(m_settings->expandSnippets());
        });
    }

    m_shortcuts = std::make_unique<GlobalShortcuts>(*m_settings, *m_platform.shortcutRegistrar);
    connect(m_shortcuts.get(), &GlobalShortcuts::triggered, this, &AppContainer::handleShortcut);

    m_historyCheck.setInterval(historyCheckInterval);
    // Each tick compares the history file's identity; without watchHistoryFile the path is empty
    // and the check always passes.
    connect(&m_historyCheck, &QTimer::timeout, this, &AppContainer::checkHistoryFile);
}

AppContainer::~AppContainer()
{
    // Stop the feeds first; the coordinator's thread ends with the coordinator.
    m_historyCheck.stop();
    // The settings watcher and the shortcuts go first, so no new command arrives during the
    // teardown.
    m_settingsWatcher.reset();
    m_shortcuts.reset();
    // The routes hold raw pointers to the panel and its model, so they are cleared before either
    // is destroyed.
    m_panelRoutes = {};
    m_panel.reset();
    m_panelModel.reset();
    // StackOfThePanel holds a reference to m_pasteStack, so it must go before the stack does.
    m_stackPaster.reset();
    // The observation's signal updates the expander, so it is dropped first.
    m_keywordObservation.reset();
    m_keywordExpander.reset();
    m_pasteStack.reset();
    m_favicons.reset();
    // Waits for key work in progress.
    m_paste.reset();
    m_screenshotWatcher.reset();
    m_monitor.reset();
    m_coordinator.reset();
    // The final checkpoint leaves the whole history in the database file.
    if (m_store)
        m_store->close();
    m_store.reset();
}

void AppContainer::watchHistoryFile(const QString &path)
{
    // The identity taken now is the baseline: a later mismatch means the file was deleted or
    // replaced.
    m_historyPath = path;
    m_historyIdentity = HistoryFile::identity(path);
    m_historyCheck.start();
}

// A copy arriving while the history cannot be used is parked in m_waiting. adoptHistory replays
// it, or drops it if opening fails. A set snapshot marks a clipboard copy; otherwise the copy is a
// screenshot.
void AppContainer::hand(WaitingCopy copy)
{
    if (!checkHistoryFile()) {
        m_waiting.append(std::move(copy));
        return;
    }
    QFuture<std::optional<ClipItem>> recorded = copy.snapshot
        ? m_coordinator->handle(std::move(*copy.snapshot), std::move(copy.app))
        : m_coordinator->handleScreenshot(copy.screenshotPath, copy.takenAt, std::move(copy.app));
    // A copy saved after a failure ends that failure: the next one is told again.
    recorded.then(this, [this](const std::optional<ClipItem> &item) {
        if (!item)
            return;
        m_toldWriteFailure = false;
        prefetchFavicon(*item);
    });
}

// Returns true when a copy may be stored now. It returns false while reopening, and also on the
// call that first sees a changed identity. For example, if the file is deleted, the identity
// differs, reopening starts, and the caller parks its copy.
bool AppContainer::checkHistoryFile()
{
    if (m_reopening)
        return false;
    if (m_historyPath.isEmpty() || HistoryFile::identity(m_historyPath) == m_historyIdentity)
        return true;
    qCWarning(lcShell, "The history file was deleted or replaced; opening a new one");
    reopenHistory();
    return false;
}

void AppContainer::reopenHistory()
{
    // SQLite keeps the "-wal" and "-shm" files beside the path: they belong to the old
    // database, which must be closed (and its log folded into the deleted file) before a new
    // database may use those names.
    m_reopening = true;
    // Keeping only a weak pointer lets the old store die as soon as its other holders let go.
    // Copies made by stampUsed or held by the panel model may keep it alive for a while.
    std::weak_ptr<ClipStore> old = m_store;
    m_store.reset();
    m_coordinator->replaceStore(nullptr);
    // Recognition in progress may still write to the old store, so closing waits for it. Only then
    // may a new database take the shared file names.
    m_coordinator->awaitRecognition().then(this, [this, old] {
        // Whoever still holds the old store can no longer write through the shared names.
        if (const std::shared_ptr<ClipStore> stillHeld = old.lock())
            stillHeld->close();
        finishReopening();
    });
}

void AppContainer::finishReopening()
{
    // A file put in place of the old one may be large: it is opened (and checked) off the main
    // thread.
    QtConcurrent::run([path = m_historyPath] {
        HistoryFile::prepareFolder(QFileInfo(path).absolutePath());
        return ClipStore::onDisk(path);
    }).then(this, [this](QFuture<std::shared_ptr<ClipStore>> opened) { adoptHistory(opened); });
}

void AppContainer::adoptHistory(QFuture<std::shared_ptr<ClipStore>> opened)
{
    try {
        // result() rethrows an exception thrown on the worker thread, so a failed open is handled
        // here.
        m_store = opened.result();
    } catch (const std::exception &error) {
        // The user is told once per streak of failures, and the same flag also silences
        // historyWriteFailed. Because m_reopening stays set, checkHistoryFile keeps answering
        // false until an open succeeds.
        const bool firstTime = !m_toldWriteFailure;
        m_toldWriteFailure = true;
        if (firstTime) {
            qCCritical(lcShell, "Cannot open a new history: %s", error.what());
            tell(QStringLiteral("Quillet cannot save your copies"),
                 HistoryFile::writeFailureText(HistoryFile::WriteFailure::from(error),
                                               m_historyPath));
        }
        // Copies are dropped until a later attempt manages to open a history.
        m_waiting.clear();
        QTimer::singleShot(historyCheckInterval, this, [this] { finishReopening(); });
        return;
    }
    HistoryFile::restrictFiles(m_historyPath);
    // The new identity becomes the baseline, so the next timer tick does not start another reopen.
    m_historyIdentity = HistoryFile::identity(m_historyPath);
    m_coordinator->replaceStore(m_store);
    m_reopening = false;
    // The old keyword observation belongs to the old store. It is replaced, but only once start()
    // has run, mirroring start's own order.
    if (m_started)
        observeSnippetKeywords();
    m_toldWriteFailure = false;
    if (m_panelModel)
        m_panelModel->replaceStore(m_store);
    qCWarning(lcShell, "Started a new history");
    tell(QStringLiteral("Quillet started a new history"),
         QStringLiteral("The history file %1 was deleted or replaced while Quillet was running. "
                        "New copies are saved in a new history there.")
             .arg(m_historyPath));
    // m_waiting is emptied before the replay. If a replayed copy has to wait again, hand appends
    // it to a fresh list instead of the one being iterated.
    const QList<WaitingCopy> waiting = std::exchange(m_waiting, {});
    for (const WaitingCopy &copy : waiting)
        hand(copy);
}

void AppContainer::historyWriteFailed(const HistoryFile::WriteFailure &failure)
{
    // The failure is logged every time, but the user is told only once until a copy is saved or a
    // new history opens. Both of those clear m_toldWriteFailure.
    qCWarning(lcShell, "A copy could not be saved (SQLite code %d)", failure.databaseCode);
    // If the file was replaced, checkHistoryFile has just started a reopen, and that path reports
    // on its own.
    if (!checkHistoryFile() || m_toldWriteFailure)
        return;
    m_toldWriteFailure = true;
    tell(QStringLiteral("Quillet cannot save your copies"),
         HistoryFile::writeFailureText(failure,
                                       m_historyPath.isEmpty() ? databasePath() : m_historyPath));
}

namespace {

// The paste stack controller as the panel uses it.
class StackOfThePanel : public StackPaster
{
public:
    explicit StackOfThePanel(PasteStackController &stack)
        : m_stack(stack)
    { }
    void start(const QList<ClipItem> &clips) override { m_stack.start(clips); }
    void sendInitialKeystroke() override { m_stack.sendInitialKeystroke(); }
    void cancel() override { m_stack.cancel(); }

private:
    // A reference, so the adapter must not outlive the controller; the destructor keeps that
    // order.
    PasteStackController &m_stack;
};

} // namespace

// Called from start(). If the panel cannot be built, m_panel is dropped and the routes stay unset,
// so panel commands log "not available". m_panelModel is kept.
void AppContainer::buildPanel()
{
    m_stackPaster = std::make_unique<StackOfThePanel>(*m_pasteStack);
    PanelViewModel::Services services;
    services.store = m_store;
    services.images = m_images;
    services.paste = m_paste.get();
    services.settings = m_settings.get();
    services.coordinator = m_coordinator.get();
    services.favicons = m_favicons.get();
    services.stackPaster = m_stackPaster.get();
    services.clock = m_platform.clock.get();
    services.accessibility = m_platform.accessibility.get();
    m_panelModel = std::make_unique<PanelViewModel>(std::move(services));
    m_panelModel->setSortOrder(m_settings->sortOrder());
    // Our own bundle id and pid are passed, so the paste target is chosen from the other
    // applications.
    m_panelModel->targetAppProvider = [this]() -> std::optional<SourceApp> {
        // The panel takes the keyboard on X11, so our own window is usually in front by now.
        return FrontmostAppProvider::pasteTarget(*m_platform.workspace, *m_frontmostHistory,
                                                 QString(BuildInfo::bundleIdentifier),
                                                 QCoreApplication::applicationPid());
    };
    m_panelModel->onShowSettings = [] { qCInfo(lcShell, "Settings asked for from the panel"); };
    m_panelModel->onShowInsights = [] { qCInfo(lcShell, "Insights asked for from the panel"); };
    m_panelModel->onShowGroups = [] { qCInfo(lcShell, "Groups asked for from the panel"); };
    m_panel =
        std::make_unique<PanelController>(m_panelModel.get(), m_paste.get(), m_settings.get());
    if (!m_panel->isUsable()) {
        qCCritical(lcShell, "The panel could not be built");
        m_panel.reset();
        return;
    }
    // Links and the shortcut reach the panel through its routes, unless a caller has set its own.
    if (!m_panelRoutes.isAvailable()) {
        PanelController *panel = m_panel.get();
        PanelViewModel *model = m_panelModel.get();
        m_panelRoutes.show = [panel] { panel->show(); };
        m_panelRoutes.hide = [panel] { panel->hide(); };
        m_panelRoutes.isVisible = [panel] { return panel->isVisible(); };
        m_panelRoutes.setQuery = [model](const QString &query) { model->setQuery(query); };
    }
}

void AppContainer::tell(const QString &title, const QString &body)
{
    qCInfo(lcShell, "Telling the user: %s", qUtf8Printable(title));
    // The title is always logged; showing it to the user depends on the platform supplying
    // tellUser.
    if (m_platform.tellUser)
        m_platform.tellUser(title, body);
}

void AppContainer::start()
{
    // Idempotent: a second call returns before anything is started twice.
    if (m_started)
        return;
    m_started = true;
    m_monitor->start();
    m_frontmostHistory->startObserving();
    syncScreenshotWatcher();
    observeSnippetKeywords();
    if (m_keywordExpander)
        m_keywordExpander->setEnabled(m_settings->expandSnippets());
    observeSettings();
    buildPanel();
    m_shortcuts->start();
    // A path set by followSettingsFile after start() is not watched, because only this step reads
    // it.
    if (!m_settingsFile.isEmpty()) {
        m_settingsWatcher = m_platform.makeFolderWatcher();
        if (!m_shortcuts->followEdits(*m_settingsWatcher, m_settingsFile))
            qCWarning(lcShell, "Shortcuts edited in %s take effect after a restart",
                      qUtf8Printable(m_settingsFile));
    }
}

void AppContainer::followSettingsFile(const QString &path)
{
    m_settingsFile = path;
}

void AppContainer::handleShortcut(const QString &name)
{
    if (name == u"pauseCapture") {
        m_settings->setIsPaused(!m_settings->isPaused());
        qCInfo(lcShell, "Capture %s", m_settings->isPaused() ? "paused" : "resumed");
        return;
    }
    if (name == u"togglePanel") {
        // With a hand-over in progress, a second press cancels it, so the delayed show never
        // happens.
        if (!m_panelRoutes.isAvailable()) {
            qCInfo(lcShell, "Panel not available for togglePanel");
        } else if (m_panelRoutes.isVisible()) {
            m_panelRoutes.hide();
        } else if (m_handingOver) {
            // Pressed twice before the panel could open: it stays closed.
            cancelHandOver();
        } else {
            showPanel();
        }
        return;
    }
    // Positions are 1-based: the latest clip is 1 and the one before it is 2. Any other name is
    // ignored.
    int position = 0;
    bool plainText = false;
    if (name == u"pasteLatest") {
        position = 1;
    } else if (name == u"pasteLatestPlain") {
        position = 1;
        plainText = true;
    } else if (name == u"pasteSecond") {
        position = 2;
    } else {
        return;
    }
    // The window that has the keyboard at the press is where the clip goes, whatever takes the
    // focus until the keystroke.
    m_paste->rememberPasteTarget();
    if (const std::optional<ClipItem> item = itemAt(position))
        pasteNow(*item, plainText);
}

// Fetches the first n items in the store's default order and returns the last of them. For
// example, n = 2 with three clips returns the second clip, and n = 2 with one clip returns none.
// The int limit is why n is bounded by int's maximum.
std::optional<ClipItem> AppContainer::itemAt(qint64 n) const
{
    if (n < 1 || n > std::numeric_limits<int>::max() || !m_store || m_reopening)
        return std::nullopt;
    ClipStore::Query query;
    query.limit = int(n);
    try {
        const QList<ClipItem> items = m_store->fetch(query);
        if (n <= items.size())
            return items.at(n - 1);
    } catch (const std::exception &error) {
        qCWarning(lcShell, "Cannot read the history to paste: %s", error.what());
    }
    return std::nullopt;
}

// Repeated positions are taken once, and empty positions are skipped. For example, [1, 3, 1, 9]
// with four clips stacks the clips at 1 and 3 and returns 2.
int AppContainer::stackPositions(const QList<int> &positions)
{
    QList<int> seen;
    QList<ClipItem> items;
    for (const int position : positions) {
        if (seen.contains(position))
            continue;
        seen.append(position);
        if (std::optional<ClipItem> item = itemAt(position))
            items.append(std::move(*item));
    }
    if (items.isEmpty()) {
        qCInfo(lcShell, "No clip at any of the %d positions given; nothing stacked",
               int(positions.size()));
        return 0;
    }
    m_pasteStack->startForUserPastes(items);
    // Clips are marked as used only if the controller actually began a run; otherwise the count is
    // 0.
    if (!m_pasteStack->isActive())
        return 0;
    stampUsed(items);
    return int(items.size());
}

// Items without an id are skipped. The time is read once on the main thread, so every clip in one
// call gets the same stamp.
void AppContainer::stampUsed(const QList<ClipItem> &items)
{
    QList<qint64> ids;
    for (const ClipItem &item : items) {
        if (item.id)
            ids.append(*item.id);
    }
    if (ids.isEmpty() || !m_store)
        return;
    // A write may wait for the capture's writes: it runs off the main thread.
    const QFuture<void> stamped =
        QtConcurrent::run([store = m_store, ids, at = m_platform.clock->now()] {
            try {
                for (const qint64 id : ids)
                    store->touch(id, at);
            } catch (const std::exception &error) {
                qCWarning(lcShell, "Cannot mark a pasted clip as used: %s", error.what());
            }
        });
    Q_UNUSED(stamped)
}

// The panel closes first, so focus can return to the target. A failed pasteboard write ends the
// paste with no stamp and no keystroke.
void AppContainer::pasteNow(const ClipItem &item, bool plainText)
{
    hidePanelIfOpen();
    if (!m_paste->write(item, plainText))
        return;
    stampUsed({ item });
    // The pause gives the target window time to take the focus back before the keystroke is sent.
    QTimer::singleShot(PasteService::refocusPause, this, [this] {
        m_paste->sendPasteKeystroke().then(this, [](bool sent) {
            if (!sent)
                qCInfo(lcShell, "The paste keystroke was not sent");
        });
    });
}

void AppContainer::observeSnippetKeywords()
{
    if (!m_keywordExpander || !m_store)
        return;
    // Assigning here destroys any previous observation together with its connections, so keywords
    // from an old store stop arriving.
    m_keywordObservation = m_store->observeSnippetKeywords();
    connect(m_keywordObservation.get(), &KeywordSetObservation::delivered, this,
            [this](const QSet<QString> &keywords) { m_keywordExpander->update(keywords); });
    connect(m_keywordObservation.get(), &KeywordSetObservation::failed, this,
            [](const QString &message) {
                qCWarning(lcShell, "Snippet keywords are no longer followed: %s",
                          qUtf8Printable(message));
            });
}

QFuture<KeywordExpander::FocusedField> AppContainer::focusedField() const
{
    using Field = KeywordExpander::FocusedField;
    const std::optional<RunningApplication> front = m_platform.workspace->frontApplication();
    // With no front application, or a pid of 0, there is nothing to inspect, and the field is
    // taken as ordinary.
    if (!front || front->pid == 0)
        return QtFuture::makeReadyFuture(Field::ordinary);
    return m_inspector->lookUpFocusedRole(front->pid)
        .then([](const AccessibilityInspector::FocusedRole &focused) {
            // An inspector that could not answer yields unknown rather than ordinary.
            if (!focused.answered)
                return Field::unknown;
            return focused.role == AXRole::secureTextField ? Field::password : Field::ordinary;
        });
}

void AppContainer::observeSettings()
{
    // Guarded so the connection is made only once, even if this is called again.
    if (m_observing)
        return;
    m_observing = true;
    // Several settings may change in one go: they lead to one reaction, after the change has
    // been stored.
    connect(m_settings.get(), &AppSettings::captureConfigurationChanged, this, [this] {
        // The first change in a batch queues applySettings, and later ones see the pending flag.
        // For example, three changes in one event-loop turn lead to a single apply.
        if (m_reactionPending)
            return;
        m_reactionPending = true;
        QMetaObject::invokeMethod(this, &AppContainer::applySettings, Qt::QueuedConnection);
    });
}

void AppContainer::applySettings()
{
    // The flag is cleared before applying, so a change made during the apply queues another
    // reaction.
    m_reactionPending = false;
    m_coordinator->update(m_settings->captureConfiguration());
    syncScreenshotWatcher();
}

// Creates or destroys the watcher to match the setting; a watcher that is already running is left
// as it is.
void AppContainer::syncScreenshotWatcher()
{
    if (!m_settings->captureScreenshots()) {
        if (m_screenshotWatcher) {
            m_screenshotWatcher->stop();
            m_screenshotWatcher.reset();
        }
        return;
    }
    if (m_screenshotWatcher)
        return;
    ScreenshotLocation *location = m_platform.screenshotLocation.get();
    ScreenshotWatcher::Services services;
    services.clock = m_platform.clock.get();
    services.fileTimes = m_platform.fileTimes.get();
    services.folderWatcher = m_platform.makeFolderWatcher();
    services.location = location;
    m_screenshotWatcher = std::make_unique<ScreenshotWatcher>(
        ScreenshotWatcher::defaultDirectory(location), screenshotDebounce,
        [this](const QString &path, const QDateTime &createdAt) {
            handleScreenshot(path, createdAt);
        },
        std::move(services));
    m_screenshotWatcher->start();
    qCInfo(lcShell, "Watching %s for screenshots",
           qUtf8Printable(m_screenshotWatcher->directory()));
}

void AppContainer::handleScreenshot(const QString &path, const QDateTime &createdAt)
{
    // The application in front when the screenshot was taken, not when it was noticed.
    WaitingCopy copy;
    copy.screenshotPath = path;
    copy.takenAt = createdAt;
    // If the history has no entry for that moment, the application in front now is used instead.
    copy.app = m_frontmostHistory->app(createdAt);
    if (!copy.app)
        copy.app = FrontmostAppProvider::current(*m_platform.workspace);
    hand(std::move(copy));
}

QString AppContainer::clearHistoryText(qint64 count)
{
    // For example, a count of 12 gives "This removes all 12 items — …".
    return QStringLiteral("This removes all ") + QString::number(count)
        + QStringLiteral(" items — pinned ones, snippets and clips saved to groups included. "
                         "Your groups stay, but empty. This cannot be undone.");
}

void AppContainer::confirmClearHistory()
{
    qint64 count = 0;
    try {
        // A failing count shows 0 in the question rather than blocking the dialog.
        count = m_store ? m_store->count() : 0;
    } catch (const std::exception &) {
        count = 0;
    }
    // The dialog is not modal and deletes itself when it closes. Only the Clear History button
    // clears; Escape maps to Cancel.
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Quillet"));
    box->setText(QStringLiteral("Clear clipboard history?"));
    box->setInformativeText(clearHistoryText(count));
    QPushButton *clear = box->addButton(QStringLiteral("Clear History"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(clear);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, clear](int) {
        if (box->clickedButton() != clear)
            return;
        // A failed clear leaves the history as it was; an open panel shows what is left. A
        // history being reopened is new and empty already.
        if (!m_reopening)
            m_coordinator->clearHistory();
    });
    box->show();
    box->raise();
    box->activateWindow();
}

// --- Automation links -------------------------------------------------------------------------

void AppContainer::openLink(const QString &link)
{
    // QUrl lower-cases the scheme: it is compared here, before parsing, so that "TOLVA://" and
    // the like are not taken for ours.
    const qsizetype colon = link.indexOf(u':');
    // A link without a colon is rejected. The comparison is case-sensitive, so only exact
    // lower-case schemes pass.
    const QStringView scheme = QStringView(link).left(colon);
    if (colon < 0 || (scheme != u"tolva" && scheme != u"quillet"))
        return;
    const std::optional<AutomationCommand> command = AutomationCommand::parse(QUrl(link));
    if (!command)
        return;

    // No front application passes none to the guard. Otherwise each name that is present, and the
    // pid, describe it.
    std::optional<LinkGuard::ActiveApplication> front;
    if (const auto app = m_platform.workspace->frontApplication()) {
        // Without a desktop entry the id and the name are the window's WM_CLASS names.
        front = LinkGuard::ActiveApplication {};
        for (const auto &name : { app->bundleID, app->name }) {
            if (name)
                front->names << *name;
        }
        front->pid = app->pid;
    }
    // The ready false means "no web page shown", so a link that needs no inspection runs at once
    // in runPendingLinks.
    PendingLink pending { *command, QtFuture::makeReadyFuture(false) };
    switch (LinkGuard::verdict(command->kind, front)) {
    case LinkGuard::Verdict::refuse:
        refuseLink(*command);
        return;
    case LinkGuard::Verdict::inspect:
        pending.showsWebPage = m_inspector->checkForWebPage(front->pid);
        break;
    case LinkGuard::Verdict::perform:
        break;
    }
    // Links are queued so that they run in arrival order, even when an earlier one is still
    // waiting for its web-page check.
    m_pendingLinks.append(std::move(pending));
    runPendingLinks();
}

void AppContainer::runPendingLinks()
{
    // Only one continuation is attached at a time. When it fires, the loop resumes. For example,
    // link A is being inspected when link B arrives needing none: B waits, then A is decided, then
    // B runs.
    while (!m_pendingLinks.isEmpty() && !m_awaitingLinkCheck) {
        if (!m_pendingLinks.first().showsWebPage.isFinished()) {
            m_awaitingLinkCheck = true;
            m_pendingLinks.first().showsWebPage.then(this, [this](bool) {
                m_awaitingLinkCheck = false;
                runPendingLinks();
            });
            return;
        }
        const PendingLink link = m_pendingLinks.takeFirst();
        if (link.showsWebPage.result())
            refuseLink(link.command);
        else
            perform(link.command);
    }
}

void AppContainer::refuseLink(const AutomationCommand &command)
{
    qCWarning(lcShell, "Refused a %s link: a web browser is the active application",
              qUtf8Printable(toString(command.kind)));
    const QDateTime now = m_platform.clock->now();
    // Every refusal is logged, but the user sees a notice only once per linkRefusalNoticeInterval;
    // the first refusal always shows one.
    if (m_lastLinkRefusalNotice
        && m_lastLinkRefusalNotice->msecsTo(now)
            < std::chrono::milliseconds(linkRefusalNoticeInterval).count())
        return;
    m_lastLinkRefusalNotice = now;
    tell(QStringLiteral("Quillet ignored a link"),
         QStringLiteral("A tolva:// link asked to paste or copy from your clipboard history while "
                        "a web browser was the active window. Web pages can open such links, so "
                        "Quillet does not run them there. Links opened from a terminal, a "
                        "launcher or a script still work."));
}

void AppContainer::perform(const AutomationCommand &command)
{
    using Kind = AutomationCommand::Kind;
    switch (command.kind) {
    case Kind::show:
        // Each panel command cancels a hand-over, so a delayed show cannot undo it afterwards.
        cancelHandOver();
        withPanel("show", [](const PanelRoutes &panel) { panel.show(); });
        return;
    case Kind::hide:
        cancelHandOver();
        withPanel("hide", [](const PanelRoutes &panel) { panel.hide(); });
        return;
    case Kind::toggle:
        cancelHandOver();
        withPanel("toggle", [](const PanelRoutes &panel) {
            if (panel.isVisible())
                panel.hide();
            else
                panel.show();
        });
        return;
    case Kind::search:
        cancelHandOver();
        // The panel resets its search when it opens: the query is set after that.
        withPanel("search", [query = command.query](const PanelRoutes &panel) {
            panel.show();
            panel.setQuery(query);
        });
        return;
    case Kind::paste:
    case Kind::pasteLatest: {
        m_paste->rememberPasteTarget();
        // paste uses the link's index, and pasteLatest always uses position 1.
        if (const auto item = itemAt(command.kind == Kind::paste ? command.index : 1))
            pasteNow(*item, false);
        return;
    }
    case Kind::copy:
        // copy only fills the clipboard: no keystroke is sent and no use is stamped.
        if (const auto item = itemAt(command.index))
            m_paste->write(*item, false);
        return;
    case Kind::snippet: {
        std::optional<ClipItem> item;
        try {
            // Snippets are looked up by keyword. A read failure or a missing keyword leaves the
            // command without effect.
            if (m_store && !m_reopening)
                item = m_store->itemWithKeyword(command.keyword);
        } catch (const std::exception &error) {
            qCWarning(lcShell, "Cannot look up a snippet: %s", error.what());
        }
        if (item) {
            m_paste->rememberPasteTarget();
            pasteNow(*item, false);
        }
        return;
    }
    }
}

void AppContainer::withPanel(const char *command,
                             const std::function<void(const PanelRoutes &)> &action)
{
    if (!m_panelRoutes.isAvailable()) {
        qCInfo(lcShell, "Panel not available for %s", command);
        return;
    }
    action(m_panelRoutes);
}

void AppContainer::showPanel()
{
    if (!m_panelRoutes.isAvailable()) {
        qCInfo(lcShell, "Panel not available for showPanel");
        return;
    }
    cancelHandOver();
    // If another application is in front, the panel opens straight away.
    if (!isOwnWindowActive()) {
        m_panelRoutes.show();
        return;
    }
    // The panel would otherwise remember our own window as the paste target.
    const std::optional<SourceApp> previous =
        m_frontmostHistory->lastApp(QString(BuildInfo::bundleIdentifier));
    // With no earlier application recorded, or if activating it fails, the panel opens at once
    // over our own window.
    if (!previous || !m_platform.workspace->activateApplication(previous->pid)) {
        m_panelRoutes.show();
        return;
    }
    m_handingOver = true;
    showAfterHandOver(m_handOvers);
}

// Polls up to handOverChecks times, handOverPoll apart, while our own window is still in front,
// then shows the panel. The number acts as a generation: cancelHandOver increments m_handOvers, so
// an older run sees the mismatch and returns without showing.
void AppContainer::showAfterHandOver(quint64 number)
{
    // The lambda captures nothing and gets its values as parameters. Parameters are copied into
    // the coroutine frame, whereas captures would die with the temporary lambda at the end of the
    // statement. The QPointer turns null if the container is destroyed during a sleep.
    [](QPointer<AppContainer> self, quint64 handOver) -> QCoro::Task<> {
        for (int check = 1; self && check <= handOverChecks && self->isOwnWindowActive(); ++check) {
            if (self->m_handOvers != handOver)
                co_return;
            co_await self->m_platform.clock->sleep(handOverPoll);
        }
        if (!self || self->m_handOvers != handOver)
            co_return;
        self->m_handingOver = false;
        if (self->m_panelRoutes.isAvailable())
            self->m_panelRoutes.show();
    }(this, number);
}

void AppContainer::cancelHandOver()
{
    // Any run of showAfterHandOver started before this increment stops at its next check.
    ++m_handOvers;
    m_handingOver = false;
}

bool AppContainer::isOwnWindowActive() const
{
    const std::optional<RunningApplication> front = m_platform.workspace->frontApplication();
    // Our own window counts as active only when the front application's pid is this process's pid.
    return front && front->pid == QCoreApplication::applicationPid();
}

void AppContainer::hidePanelIfOpen()
{
    if (m_panelRoutes.isAvailable() && m_panelRoutes.isVisible())
        m_panelRoutes.hide();
}

// --- Site icons -------------------------------------------------------------------------------

void AppContainer::prefetchFavicon(const ClipItem &item)
{
    // Only http and https links are fetched, and only when the service exists and the setting is
    // on.
    if (!m_favicons || !m_settings->fetchFavicons() || item.kind != ClipKind::link || !item.text)
        return;
    const QString scheme = QUrl(*item.text).scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return;
    // Keyed as the panel asks: by the link's host without "www.".
    const std::optional<QString> host = item.linkHost();
    if (!host)
        return;
    // The service shares one download per host and keeps the result; nothing waits for it here.
    QCoro::Task<std::optional<QByteArray>> fetching = m_favicons->icon(*host);
    Q_UNUSED(fetching)
}
