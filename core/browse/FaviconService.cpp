#include "core/browse/FaviconService.h"

#include "core/store/DataFolder.h"
#include "core/store/UserFiles.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t userFileMode = S_IRUSR | S_IWUSR;

// Enough for an icon; keeps a fast server from filling memory before the size check runs.
constexpr qint64 readBufferBytes = 256 * 1024;

const QLatin1StringView candidatePaths[] = {
    QLatin1StringView("/apple-touch-icon.png"),
    QLatin1StringView("/favicon.ico"),
};

// Creates `path` and its missing parents, each new folder with mode 0700.
void makeUserFolder(const QString &path)
{
    if (const auto failure = UserFiles::makeFolder(path))
        throw FaviconFolderError(failure->path, failure->reason);
}

QString iconPath(const QString &directory, const QString &key)
{
    return QDir(directory).filePath(key + QLatin1StringView(".png"));
}

QString markerPath(const QString &directory, const QString &key)
{
    return QDir(directory).filePath(key + QLatin1StringView(".missing"));
}

struct CacheLookup
{
    std::optional<QByteArray> icon;
    bool recentMiss = false;
};

// Runs on the thread pool.
CacheLookup readCache(const QString &directory, const QString &key)
{
    QFile file(iconPath(directory, key));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError && !bytes.isEmpty())
            return { std::move(bytes), false };
    }
    const QFileInfo marker(markerPath(directory, key));
    if (!marker.exists())
        return {};
    const qint64 age = marker.lastModified().secsTo(QDateTime::currentDateTimeUtc());
    return { std::nullopt, age < FaviconService::missTTL.count() };
}

// Runs on the thread pool. A failed write only costs a download on the next run.
void writeIcon(const QString &path, const QByteArray &png)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && ::fchmod(file.handle(), userFileMode) == 0
        && file.write(png) == png.size())
        file.commit();
}

// Runs on the thread pool. Creates or empties the marker and sets its time to now.
void writeMarker(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          userFileMode);
    if (fd < 0)
        return;
    ::fchmod(fd, userFileMode);
    ::futimens(fd, nullptr);
    ::close(fd);
}

struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

struct FetchState
{
    QByteArray body;
    bool refused = false;
};

} // namespace

FaviconFolderError::FaviconFolderError(const QString &path, const QString &reason)
    : std::runtime_error(
        QStringLiteral("Cannot create the site icon folder %1: %2").arg(path, reason).toStdString())
{ }

FaviconService::FaviconService(const QString &directory, Fetcher fetcher, QObject *parent)
    : QObject(parent)
    , m_directory(QDir::cleanPath(QDir(directory).absolutePath()))
    , m_fetcher(std::move(fetcher))
{
    makeUserFolder(m_directory);
    UserFiles::restrictToUser(m_directory);
    if (!m_fetcher) {
        m_ownManager = new QNetworkAccessManager;
        m_fetcher = [manager = m_ownManager](QUrl url) { return fetch(manager, std::move(url)); };
    }
}

FaviconService::~FaviconService()
{
    *m_alive = false;
    if (!m_ownManager)
        return;
    // Aborted downloads resume their calls from the event loop, which then end without an icon;
    // the manager and its replies must still exist by then.
    const auto replies = m_ownManager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
    m_ownManager->deleteLater();
}

QString FaviconService::folderIn(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QString(DataFolder::faviconsFolderName));
}

QList<QUrl> FaviconService::candidates(const QString &host)
{
    const QString key = host.toLower();
    QList<QUrl> urls;
    if (key.isEmpty() || key.contains(QLatin1Char('/')) || key.contains(QChar(0)))
        return urls;
    for (const QLatin1StringView path : candidatePaths) {
        const QUrl url(QLatin1StringView("https://") + key + path, QUrl::StrictMode);
        // Anything that parses as more than a host (a port, user info, a path, a query) would
        // send the request somewhere else than the site the clip names.
        if (url.isValid() && !url.host().isEmpty() && url.port() == -1 && url.userInfo().isEmpty()
            && url.path() == path && !url.hasQuery() && !url.hasFragment())
            urls.append(url);
    }
    return urls;
}

