#include "core/capture/PasteboardReader.h"

#include "core/capture/ClipClassifier.h"
#include "core/capture/HtmlReader.h"
#include "core/capture/PasteboardTypes.h"
#include "core/capture/RtfReader.h"
#include "core/store/ImageStore.h"
#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>

#include <initializer_list>

namespace PasteboardReader {
namespace {

using Types = QSet<QString>;

// The first of `candidates` that is offered and answers with its payload.
struct Found
{
    QString type;
    QByteArray bytes;
};

struct Lookup
{
    std::optional<Found> found;
    bool tooLarge = false; // some candidate was refused as too large
};

Lookup firstOffered(PasteboardSource &source, const Types &types,
                    std::initializer_list<QLatin1StringView> candidates, qsizetype maxBytes)
{
    Lookup lookup;
    for (const auto candidate : candidates) {
        const QString type(candidate);
        if (!types.contains(type))
            continue;
        auto answer = source.data(type, maxBytes);
        if (answer.isOk()) {
            lookup.found = Found { type, std::move(answer.bytes) };
            return lookup;
        }
        if (answer.status == PasteboardData::Status::tooLarge) {
            // The other candidates carry the same content in another encoding.
            lookup.tooLarge = true;
            return lookup;
        }
    }
    return lookup;
}

bool offersAny(const Types &types, std::initializer_list<QLatin1StringView> candidates)
{
    for (const auto candidate : candidates) {
        if (types.contains(QString(candidate)))
            return true;
    }
    return false;
}

QString decodePlainText(const Found &found)
{
    if (found.type == PasteboardTypes::latin1String)
        return QString::fromLatin1(found.bytes);
    if (found.type == PasteboardTypes::plainTextUtf16)
        return decodeUnicode(found.bytes);
    // text/plain carries no charset on X11; every current toolkit sends UTF-8 there.
    QString text = QString::fromUtf8(found.bytes);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<QUrl> parseURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// Entries of a text/uri-list payload (RFC 2483: CRLF lines, '#' starts a comment).
QStringList uriListEntries(const QByteArray &bytes)
{
    QStringList entries;
    const QString text = decodeUnicode(bytes);
    for (auto line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        entries.append(line.toString());
    }
    return entries;
}

bool isFileEntry(const QString &entry)
{
    return entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

std::optional<QByteArray> encodePng(const QByteArray &bytes, const char *format)
{
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input, format);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return ImageStore::encode(image, "png");
}

struct Markers
{
    bool concealed = false;
    bool files = false;
    QStringList uriEntries; // text/uri-list, when it was read and holds no file
};

// The password mark and the file lists. A hint that does not answer, or a file list that is
// too large or does not answer, fails closed: such a copy is not recorded.
Markers readMarkers(PasteboardSource &source, const Types &types)
{
    Markers markers;
    markers.concealed =
        offersAny(types, { PasteboardTypes::concealed, PasteboardTypes::concealedMime });
    if (!markers.concealed && types.contains(QString(PasteboardTypes::passwordManagerHint))) {
        const auto answer =
            source.data(QString(PasteboardTypes::passwordManagerHint), maxSmallTransferBytes);
        // WORKAROUND: some owners answer every request for the hint with "public"; only the
        // value "secret" marks a password. The value's case varies between toolkits.
        QByteArray value = answer.bytes;
        while (value.endsWith('\0'))
            value.chop(1);
        markers.concealed = answer.status == PasteboardData::Status::failed
            || answer.status == PasteboardData::Status::tooLarge
            || (answer.isOk()
                && value.trimmed().compare(QByteArrayView(PasteboardTypes::passwordManagerSecret),
                                           Qt::CaseInsensitive)
                    == 0);
    }

    markers.files = offersAny(types,
                              { PasteboardTypes::gnomeCopiedFiles, PasteboardTypes::mateCopiedFiles,
                                PasteboardTypes::kdeCutSelection, PasteboardTypes::kde4UriList,
                                PasteboardTypes::kdeUriList, PasteboardTypes::portalFiles,
                                PasteboardTypes::portalFileTransfer, PasteboardTypes::fileURL });
    if (!markers.files && types.contains(QString(PasteboardTypes::uriList))) {
        const auto answer = source.data(QString(PasteboardTypes::uriList), maxSmallTransferBytes);
        if (answer.isOk()) {
            markers.uriEntries = uriListEntries(answer.bytes);
            markers.files = std::any_of(markers.uriEntries.cbegin(), markers.uriEntries.cend(),
                                        isFileEntry);
        } else {
            // A link list is a line or two; one that is huge or hangs is a list of files.
            markers.files = answer.status == PasteboardData::Status::failed
                || answer.status == PasteboardData::Status::tooLarge;
        }
    }
    if (markers.files)
        markers.uriEntries.clear();
    return markers;
}

} // namespace

QString decodeUnicode(const QByteArray &bytes)
{
    QString text;
    const auto size = bytes.size();
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    if (size >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else if (size >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else if (size >= 2 && size % 2 == 0 && byte(1) == 0)
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    else if (size >= 2 && size % 2 == 0 && byte(0) == 0)
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes);
    else
        text = QString::fromUtf8(bytes);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<QByteArray> pngData(PasteboardSource &source, const QSet<QString> &types)
{
    if (types.contains(QString(PasteboardTypes::png))) {
        // An empty payload is no picture; a TIFF or JPEG offered beside it may still be one.
        auto answer = source.data(QString(PasteboardTypes::png), maxImageTransferBytes);
        if (answer.isOk() && !answer.bytes.isEmpty())
            return std::move(answer.bytes);
    }
    const std::pair<QLatin1StringView, const char *> converted[] = {
        { PasteboardTypes::tiff, "tiff" },
        { PasteboardTypes::jpeg, "jpeg" },
    };
    for (const auto &[type, format] : converted) {
        if (!types.contains(QString(type)))
            continue;
        const auto answer = source.data(QString(type), maxImageTransferBytes);
        if (!answer.isOk())
            continue;
        if (auto png = encodePng(answer.bytes, format))
            return png;
    }
    return std::nullopt;
}

PasteboardSnapshot read(PasteboardSource &source)
{
    PasteboardSnapshot snapshot;
    const QStringList offered = source.types();
    const Types types(offered.cbegin(), offered.cend());
    snapshot.origin = source.origin();

    // The markers that need their data come first, before any large payload, and fail closed:
    // a copy whose marker cannot be read is treated as what the marker would have said.
    const Markers markers = readMarkers(source, types);
    snapshot.isConcealed = markers.concealed;
    snapshot.isTransient = offersAny(types,
                                     { PasteboardTypes::transient, PasteboardTypes::transientMime,
                                       PasteboardTypes::autoGenerated,
                                       PasteboardTypes::autoGeneratedMime,
                                       PasteboardTypes::onlyReplaceEmpty,
                                       PasteboardTypes::syncSelection });
    if (markers.files) {
        // A copy of files is never recorded: nothing else of it is asked for.
        snapshot.hasFileURLs = true;
        snapshot.changeCount = source.changeCount();
        return snapshot;
    }
    const QStringList &uriEntries = markers.uriEntries;

    const auto rtf = firstOffered(
        source, types,
        { PasteboardTypes::rtf, PasteboardTypes::richText, PasteboardTypes::applicationRtf },
        maxTextTransferBytes);
    if (rtf.found)
        snapshot.rtf = rtf.found->bytes;

    const auto html = firstOffered(
        source, types, { PasteboardTypes::html, PasteboardTypes::htmlUtf8 }, maxTextTransferBytes);
    if (html.found)
        snapshot.html = HtmlReader::decode(html.found->bytes);

    const auto plain = firstOffered(source, types,
                                    { PasteboardTypes::plainTextUtf8, PasteboardTypes::utf8String,
                                      PasteboardTypes::plainText, PasteboardTypes::plainTextUtf16,
                                      PasteboardTypes::latin1String },
                                    maxTextTransferBytes);
    bool textTooLarge = false;
    if (plain.found) {
        snapshot.plainText = decodePlainText(*plain.found);
    } else if (plain.tooLarge) {
        textTooLarge = true;
    } else {
        if (snapshot.rtf)
            snapshot.plainText = RtfReader::plainText(*snapshot.rtf);
        if (!snapshot.plainText && snapshot.html)
            snapshot.plainText = HtmlReader::plainText(*snapshot.html);
        textTooLarge = !snapshot.plainText && (rtf.tooLarge || html.tooLarge);
    }
    if (textTooLarge) {
        // The copy is far larger than anything capture records: keep none of it, so that
        // neither its rich text nor a picture that came with it is recorded in its place.
        snapshot.rtf.reset();
        snapshot.html.reset();
    }

    std::optional<QString> urlString;
    if (const auto mozURL =
            firstOffered(source, types, { PasteboardTypes::mozillaURL }, maxSmallTransferBytes);
        mozURL.found) {
        urlString = decodeUnicode(mozURL.found->bytes).section(u'\n', 0, 0);
    } else {
        for (const auto &entry : std::as_const(uriEntries)) {
            if (!isFileEntry(entry)) {
                urlString = entry;
                break;
            }
        }
    }

    if (const auto hint = firstOffered(
            source, types,
            { PasteboardTypes::chromiumSourceURL, PasteboardTypes::chromiumSourceURLMime },
            maxSmallTransferBytes);
        hint.found) {
        QString text = QString::fromUtf8(hint.found->bytes);
        while (text.endsWith(QChar(0)))
            text.chop(1);
        snapshot.sourceURLHint = parseURL(text);
    } else if (const auto mozHint = firstOffered(
                   source, types, { PasteboardTypes::mozillaSourceURL }, maxSmallTransferBytes);
               mozHint.found) {
        snapshot.sourceURLHint = parseURL(decodeUnicode(mozHint.found->bytes));
    }

    snapshot.changeCount = source.changeCount();

    const bool textDecides = snapshot.plainText && !snapshot.plainText->trimmed().isEmpty()
        && !ClipClassifier::singleURL(QStringView(*snapshot.plainText).trimmed());
    if (!textTooLarge && !textDecides)
        snapshot.pngData = pngData(source, types);

    if (urlString) {
        if (auto url = parseURL(*urlString))
            snapshot.urls.append(*url);
    }

    snapshot.hasFileURLs = snapshot.plainText
        && snapshot.plainText->startsWith(PasteboardTypes::nautilusClipboardPrefix);
    return snapshot;
}

} // namespace PasteboardReader
