#include "core/capture/ScreenshotWatcher.h"

#include "core/capture/ScreenshotDetector.h"
#include "platform/Clock.h"
#include "platform/FileTimes.h"
#include "platform/FolderWatcher.h"
#include "platform/ScreenshotLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A leading "~" means the home folder; a relative path is taken from the home folder too,
// never from wherever the program happened to be started.
QString resolveFolder(const QString &path)
{
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(QLatin1StringView("~/")))
        return QDir::cleanPath(QDir::homePath() + path.mid(1));
    return QDir::cleanPath(QDir::home().absoluteFilePath(path));
}

} // namespace

QString ScreenshotWatcher::defaultDirectory(const ScreenshotLocation *location)
{
    const QString configured = location ? location->configuredFolder() : QString();
    if (!configured.isEmpty())
        return resolveFolder(configured);
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    const QString screenshots = QDir(pictures).filePath(QStringLiteral("Screenshots"));
    return QFileInfo(screenshots).isDir() ? screenshots : pictures;
}

ScreenshotWatcher::ScreenshotWatcher(QString directory, std::chrono::milliseconds debounce,
                                     Handler handler, Services services, QObject *parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_debounce(debounce)
    , m_handler(std::move(handler))
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.clock && m_services.fileTimes && m_services.folderWatcher);
    if (m_services.location) {
        QPointer<ScreenshotWatcher> self(this);
        m_services.location->setChangeHandler([self] {
            if (self)
                self->setDirectory(defaultDirectory(self->m_services.location));
        });
    }
}

ScreenshotWatcher::~ScreenshotWatcher()
{
    stop();
    if (m_services.location)
        m_services.location->setChangeHandler({});
}

void ScreenshotWatcher::start()
{
    if (m_running)
        return;
    m_started = true;
    m_startedAt = m_services.clock->now();
    m_reported.clear();
    m_running = watchFolder();
}

void ScreenshotWatcher::stop()
{
    m_started = false;
    m_services.folderWatcher->unwatch();
    m_running = false;
    m_pendingScan.cancel();
    m_pendingScan = {};
    ++m_scanGeneration;
}

void ScreenshotWatcher::setDirectory(const QString &directory)
{
    if (directory != m_directory) {
        m_directory = directory;
        m_reported.clear();
    }
    if (!m_started)
        return; // stopped: the folder is used by the next start()
    // Watch again even for the same path: the folder may have been removed and made anew, which
    // ends a watch on the old one.
    m_running = watchFolder();
    if (!m_running) {
        m_pendingScan.cancel();
        ++m_scanGeneration;
        return;
    }
    // Something may already wait in the folder.
    scheduleScan();
}

bool ScreenshotWatcher::watchFolder()
{
    QPointer<ScreenshotWatcher> self(this);
    return m_services.folderWatcher->watch(m_directory, [self] {
        if (self)
            self->scheduleScan();
    });
}

void ScreenshotWatcher::scheduleScan()
{
    m_pendingScan.cancel();
    const quint64 generation = ++m_scanGeneration;
    m_pendingScan = m_services.clock->sleep(m_debounce);
    // Only the newest wait may scan: an earlier one that still completes is recognised by its
    // generation. The context object drops the continuation once the watcher is gone.
    m_pendingScan.then(this, [this, generation] {
        if (generation == m_scanGeneration && m_running)
            scan();
    });
}

void ScreenshotWatcher::scan()
{
    if (!m_startedAt.isValid())
        return; // not started yet: nothing counts as new
    QDir folder(m_directory);
    if (!folder.exists())
        return;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);

    struct Found
    {
        QString path;
        QString name;
        QDateTime createdAt;
    };
    QList<Found> found;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (m_reported.contains(name) || !entry.isFile() || entry.isSymLink())
            continue;
        const std::optional<QDateTime> created =
            m_services.fileTimes->creationDate(entry.absoluteFilePath());
        if (!created || *created < m_startedAt)
            continue;
        if (entry.size() <= 0 || !ScreenshotDetector::isScreenshot(entry.absoluteFilePath()))
            continue;
        found.append({ entry.absoluteFilePath(), name, *created });
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.createdAt < b.createdAt; });

    // The handler may stop, move or even destroy the watcher.
    QPointer<ScreenshotWatcher> self(this);
    for (const Found &file : std::as_const(found)) {
        if (!self)
            return;
        m_reported.insert(file.name);
        // Called through a copy: the handler may destroy the watcher that holds it.
        if (const Handler handler = m_handler)
            handler(file.path, file.createdAt);
    }
}
