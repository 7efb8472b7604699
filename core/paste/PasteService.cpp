#include "core/paste/PasteService.h"

#include "core/paste/CitationFormatter.h"
#include "core/paste/LinkCleaner.h"
#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QStringEncoder>

namespace {

const QString plainTextType = QStringLiteral("text/plain;charset=utf-8");
const QString rtfType = QStringLiteral("text/rtf");
const QString htmlType = QStringLiteral("text/html");
const QString uriListType = QStringLiteral("text/uri-list");
const QString mozillaURLType = QStringLiteral("text/x-moz-url");
const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");

PasteboardEntry plainText(const QString &text)
{
    return { plainTextType, text.toUtf8() };
}

// Firefox and Chromium write and read text/x-moz-url as UTF-16LE without a byte-order mark.
QByteArray mozillaURL(const QString &address)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(address);
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> tiffOf(const QByteArray &picture)
{
    const QImage image = ImageStore::decode(picture);
    if (image.isNull())
        return std::nullopt;
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(image))
        return std::nullopt;
    return tiff;
}

} // namespace

PasteService::PasteService(Pasteboard *pasteboard, ImageStore images,
                           OwnWriteReporter ownWriteReporter, QString citationFontFamily)
    : m_pasteboard(pasteboard)
    , m_images(std::move(images))
    , m_ownWriteReporter(std::move(ownWriteReporter))
    , m_citationFontFamily(std::move(citationFontFamily))
{ }

bool PasteService::write(const ClipItem &item, bool plainTextOnly, std::optional<bool> cleanLink)
{
    const auto entries = entriesFor(item, plainTextOnly, cleanLink);
    if (!entries)
        return false;
    writeEntries(*entries);
    return true;
}

void PasteService::writeString(const QString &text)
{
    writeEntries({ plainText(text) });
}

bool PasteService::writeCitation(const ClipItem &item, CitationFormat format)
{
    const auto text = CitationFormatter::text(item, format);
    const auto rich = CitationFormatter::richText(item, m_citationFontFamily);
    if (!text || !rich)
        return false;
    writeEntries({ plainText(*text), { rtfType, rich->rtf }, { htmlType, rich->html.toUtf8() } });
    return true;
}

std::optional<QList<PasteboardEntry>> PasteService::entriesFor(const ClipItem &item,
                                                               bool plainTextOnly,
                                                               std::optional<bool> cleanLink) const
{
    switch (item.kind) {
    case ClipKind::text: {
        QList<PasteboardEntry> entries { plainText(item.text.value_or(QString())) };
        if (!plainTextOnly) {
            if (item.rtf)
                entries.append({ rtfType, *item.rtf });
            if (item.html)
                entries.append({ htmlType, item.html->toUtf8() });
        }
        return entries;
    }
    case ClipKind::link: {
        QString address = item.text.value_or(QString());
        if (cleanLink.value_or(m_cleanLinks))
            address = LinkCleaner::cleanedString(address);
        QList<PasteboardEntry> entries { plainText(address) };
        if (!address.isEmpty()) {
            entries.append({ uriListType, address.toUtf8() + "\r\n" });
            entries.append({ mozillaURLType, mozillaURL(address) });
        }
        return entries;
    }
    case ClipKind::image:
    case ClipKind::screenshot:
        if (plainTextOnly) {
            const QString recognised = item.ocrText.value_or(QString()).trimmed();
            if (recognised.isEmpty())
                return std::nullopt;
            return QList<PasteboardEntry> { plainText(recognised) };
        }
        return pictureEntries(item);
    }
    return std::nullopt;
}

std::optional<QList<PasteboardEntry>> PasteService::pictureEntries(const ClipItem &item) const
{
    if (!item.imagePath)
        return std::nullopt;
    // Only names of the store's own form resolve, so a crafted path reads nothing else.
    const QString path = m_images.imageURL(*item.imagePath).toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    const auto picture = readWholeFile(path);
    if (!picture)
        return std::nullopt;
    QList<PasteboardEntry> entries { { pngType, *picture } };
    if (const auto tiff = tiffOf(*picture))
        entries.append({ tiffType, *tiff });
    return entries;
}

void PasteService::writeEntries(const QList<PasteboardEntry> &entries)
{
    m_pasteboard->write(entries);
    if (m_ownWriteReporter)
        m_ownWriteReporter();
}
