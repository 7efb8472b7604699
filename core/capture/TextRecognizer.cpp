#include "core/capture/TextRecognizer.h"

#include "core/capture/CaptureLog.h"
#include "core/store/ImageStore.h"
#include "platform/TextRecognitionEngine.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <deque>
#include <optional>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Larger files are not read for recognition: no captured picture comes near.
constexpr qint64 maxPictureFileBytes = 256LL * 1024 * 1024;

// The size to decode a picture of `stored` pixels at: at most about `inputMaxPixels`, aspect
// ratio kept.
QSize recognitionSize(QSize stored)
{
    const qint64 pixels = qint64(stored.width()) * stored.height();
    if (pixels <= TextRecognizer::inputMaxPixels)
        return stored;
    const double factor = std::sqrt(double(TextRecognizer::inputMaxPixels) / double(pixels));
    return QSize(std::max(1, int(stored.width() * factor)),
                 std::max(1, int(stored.height() * factor)));
}

// 8-bit grey levels, transparent parts shown on white as a viewer would, so that dark text on a
// transparent background stays readable. Works a line at a time: no second full-colour copy.
QImage toGreyOnWhite(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage grey(image.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    QImage line;
    for (int y = 0; y < image.height(); ++y) {
        line = image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format_ARGB32);
        const auto *in = reinterpret_cast<const QRgb *>(line.constScanLine(0));
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            out[x] = uchar((qGray(in[x]) * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    return grey;
}

// WORKAROUND: glibc keeps freed heap pages for reuse and returns only the top of each heap.
// A recognition frees tens of megabytes of small blocks (Tesseract's shapes and lines) spread
// over its thread's heap; handing the free pages back after each picture keeps a long session
// at its idle size.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// The bytes of a stored picture; empty when the file is gone, unreadable or absurdly large.
QByteArray readPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxPictureFileBytes)
        return {};
    return file.readAll();
}

struct Job
{
    QByteArray bytes;
    QString path; // read when the job runs, when `bytes` is empty
    std::stop_token cancelled;
    std::shared_ptr<QPromise<QString>> promise;
};

void finish(Job &job, const QString &text)
{
    job.promise->addResult(text);
    job.promise->finish();
}

} // namespace

struct TextRecognizer::Queue
{
    QThreadPool threads;
    QMutex mutex;
    std::deque<Job> pending;
    qint64 pendingBytes = 0;

    bool isIdle()
    {
        QMutexLocker lock(&mutex);
        return pending.empty();
    }

    std::optional<Job> takeNext()
    {
        QMutexLocker lock(&mutex);
        if (pending.empty())
            return std::nullopt;
        Job job = std::move(pending.front());
        pending.pop_front();
        pendingBytes -= job.bytes.size();
        return job;
    }
};

TextRecognizer::TextRecognizer(std::shared_ptr<TextRecognitionEngine> engine)
    : TextRecognizer(std::move(engine), Limits {})
{ }

TextRecognizer::TextRecognizer(std::shared_ptr<TextRecognitionEngine> engine, Limits limits)
    : m_engine(std::move(engine))
    , m_limits(limits)
    , m_queue(std::make_unique<Queue>())
{
    m_queue->threads.setObjectName(QStringLiteral("text recognition"));
    m_queue->threads.setThreadPriority(QThread::LowPriority);
    // One picture at a time: recognition is heavy in processor and memory alike.
    m_queue->threads.setMaxThreadCount(1);
}

TextRecognizer::~TextRecognizer()
{
    m_queue->threads.clear();
    std::deque<Job> waiting;
    {
        QMutexLocker lock(&m_queue->mutex);
        waiting.swap(m_queue->pending);
    }
    for (Job &job : waiting)
        finish(job, {});
    m_queue->threads.waitForDone();
}

QFuture<QString> TextRecognizer::recognize(const QByteArray &png, std::stop_token cancelled) const
{
    return enqueue(png, QString(), std::move(cancelled));
}

QFuture<QString> TextRecognizer::recognizeFile(const QString &path, std::stop_token cancelled) const
{
    return enqueue(QByteArray(), path, std::move(cancelled));
}

