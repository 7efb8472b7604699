#include "core/capture/TextRecognizer.h"

#include "core/store/ImageStore.h"
#include "platform/TextRecognitionEngine.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

// Four bytes a pixel for the largest picture allowed, in megabytes, for Qt's allocation guard.
constexpr int allocationLimitMegabytes = int(TextRecognizer::maxPixels * 4 / (1024 * 1024)) + 1;

QImage decode(const QByteArray &bytes)
{
    // Only the formats the image store accepts reach a decoder.
    if (!ImageStore::dimensions(bytes))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMegabytes);
    const QSize size = reader.size();
    // The header's size is checked before any pixel is decoded; formats that cannot tell in
    // advance are still held to the allocation limit.
    if (size.isValid() && qint64(size.width()) * size.height() > TextRecognizer::maxPixels)
        return {};
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > TextRecognizer::maxPixels)
        return {};
    return image;
}

} // namespace

struct TextRecognizer::Pool
{
    QThreadPool threads;
};

TextRecognizer::TextRecognizer(std::shared_ptr<TextRecognitionEngine> engine)
    : m_engine(std::move(engine))
    , m_pool(std::make_unique<Pool>())
{
    m_pool->threads.setObjectName(QStringLiteral("text recognition"));
    m_pool->threads.setThreadPriority(QThread::LowPriority);
    // Recognition is heavy: leave a core for everything else.
    m_pool->threads.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
}

TextRecognizer::~TextRecognizer()
{
    m_pool->threads.waitForDone();
}

QFuture<QString> TextRecognizer::recognize(const QByteArray &png) const
{
    // A plain promise rather than QtConcurrent::run: a caller that waits on the future must not
    // be able to pull the work onto its own thread.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    m_pool->threads.start([promise, engine = m_engine, png] {
        promise->addResult(recognizeNow(*engine, png));
        promise->finish();
    });
    return future;
}

QString TextRecognizer::recognizeNow(TextRecognitionEngine &engine, const QByteArray &png)
{
    const QImage image = decode(png);
    if (image.isNull())
        return {};
    QStringList lines;
    for (const QString &line : engine.recognizeLines(image)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines.join(u'\n');
}
