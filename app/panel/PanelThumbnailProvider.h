#pragma once

#include "core/store/ImageStore.h"

#include <QQuickImageProvider>
#include <QString>

#include <optional>

// The thumbnails of picture clips for QML, as "image://thumbnail/<image path>" (the clip's
// imagePath, "<hash>.png"), read from the image store's thumbnail folder and, when the view
// gives a source size, scaled down to cover it. A file that is gone or does not decode (a disk
// that lost its end) gives one transparent pixel instead of the engine's warning; the views take
// a width of 1 as "no picture" and show the kind symbol or "Image missing".
//
// Thread: the engine asks on its image reader thread; the provider only builds paths from its
// copy of the image store.
// Ownership: the QML engine owns it. Errors: none; see above.
class PanelThumbnailProvider : public QQuickImageProvider
{
public:
    static constexpr QLatin1StringView name { "thumbnail" };

    // Without an image store every request gives the transparent pixel.
    explicit PanelThumbnailProvider(std::optional<ImageStore> images);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

private:
    const std::optional<ImageStore> m_images;
};