QFuture<QString> TextRecognizer::enqueue(QByteArray png, QString path,
                                         std::stop_token cancelled) const
{
    // A plain promise rather than QtConcurrent::run: a caller that waits on the future must not
    // be able to pull the work onto its own thread.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();

    std::vector<Job> dropped;
    {
        QMutexLocker lock(&m_queue->mutex);
        m_queue->pendingBytes += png.size();
        m_queue->pending.push_back(
            Job { std::move(png), std::move(path), std::move(cancelled), promise });
        while (m_queue->pending.size() > 1
               && (qsizetype(m_queue->pending.size()) > m_limits.maxPending
                   || m_queue->pendingBytes > m_limits.maxPendingBytes)) {
            m_queue->pendingBytes -= m_queue->pending.front().bytes.size();
            dropped.push_back(std::move(m_queue->pending.front()));
            m_queue->pending.pop_front();
        }
    }
    for (Job &job : dropped)
        finish(job, {});
    if (!dropped.empty())
        qCInfo(lcCapture, "Text recognition queue full: dropped %d waiting picture(s)",
               int(dropped.size()));

    Queue *queue = m_queue.get();
    m_queue->threads.start([queue, engine = m_engine, limit = m_limits.timeLimit] {
        // Each start takes the oldest waiting picture; one dropped meanwhile leaves nothing.
        std::optional<Job> job = queue->takeNext();
        if (!job)
            return;
        QString text;
        if (!job->cancelled.stop_requested()) {
            const RecognitionStop stop { std::chrono::steady_clock::now() + limit, job->cancelled };
            if (!job->path.isEmpty())
                job->bytes = readPicture(job->path);
            text = recognize(*engine, std::move(job->bytes), stop);
            if (text.isEmpty() && !stop.cancelled.stop_requested() && stop.requested())
                qCInfo(lcCapture, "Text recognition stopped after its time limit of %lld ms",
                       qlonglong(limit.count()));
        }
        // Given back before the caller hears of the end, so that it finds the memory returned.
        if (queue->isIdle())
            engine->releaseIdle();
        releaseFreedMemory();
        finish(*job, text);
    });
    return future;
}

double TextRecognizer::busyness(const QImage &grey)
{
    if (grey.format() != QImage::Format_Grayscale8 || grey.width() < 2 || grey.height() < 1)
        return 0;
    // Every fourth line is enough to tell.
    qint64 pairs = 0;
    qint64 edges = 0;
    for (int y = 0; y < grey.height(); y += 4) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 1; x < grey.width(); ++x)
            edges += std::abs(int(line[x]) - int(line[x - 1])) > 48 ? 1 : 0;
        pairs += grey.width() - 1;
    }
    return double(edges) / double(pairs);
}

QImage TextRecognizer::decodeForRecognition(const QByteArray &png)
{
    // Only the formats the image store accepts reach a decoder.
    const std::optional<QSize> stored = ImageStore::dimensions(png);
    if (!stored || qint64(stored->width()) * stored->height() > maxPixels)
        return {};
    QImage grey = toGreyOnWhite(ImageStore::decode(png, recognitionSize(*stored)));
    if (grey.isNull())
        return {};
    // A picture whose neighbouring pixels differ nearly everywhere (noise, a dense texture) holds
    // no lines of text, yet the engine would keep a shape for every speck: hundreds of megabytes
    // for a few megapixels. It is looked at in a smaller size, where such specks merge.
    const qint64 pixels = qint64(grey.width()) * grey.height();
    if (pixels > busyInputMaxPixels && busyness(grey) > busyThreshold) {
        const double factor = std::sqrt(double(busyInputMaxPixels) / double(pixels));
        grey = grey.scaled(std::max(1, int(grey.width() * factor)),
                           std::max(1, int(grey.height() * factor)), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    }
    return grey;
}

QString TextRecognizer::recognizeNow(TextRecognitionEngine &engine, const QByteArray &png)
{
    return recognizeNow(engine, png, RecognitionStop {});
}

QString TextRecognizer::recognizeNow(TextRecognitionEngine &engine, const QByteArray &png,
                                     const RecognitionStop &stop)
{
    return recognize(engine, QByteArray(png), stop);
}

QString TextRecognizer::recognize(TextRecognitionEngine &engine, QByteArray png,
                                  const RecognitionStop &stop)
{
    QImage image = decodeForRecognition(png);
    // The encoded bytes are not needed once decoded; a large picture's go now, not after the
    // engine is done.
    png = QByteArray();
    if (image.isNull() || stop.requested())
        return {};
    QStringList lines;
    for (const QString &line : engine.recognizeLines(image, stop)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    // A result cut short by the stop is partial: none is better than part of one.
    if (stop.requested())
        return {};
    return lines.join(u'\n');
}
