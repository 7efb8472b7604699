#include "core/capture/CaptureCoordinator.h"

#include "core/capture/CaptureLog.h"
#include "core/capture/ClipClassifier.h"
#include "core/capture/ContentHash.h"
#include "core/capture/TextRecognizer.h"
#include "core/store/ClipStore.h"
#include "platform/Clock.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QPromise>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <limits>
#include <stop_token>
#include <type_traits>

namespace {

std::optional<QString> hostOf(const std::optional<SourceInfo> &source)
{
    if (!source || !source->url)
        return std::nullopt;
    const QString host = source->url->host();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

// Runs `task` to its end and hands its result or exception to `promise`.
template<class T> QCoro::Task<> fulfil(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            promise->addResult(co_await std::move(task));
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

} // namespace

class CaptureCoordinator::Actor : public QObject
{
public:
    Actor(std::shared_ptr<ClipStore> store, ImageStore images, SourceResolverChain resolvers,
          CaptureConfiguration configuration, Clock *clock, TextRecognizer *recognizer)
        : m_store(std::move(store))
        , m_images(std::move(images))
        , m_resolvers(std::move(resolvers))
        , m_configuration(std::move(configuration))
        , m_clock(clock)
        , m_recognizer(recognizer)
    {
        m_trimPool.setMaxThreadCount(1);
        QByteArray key(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(key.begin(), key.end());
        m_secretKey = key;
    }

    void update(CaptureConfiguration configuration) { m_configuration = std::move(configuration); }
    void replaceStore(std::shared_ptr<ClipStore> store) { m_store = std::move(store); }
    void reportWriteFailure(const std::exception &error) const
    {
        if (m_writeFailure)
            m_writeFailure(error);
    }
    CaptureCoordinator::WriteFailureHandler m_writeFailure;

    void expectSelfCopy(const ClipItem &item)
    {
        SourceInfo source;
        if (item.sourceURL) {
            const QUrl url(*item.sourceURL, QUrl::StrictMode);
            if (url.isValid() && !url.isEmpty())
                source.url = url;
        }
        source.title = item.sourceTitle;
        m_selfCopy = SelfCopy { SourceApp { item.sourceAppBundleID, item.sourceAppName, 0 }, source,
                                m_clock->now().addMSecs(selfCopyWindow.count()) };
    }

    QCoro::Task<std::optional<ClipItem>> handle(PasteboardSnapshot snapshot,
                                                std::optional<SourceApp> app)
    {
        const CaptureConfiguration configuration = m_configuration;
        const auto content = ClipClassifier::classify(snapshot);
        // Taken once, when first needed: for a picture it hashes every byte.
        std::optional<QByteArray> print;
        const auto fingerprintOfCopy = [&]() -> const QByteArray & {
            if (!print)
                print = fingerprint(*content);
            return *print;
        };

        // Before anything else, pausing included: a password copied while capture is paused
        // must stay out of history when it comes back unmarked after the pause.
        if (snapshot.isConcealed && content)
            m_secrets.insert(fingerprintOfCopy());

        if (content && m_dropped && isReofferOfDropped(fingerprintOfCopy(), snapshot.origin))
            co_return std::nullopt;
        if (configuration.isPaused || configuration.exclusions.shouldSkip(snapshot, app)) {
            // A transient copy is not kept from the user: a desktop that mirrors the mouse
            // selection marks it so, and the same text copied on purpose next is a copy. Like
            // a copy of files, it ends what a clipboard tool could still offer again.
            if (content && (configuration.isPaused || !snapshot.isTransient))
                m_dropped = Dropped { fingerprintOfCopy(), snapshot.origin.ownerClient };
            else
                m_dropped.reset();
            co_return std::nullopt;
        }
        if (!content)
            co_return std::nullopt;
        if (configuration.exclusions.protectPasswords() && !m_secrets.isEmpty()
            && m_secrets.contains(fingerprintOfCopy()))
            co_return std::nullopt;

        std::optional<SourceInfo> source;
        if (m_selfCopy && m_clock->now() <= m_selfCopy->until) {
            app = m_selfCopy->app;
            source = m_selfCopy->source;
            m_selfCopy.reset();
        } else {
            m_selfCopy.reset();
            source = co_await m_resolvers.resolve(app, snapshot);
        }

        // The configuration may have changed during the lookup; the rest uses the current one.
        if (m_configuration.exclusions.shouldSkip(hostOf(source))) {
            m_dropped = Dropped { fingerprintOfCopy(), snapshot.origin.ownerClient };
            co_return std::nullopt;
        }
        m_dropped.reset();
        co_return store(*content, app, source, m_clock->now());
    }

    QCoro::Task<std::optional<ClipItem>> handleScreenshot(QString filePath, QDateTime takenAt,
                                                          std::optional<SourceApp> app)
    {
        if (!m_configuration.captureScreenshots || m_configuration.isPaused)
            co_return std::nullopt;

        const auto png = co_await readImage(filePath);
        if (!png || png->size() > maxScreenshotBytes) {
            qCInfo(lcCapture, "Skipped screenshot %s: unreadable",
                   qUtf8Printable(QFileInfo(filePath).fileName()));
            co_return std::nullopt;
        }

        ClassifiedContent content;
        content.kind = ClipKind::screenshot;
        content.pngData = *png;

        // Only the accessibility lookup can contribute: there is no clipboard hint.
        const auto source = co_await m_resolvers.resolve(app, PasteboardSnapshot {});
        if (m_configuration.exclusions.shouldSkip(hostOf(source)))
            co_return std::nullopt;
        co_return store(content, app, source, takenAt);
    }

    QCoro::Task<> awaitRecognition()
    {
        QList<QFuture<void>> running { m_trimming };
        for (const auto &recognition : std::as_const(m_recognitions))
            running.append(recognition.task);
        for (auto &task : running)
            co_await task;
    }

    void deleteClip(qint64 id)
    {
        if (const auto it = m_recognitions.find(id); it != m_recognitions.end())
            it->cancelled.request_stop();
        const auto path = m_store->deleteClip(id);
        if (path)
            m_images.remove(*path);
    }

    void clearHistory()
    {
        for (auto &recognition : m_recognitions)
            recognition.cancelled.request_stop();
        const QStringList paths = m_store->deleteAll();
        for (const auto &path : paths)
            m_images.remove(path);
    }

private:
    // Trims the history to its limit beside capture, so that the next copy never waits for a
    // trim (a lowered limit can remove thousands of clips). One trim runs at a time; a copy
    // recorded meanwhile asks for one more round when it ends.
    void trim()
    {
        if (m_trimming.isRunning()) {
            m_trimAgain = true;
            return;
        }
        m_trimAgain = false;
        const int limit =
            int(std::min<qint64>(m_configuration.historyLimit, std::numeric_limits<int>::max()));
        m_trimming = QtConcurrent::run(&m_trimPool, [store = m_store, images = m_images, limit] {
            QStringList released;
            try {
                released = store->prune(limit);
            } catch (const std::exception &error) {
                qCCritical(lcCapture, "Store failed: %s", error.what());
                return;
            }
            // The trim has committed: its pictures may go now.
            for (const auto &path : std::as_const(released))
                images.remove(path);
        });
        m_trimming.then(this, [this] {
            if (m_trimAgain && m_store && m_configuration.historyLimit >= 1)
                trim();
        });
    }

    struct SelfCopy
    {
        std::optional<SourceApp> app;
        SourceInfo source;
        QDateTime until;
    };

    struct Recognition
    {
        QFuture<void> task;
        std::stop_source cancelled;
        quint64 token = 0;
    };

    // One attempt at reading a screenshot file: its bytes when they decode as a picture with a
    // pixel size; the first bytes beyond the limit when the file is too large to record.
    std::optional<QByteArray> readImageOnce(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        if (file.size() > maxScreenshotBytes)
            return file.read(maxScreenshotBytes + 1);
        const QByteArray bytes = file.readAll();
        if (!ImageStore::dimensions(bytes))
            return std::nullopt;
        return bytes;
    }

    // The file may still be being written when the watcher reports it: try twice, 0.3 s apart.
    QCoro::Task<std::optional<QByteArray>> readImage(QString path)
    {
        if (auto bytes = readImageOnce(path))
            co_return bytes;
        co_await m_clock->sleep(screenshotRetryDelay);
        co_return readImageOnce(path);
    }

    std::optional<ClipItem> store(const ClassifiedContent &content,
                                  const std::optional<SourceApp> &app,
                                  const std::optional<SourceInfo> &source, const QDateTime &date)
    {
        const QString hash = ContentHash::compute(content);
        ClipItem item = ClipItem::make(content, hash, app, source, date);

        const bool imageLike =
            content.kind == ClipKind::image || content.kind == ClipKind::screenshot;
        if (imageLike && content.pngData) {
            try {
                const auto saved = m_images.save(*content.pngData, hash);
                item.imagePath = saved.relativePath;
                item.imageWidth = int(saved.width);
                item.imageHeight = int(saved.height);
            } catch (const std::exception &error) {
                qCCritical(lcCapture, "Image save failed: %s", error.what());
                reportWriteFailure(error);
                return std::nullopt;
            }
        }

        ClipItem stored;
        try {
            stored = m_store->upsert(item);
        } catch (const std::exception &error) {
            // A picture already written stays: it is named by its content and is reused by
            // the next save of the same picture.
            qCCritical(lcCapture, "Store failed: %s", error.what());
            reportWriteFailure(error);
            return std::nullopt;
        }

        if (m_configuration.historyLimit >= 1)
            trim();

        const bool hasText = stored.ocrText && !stored.ocrText->isEmpty();
        if (stored.isImageLike() && !hasText && m_configuration.recognizeText && content.pngData)
            scheduleRecognition(stored, *content.pngData);
        return stored;
    }

    void scheduleRecognition(const ClipItem &item, const QByteArray &png)
    {
        if (!item.id || !m_recognizer)
            return;
        const qint64 id = *item.id;
        if (m_recognitions.contains(id))
            return;

        std::stop_source cancelled;
        // The saved picture is read when its turn comes, so a waiting one holds no memory.
        const QUrl file = item.imagePath ? m_images.imageURL(*item.imagePath) : QUrl();
        QFuture<QString> recognition = file.isLocalFile()
            ? m_recognizer->recognizeFile(file.toLocalFile(), cancelled.get_token())
            : m_recognizer->recognize(png, cancelled.get_token());
        // The work holds the store, not the coordinator, and runs on the recogniser's threads.
        QFuture<void> task =
            recognition.then([store = m_store, cancelled, id](const QString &text) {
                if (cancelled.stop_requested() || text.isEmpty())
                    return;
                try {
                    store->setOCRText(id, text);
                } catch (const std::exception &error) {
                    qCCritical(lcCapture, "OCR save failed: %s", error.what());
                }
            });
        const quint64 token = ++m_lastRecognitionToken;
        m_recognitions.insert(id, Recognition { task, cancelled, token });
        // A child of the coordinator, so nothing is heard once the coordinator is gone.
        auto *watcher = new QFutureWatcher<void>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, token] {
            watcher->deleteLater();
            finishRecognition(id, token);
        });
        watcher->setFuture(task);
    }

    void finishRecognition(qint64 id, quint64 token)
    {
        const auto it = m_recognitions.constFind(id);
        if (it != m_recognitions.cend() && it->token == token)
            m_recognitions.erase(it);
    }

    // A keyed fingerprint that never leaves memory. Text counts without surrounding white
    // space, and whether it was taken for a link or for text: a password comes back with a
    // trailing line break, or re-published without the formatting that made it one kind.
    QByteArray fingerprint(const ClassifiedContent &content) const
    {
        QByteArray material;
        if (content.kind == ClipKind::text || content.kind == ClipKind::link)
            material = "text:" + content.text.value_or(QString()).trimmed().toUtf8();
        else
            material = ContentHash::compute(content).toLatin1();
        return QMessageAuthenticationCode::hash(material, m_secretKey, QCryptographicHash::Sha256);
    }

    // The content of the copy dropped last, offered again by another client before any copy was
    // recorded. When either client is unknown, the content alone decides.
    bool isReofferOfDropped(const QByteArray &print, const PasteboardOrigin &origin) const
    {
        if (!m_dropped || m_dropped->fingerprint != print)
            return false;
        const quint32 was = m_dropped->ownerClient;
        const quint32 now = origin.ownerClient;
        return was == 0 || now == 0 || was != now;
    }

    std::shared_ptr<ClipStore> m_store;
    ImageStore m_images;
    QThreadPool m_trimPool;
    QFuture<void> m_trimming;
    bool m_trimAgain = false;
    SourceResolverChain m_resolvers;
    CaptureConfiguration m_configuration;
    Clock *m_clock;
    TextRecognizer *m_recognizer;
    QHash<qint64, Recognition> m_recognitions;
    quint64 m_lastRecognitionToken = 0;
    std::optional<SelfCopy> m_selfCopy;
    QByteArray m_secretKey;
    QSet<QByteArray> m_secrets;
    struct Dropped
    {
        QByteArray fingerprint;
        quint32 ownerClient = 0;
    };
    std::optional<Dropped> m_dropped;
};

namespace {

// Runs `work` on `actor`'s thread and reports its result or exception through the future.
template<class Work> auto post(QObject *actor, Work work)
{
    using Result = std::invoke_result_t<Work>;
    if constexpr (requires { typename Result::promise_type; }) {
        using T = typename Result::value_type;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        auto future = promise->future();
        QMetaObject::invokeMethod(
            actor, [promise, work = std::move(work)]() mutable { fulfil<T>(promise, work()); },
            Qt::QueuedConnection);
        return future;
    } else {
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        auto future = promise->future();
        QMetaObject::invokeMethod(
            actor,
            [promise, work = std::move(work)]() mutable {
                try {
                    if constexpr (std::is_void_v<Result>)
                        work();
                    else
                        promise->addResult(work());
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            Qt::QueuedConnection);
        return future;
    }
}

} // namespace

CaptureCoordinator::CaptureCoordinator(std::shared_ptr<ClipStore> store, ImageStore images,
                                       SourceResolverChain resolvers,
                                       CaptureConfiguration configuration, Clock *clock,
                                       TextRecognizer *recognizer)
    : m_thread(std::make_unique<QThread>())
    , m_actor(new Actor(std::move(store), std::move(images), std::move(resolvers),
                        std::move(configuration), clock, recognizer))
{
    m_thread->setObjectName(QStringLiteral("capture"));
    m_actor->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_actor, &QObject::deleteLater);
    m_thread->start();
}

CaptureCoordinator::~CaptureCoordinator()
{
    m_thread->quit();
    m_thread->wait();
}

void CaptureCoordinator::setWriteFailureHandler(WriteFailureHandler handler)
{
    // Before the first call: the queued calls that follow see it.
    m_actor->m_writeFailure = std::move(handler);
}

QFuture<void> CaptureCoordinator::replaceStore(std::shared_ptr<ClipStore> store)
{
    Actor *actor = m_actor;
    return post(actor, [actor, store = std::move(store)] { actor->replaceStore(store); });
}

QThread *CaptureCoordinator::thread() const
{
    return m_thread.get();
}

QFuture<void> CaptureCoordinator::update(CaptureConfiguration configuration)
{
    Actor *actor = m_actor;
    return post(
        actor, [actor, configuration = std::move(configuration)] { actor->update(configuration); });
}

QFuture<void> CaptureCoordinator::expectSelfCopy(ClipItem item)
{
    Actor *actor = m_actor;
    return post(actor, [actor, item = std::move(item)] { actor->expectSelfCopy(item); });
}

QFuture<std::optional<ClipItem>> CaptureCoordinator::handle(PasteboardSnapshot snapshot,
                                                            std::optional<SourceApp> app)
{
    Actor *actor = m_actor;
    return post(actor, [actor, snapshot = std::move(snapshot), app = std::move(app)] {
        return actor->handle(snapshot, app);
    });
}

QFuture<std::optional<ClipItem>> CaptureCoordinator::handleScreenshot(QString filePath,
                                                                      QDateTime takenAt,
                                                                      std::optional<SourceApp> app)
{
    Actor *actor = m_actor;
    return post(actor,
                [actor, filePath = std::move(filePath), takenAt = std::move(takenAt),
                 app = std::move(app)] { return actor->handleScreenshot(filePath, takenAt, app); });
}

QFuture<void> CaptureCoordinator::awaitRecognition()
{
    Actor *actor = m_actor;
    return post(actor, [actor] { return actor->awaitRecognition(); });
}

QFuture<void> CaptureCoordinator::deleteClip(qint64 id)
{
    Actor *actor = m_actor;
    return post(actor, [actor, id] { actor->deleteClip(id); });
}

QFuture<void> CaptureCoordinator::clearHistory()
{
    Actor *actor = m_actor;
    return post(actor, [actor] { actor->clearHistory(); });
}
