#include "core/capture/ClipClassifier.h"

#include <algorithm>

namespace ClipClassifier {

namespace {

bool hasWhitespace(QStringView text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

qint64 utf8Size(QStringView text)
{
    qint64 size = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < length
                   && QChar::isLowSurrogate(text[i + 1].unicode())) {
            size += 4;
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            size += 1; // Qt's encoder writes a lone surrogate as '?'
        } else {
            size += 3;
        }
    }
    return size;
}

std::optional<QUrl> singleURL(QStringView text)
{
    if (text.isEmpty() || hasWhitespace(text))
        return std::nullopt;
    const QUrl url(text.toString(), QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    // QUrl keeps the scheme in lower case, so "HTTPS" compares equal here.
    const QString scheme = url.scheme();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<ClassifiedContent> classify(const PasteboardSnapshot &snapshot)
{
    const QString raw = snapshot.plainText.value_or(QString());
    // Sizes first: an over-size payload is never trimmed, parsed or copied.
    const bool textTooLong = utf8Size(raw) > maxTextBytes;
    if (textTooLong && !snapshot.pngData)
        return std::nullopt;

    const QString trimmed = raw.trimmed();
    const std::optional<QUrl> link = singleURL(trimmed);

    if (snapshot.pngData && (trimmed.isEmpty() || link)) {
        if (snapshot.pngData->size() > maxImageBytes)
            return std::nullopt;
        ClassifiedContent content;
        content.kind = ClipKind::image;
        content.pngData = snapshot.pngData;
        return content;
    }

    if (trimmed.isEmpty() || textTooLong)
        return std::nullopt;
    ClassifiedContent content;
    if (link) {
        content.kind = ClipKind::link;
        // The address as the user copied it: QUrl's own rendering would lower-case the host,
        // re-encode the path and decode percent-escapes, so two copies of the same address
        // could differ from what the user sees elsewhere.
        content.text = trimmed;
        return content;
    }
    content.kind = ClipKind::text;
    content.text = raw;
    content.rtf = snapshot.rtf;
    content.html = snapshot.html;
    return content;
}

} // namespace ClipClassifier
