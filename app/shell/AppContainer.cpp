#include "app/shell/AppContainer.h"

#include "app/shell/ShellLog.h"
#include "core/capture/AccessibilityInspector.h"
#include "core/capture/AccessibilityResolver.h"
#include "core/settings/AppSettings.h"
#include "core/capture/CaptureCoordinator.h"
#include "core/capture/FrontmostAppProvider.h"
#include "core/capture/FrontmostHistory.h"
#include "core/capture/PasteboardMetadataResolver.h"
#include "core/capture/PasteboardMonitor.h"
#include "core/capture/ScreenshotWatcher.h"
#include "core/capture/SourceResolverChain.h"
#include "core/capture/TextRecognizer.h"
#include "core/store/ClipStore.h"
#include "platform/Clock.h"
#include "platform/FolderWatcher.h"
#include "platform/Workspace.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

QString AppContainer::dataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tolva");
}

QString AppContainer::databasePath()
{
    return dataDirectory() + QStringLiteral("/clips.sqlite");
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

    SourceResolverChain resolvers({ std::make_shared<AccessibilityResolver>(
                                        m_platform.accessibility.get(), m_inspector.get()),
                                    std::make_shared<PasteboardMetadataResolver>() },
                                  sourceLookupTimeout, clock);
    m_coordinator = std::make_unique<CaptureCoordinator>(m_store, m_images, std::move(resolvers),
                                                         m_settings->captureConfiguration(), clock,
                                                         m_recognizer.get());

    // The copy is attributed to the client that made it, else to the window that was active
    // when it was made: a quick switch of applications cannot change the attribution.
    m_monitor = std::make_unique<PasteboardMonitor>(
        m_platform.pasteboard.get(), pollInterval, [this](const PasteboardSnapshot &snapshot) {
            const std::optional<SourceApp> app =
                FrontmostAppProvider::forCopy(*m_platform.workspace, snapshot.origin);
            m_coordinator->handle(snapshot, app);
        });
}

AppContainer::~AppContainer()
{
    // Stop the feeds first; the coordinator's thread ends with the coordinator.
    m_screenshotWatcher.reset();
    m_monitor.reset();
    m_coordinator.reset();
}

void AppContainer::start()
{
    if (m_started)
        return;
    m_started = true;
    m_monitor->start();
    m_frontmostHistory->startObserving();
    syncScreenshotWatcher();
    observeSettings();
}

void AppContainer::observeSettings()
{
    if (m_observing)
        return;
    m_observing = true;
    // Several settings may change in one go: they lead to one reaction, after the change has
    // been stored.
    connect(m_settings.get(), &AppSettings::captureConfigurationChanged, this, [this] {
        if (m_reactionPending)
            return;
        m_reactionPending = true;
        QMetaObject::invokeMethod(this, &AppContainer::applySettings, Qt::QueuedConnection);
    });
}

void AppContainer::applySettings()
{
    m_reactionPending = false;
    m_coordinator->update(m_settings->captureConfiguration());
    syncScreenshotWatcher();
}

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
    std::optional<SourceApp> app = m_frontmostHistory->app(createdAt);
    if (!app)
        app = FrontmostAppProvider::current(*m_platform.workspace);
    m_coordinator->handleScreenshot(path, createdAt, app);
}

QString AppContainer::clearHistoryText(qint64 count)
{
    return QStringLiteral("This removes all ") + QString::number(count)
        + QStringLiteral(" items — pinned ones, snippets and clips saved to groups included. "
                         "Your groups stay, but empty. This cannot be undone.");
}

void AppContainer::confirmClearHistory()
{
    qint64 count = 0;
    try {
        count = m_store->count();
    } catch (const std::exception &) {
        count = 0;
    }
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
        // A failed clear leaves the history as it was; an open panel shows what is left.
        m_coordinator->clearHistory();
    });
    box->show();
    box->raise();
    box->activateWindow();
}
