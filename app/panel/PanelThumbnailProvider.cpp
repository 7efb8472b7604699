/*
 * Serves thumbnails to QML from the image store's thumbnail folder, keyed by the clip's image
 * path. It shrinks them to cover the requested size and answers every failure with a single
 * transparent pixel.
 */
#include "app/panel/PanelThumbnailProvider.h"

#include <QImageReader>

PanelThumbnailProvider::PanelThumbnailProvider(std::optional<ImageStore> images)
    : QQuickImageProvider(QQuickImageProvider::Image,
                          QQmlImageProviderBase::ForceAsynchronousImageLoading)
    , m_images(std::move(images))
{ }

QImage PanelThumbnailProvider::requestImage(const QString &id, QSize *size,
                                            const QSize &requestedSize)
{
    QImage image;
    // An id that is no image path of the store gives no file.
    if (const QString file = m_images ? m_images->thumbnailURL(id).toLocalFile() : QString();
        !file.isEmpty())
        image = QImageReader(file).read();
    // Only shrinks, never enlarges. Expanding makes the result cover both sides, e.g. 400×200
    // asked at 100×100 becomes 200×100.
    if (!image.isNull() && requestedSize.width() > 0 && requestedSize.height() > 0
        && (image.width() > requestedSize.width() || image.height() > requestedSize.height())) {
        image =
            image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    // Covers no store, an id without a file, and a file that fails to read.
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}
