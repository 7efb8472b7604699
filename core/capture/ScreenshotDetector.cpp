#include "core/capture/ScreenshotDetector.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <optional>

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

namespace {

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
// A text chunk longer than this is no marker; its data is skipped unread.
constexpr quint32 maxTextChunk = 64 * 1024;

quint32 bigEndian32(const char *bytes)
{
    return quint32(quint8(bytes[0])) << 24 | quint32(quint8(bytes[1])) << 16
        | quint32(quint8(bytes[2])) << 8 | quint32(quint8(bytes[3]));
}

// The value of an uncompressed tEXt or iTXt chunk whose keyword is `key`; empty otherwise.
QString textChunkValue(const QByteArray &type, const QByteArray &data, QLatin1StringView key)
{
    const qsizetype keyEnd = data.indexOf('\0');
    if (keyEnd < 0 || QLatin1StringView(data.constData(), keyEnd) != key)
        return {};
    if (type == "tEXt")
        return QString::fromLatin1(data.mid(keyEnd + 1));
    // iTXt: keyword, compression flag, method, language tag, translated keyword, text.
    if (data.size() < keyEnd + 3 || data[keyEnd + 1] != 0)
        return {};
    const qsizetype languageEnd = data.indexOf('\0', keyEnd + 3);
    const qsizetype translatedEnd = languageEnd < 0 ? -1 : data.indexOf('\0', languageEnd + 1);
    if (translatedEnd < 0)
        return {};
    return QString::fromUtf8(data.mid(translatedEnd + 1));
}

// Walks the PNG's chunks, skipping pixel data by seeking, so that a text chunk written after the
// image data (as PNG allows, and as some tools do) is found as well as one written before.
// nullopt when the file is not a PNG.
std::optional<bool> pngHasMarker(QFile &file)
{
    const QByteArray signature = file.read(8);
    if (signature != QByteArray::fromRawData(pngSignature, 8))
        return std::nullopt;
    qint64 position = 8;
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return false;
        const quint32 length = bigEndian32(header.constData());
        const QByteArray type = header.mid(4);
        if (type == "IEND")
            return false;
        if ((type == "tEXt" || type == "iTXt") && length <= maxTextChunk) {
            const QByteArray data = file.read(length);
            if (data.size() != qsizetype(length))
                return false;
            if (textChunkValue(type, data, ScreenshotDetector::markerKey)
                == ScreenshotDetector::markerValue)
                return true;
        }
        position += 8 + qint64(length) + 4; // length and type, data, CRC
        if (position >= file.size() || !file.seek(position))
            return false;
    }
}

} // namespace

bool hasMarker(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (const std::optional<bool> png = pngHasMarker(file))
        return *png;
    // Other formats: whatever text Qt's reader finds in the header.
    file.close();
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
