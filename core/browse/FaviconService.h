#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// Thrown by the FaviconService constructor when its cache folder cannot be created.
class FaviconFolderError : public std::runtime_error
{
public:
    explicit FaviconFolderError(const QString &path, const QString &reason);
};

// Limits of one icon download.
struct FaviconFetchLimits
{
    // Whole request, redirects included, not just inactivity.
    std::chrono::milliseconds timeout { std::chrono::seconds(8) };
    qint64 maxBytes = 1'000'000;
    int maxRedirects = 5;
};

// The icons of web sites that link clips point to: fetched from the site itself, normalised to
// PNG and cached in memory (this run), on disk (`<host>.png`) and as a remembered miss
// (`<host>.missing`, whose age suppresses new downloads for a day). It is the only part of the
// program that contacts a web site; callers ask only while the `fetchFavicons` setting is on.
//
// Thread: create and call on one thread that runs an event loop (the GUI thread). Calls never
// block it: downloads are asynchronous, and reading, decoding and writing icons run on the
// global thread pool. Like an actor, the service's own state is only touched on its thread;
// while one call awaits a download other calls proceed, and concurrent calls for one host share
// one load. Destroying the service ends pending calls with no icon once the event loop runs
// again (with a custom fetcher: once its download ends) and writes nothing more to disk.
//
// Errors: only construction throws (FaviconFolderError). Every other failure (unreadable cache,
// network error, non-200 status, oversized body, undecodable image) ends in no icon.
class FaviconService : public QObject
{
    Q_OBJECT

public:
    // Downloads one address; an empty result means the download failed. Called on the service's
    // thread.
    using Fetcher = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

    using FetchLimits = FaviconFetchLimits;

    // How long a miss recorded on disk suppresses new downloads.
    static constexpr std::chrono::seconds missTTL { 86'400 };
    static constexpr QLatin1StringView userAgent { "Quillet/1.0.1" };

    // Creates `directory` with its parents (new folders 0700) and makes it and its files private
    // to the user. Downloads go through `fetcher`, or through `fetch` over a network manager of
    // the service's own when `fetcher` is empty. Throws FaviconFolderError.
    explicit FaviconService(const QString &directory, Fetcher fetcher = {},
                            QObject *parent = nullptr);
    ~FaviconService() override;

    // The cache folder inside the data folder `dataFolder` (Favicons/).
    static QString folderIn(const QString &dataFolder);

    const QString &directory() const { return m_directory; }

    // PNG bytes of the icon of `host` (a link's host name, any case), or empty.
    QCoro::Task<std::optional<QByteArray>> icon(QString host);

    // The addresses tried for `host`, in order; empty when the host does not form a valid
    // address on its own (a port, a path, user info or an empty host).
    static QList<QUrl> candidates(const QString &host);

    // The largest-width image inside `data` (any format Qt reads, including multi-image icon
    // files) as PNG, or empty. Pure; any thread.
    static std::optional<QByteArray> normalizedPNG(const QByteArray &data);

    // The production download: GET over `manager` without cookies or referrer, sending
    // User-Agent `userAgent`, following at most `limits.maxRedirects` redirects to http or https
    // (never from https to http). Succeeds only with status 200 and a body of at most
    // `limits.maxBytes`; a larger body is cut off as soon as it is announced or received. Only
    // http and https addresses are requested. `manager` must outlive the task.
    static QCoro::Task<std::optional<QByteArray>> fetch(QNetworkAccessManager *manager, QUrl url,
                                                        FetchLimits limits = {});

private:
    QCoro::Task<std::optional<QByteArray>> load(QString key);

    QString m_directory;
    Fetcher m_fetcher;
    QHash<QString, std::optional<QByteArray>> m_memory;
    QHash<QString, QFuture<std::optional<QByteArray>>> m_inFlight;
    // Owned; deleted later so that aborted downloads can still finish.
    QNetworkAccessManager *m_ownManager = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