std::optional<QByteArray> FaviconService::normalizedPNG(const QByteArray &data)
{
    QBuffer input;
    input.setData(data);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&input);
    reader.setDecideFormatFromContent(true);
    const int count = std::max(reader.imageCount(), 1);
    QImage best;
    for (int index = 0; index < count; ++index) {
        if (index > 0 && !reader.jumpToImage(index))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && image.width() > best.width())
            best = image;
    }
    if (best.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer output(&png);
    if (!output.open(QIODevice::WriteOnly) || !best.save(&output, "PNG") || png.isEmpty())
        return std::nullopt;
    return png;
}

QCoro::Task<std::optional<QByteArray>> FaviconService::icon(QString host)
{
    const QString key = host.toLower();
    if (const auto known = m_memory.constFind(key); known != m_memory.constEnd())
        co_return *known;
    if (const auto running = m_inFlight.constFind(key); running != m_inFlight.constEnd()) {
        const QFuture<std::optional<QByteArray>> shared = *running;
        co_return co_await shared;
    }

    QPromise<std::optional<QByteArray>> promise;
    promise.start();
    m_inFlight.insert(key, promise.future());
    const std::shared_ptr<const bool> alive = m_alive;
    std::optional<QByteArray> result = co_await load(key);
    if (*alive) {
        m_inFlight.remove(key);
        m_memory.insert(key, result);
    }
    promise.addResult(result);
    promise.finish();
    co_return result;
}

QCoro::Task<std::optional<QByteArray>> FaviconService::load(QString key)
{
    const QList<QUrl> urls = candidates(key);
    // A host that is not a plain host name never becomes a file name in the cache folder: it is
    // remembered as a miss for this run only.
    if (urls.isEmpty())
        co_return std::nullopt;

    // Downloads and work on the thread pool can outlive the service: every resumption checks
    // `alive` before touching the service again.
    const std::shared_ptr<const bool> alive = m_alive;
    const QString directory = m_directory;
    const CacheLookup cached = co_await QtConcurrent::run(readCache, directory, key);
    if (!*alive)
        co_return std::nullopt;
    if (cached.icon)
        co_return cached.icon;
    if (cached.recentMiss)
        co_return std::nullopt;

    for (const QUrl &url : urls) {
        std::optional<QByteArray> bytes;
        if (!*alive)
            co_return std::nullopt;
        try {
            bytes = co_await m_fetcher(url);
        } catch (const std::exception &) {
            continue;
        }
        if (!bytes)
            continue;
        std::optional<QByteArray> png = co_await QtConcurrent::run(normalizedPNG, *bytes);
        if (!*alive)
            co_return std::nullopt;
        if (!png)
            continue;
        co_await QtConcurrent::run(writeIcon, iconPath(directory, key), *png);
        co_return png;
    }
    if (!*alive)
        co_return std::nullopt;
    co_await QtConcurrent::run(writeMarker, markerPath(directory, key));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> FaviconService::fetch(QNetworkAccessManager *manager,
                                                             QUrl url, FetchLimits limits)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1StringView("https") && scheme != QLatin1StringView("http")))
        co_return std::nullopt;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString(userAgent));
    // No cookie is sent or kept: a site learns nothing beyond the address of its icon.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);

    const std::unique_ptr<QNetworkReply, LaterDeleter> reply(manager->get(request));
    QNetworkReply *const raw = reply.get();
    raw->setReadBufferSize(readBufferBytes);
    auto state = std::make_shared<FetchState>();

    // Aborting from inside one of the reply's own signals would resume this coroutine (and end
    // it) in the middle of that emission; the abort is posted instead.
    const auto refuse = [raw, state] {
        if (state->refused)
            return;
        state->refused = true;
        state->body.clear();
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, limits, refuse] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits.maxBytes)
            refuse();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, state, limits, refuse] {
        const QByteArray chunk = raw->readAll();
        if (state->refused)
            return;
        state->body.append(chunk);
        if (state->body.size() > limits.maxBytes)
            refuse();
    });
    // A transfer time-out alone would let a server that trickles bytes hold the request open.
    auto *deadline = new QTimer(raw);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, raw, refuse);
    deadline->start(limits.timeout);

    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    deadline->stop();

    if (!state->refused && raw->isOpen())
        state->body.append(raw->readAll());
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (state->refused || raw->error() != QNetworkReply::NoError || status != 200
        || state->body.size() > limits.maxBytes)
        co_return std::nullopt;
    co_return state->body;
}
