#include "app/panel/PanelThumbnailProvider.h"

#include "core/store/ImageStore.h"

#include <QDir>
#include <QImageReader>

PanelThumbnailProvider::PanelThumbnailProvider(QString thumbsDirectory)
    : QQuickImageProvider(QQuickImageProvider::Image,
                          QQmlImageProviderBase::ForceAsynchronousImageLoading)
    , m_thumbsDirectory(std::move(thumbsDirectory))
{ }

QImage PanelThumbnailProvider::requestImage(const QString &id, QSize *size,
                                            const QSize &requestedSize)
{
    QImage image;
    if (!m_thumbsDirectory.isEmpty() && ImageStore::isValidRelativePath(id)) {
        QImageReader reader(QDir(m_thumbsDirectory).filePath(id));
        image = reader.read();
    }
    if (!image.isNull() && requestedSize.width() > 0 && requestedSize.height() > 0
        && (image.width() > requestedSize.width() || image.height() > requestedSize.height())) {
        image =
            image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}
