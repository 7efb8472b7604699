#include "core/capture/ScreenshotDetector.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace ScreenshotDetector {

const QStringList &imageExtensions()
{
    static const QStringList extensions = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("heic"), QStringLiteral("tiff"), QStringLiteral("gif"),
    };
    return extensions;
}

const QStringList &namePrefixes()
{
    static const QStringList prefixes = {
        QStringLiteral("Screenshot"),
        QStringLiteral("Screen Shot"),
        QStringLiteral("Bildschirmfoto"),
        QStringLiteral("Capture d\u2019\u00e9cran"),
        QStringLiteral("Capture d'\u00e9cran"),
        QStringLiteral("Captura de pantalla"),
        QStringLiteral("Schermafbeelding"),
        QStringLiteral("Sk\u00e4rmavbild"),
        QStringLiteral("Skjermbilde"),
        QStringLiteral("Zrzut ekranu"),
        QStringLiteral("\u0421\u043d\u0438\u043c\u043e\u043a \u044d\u043a\u0440\u0430\u043d\u0430"),
        QStringLiteral("\u30b9\u30af\u30ea\u30fc\u30f3\u30b7\u30e7\u30c3\u30c8"),
        QStringLiteral("\u5c4f\u5e55\u5feb\u7167"),
        QStringLiteral("\u622a\u5c4f"),
    };
    return prefixes;
}

bool hasMarker(const QString &path)
{
    // Only the header is read: PNG text chunks that come before the pixel data.
    QImageReader reader(path);
    return reader.text(markerKey) == markerValue;
}

bool isScreenshot(const QString &path)
{
    const QFileInfo info(path);
    if (!imageExtensions().contains(info.suffix().toLower()))
        return false;
    // The name is tested first: it needs no file access.
    const QString name = info.fileName();
    const bool named = std::any_of(namePrefixes().begin(), namePrefixes().end(),
                                   [&](const QString &prefix) { return name.startsWith(prefix); });
    return named || hasMarker(path);
}

} // namespace ScreenshotDetector
