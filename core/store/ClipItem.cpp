/*
 * Builds and describes recorded clips: the stored names of clip kinds, hashes for the plain value
 * types, the column list of table "clip", and the derived texts the interface shows for a clip.
 * ClipItem::make turns classified content plus its source into a new row value with normalized
 * instants and a byte size. previewText, displayTitle and the source accessors read the stored
 * fields and derive their results on each call, so nothing derived is kept on the item. Helpers in
 * the anonymous namespace handle grapheme-aware truncation, white-space folding, OCR line scoring
 * and URL parsing.
 */
#include "core/store/ClipItem.h"

#include "core/store/StoredInstant.h"
#include "core/store/TextBreaks.h"

#include <QTextBoundaryFinder>

namespace {

// Counted in grapheme clusters, not code units, by leadingGraphemes.
constexpr qsizetype previewLength = 200;

// Mixes a presence flag into the seed, so an absent value and a present default value (such as an
// empty string) hash differently.
template<class T> size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString leadingGraphemes(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    // Reached when the text has more code units than `count` but no more than `count` clusters.
    return text;
}

// Unicode White_Space, line breaks included (QChar::isSpace covers exactly that set).
QString collapseWhiteSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // A space is only owed once something has been written, and it is flushed only before a later
    // non-space character. Leading and trailing runs vanish, so "  a \n b  " becomes "a b".
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) {
            out += u' ';
            pendingSpace = false;
        }
        out += c;
    }
    return out;
}

// Only tabs and Unicode space separators are trimmed; other control characters stay part of the
// line.
bool isTrimmable(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Splits OCR text at TextBreaks line breaks, trims each piece and keeps only non-blank lines, in
// their original order.
QList<QString> recognisedLines(const QString &text)
{
    QList<QString> lines;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        qsizetype from = start;
        qsizetype to = end;
        while (from < to && isTrimmable(text.at(from)))
            ++from;
        while (to > from && isTrimmable(text.at(to - 1)))
            --to;
        if (to > from)
            lines.append(text.mid(from, to - from));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (TextBreaks::isLineBreak(text.at(i))) {
            take(i);
            start = i + 1; // "\r\n" leaves an empty piece between the two, which is dropped
        }
    }
    take(text.size());
    return lines;
}

// Letters and digits among the line's user-perceived characters (by each cluster's first code
// point).
int alphanumericScore(const QString &line)
{
    int score = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            char32_t cp = line.at(start).unicode();
            // A cluster starting with a surrogate pair is judged by its full code point, so
            // letters outside the Basic Multilingual Plane also score.
            if (QChar::isHighSurrogate(cp) && start + 1 < end)
                cp = QChar::surrogateToUcs4(line.at(start), line.at(start + 1));
            if (QChar::isLetterOrNumber(cp))
                ++score;
        }
        start = end;
    }
    return score;
}

std::optional<QUrl> parsedAddress(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // Strict parsing rejects malformed addresses instead of repairing them, and an empty or absent
    // text gives nullopt before parsing.
    QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> hostWithoutWww(const QUrl &url)
{
    QString host = url.host();
    if (host.isEmpty())
        return std::nullopt;
    if (host.startsWith(QLatin1StringView("www.")))
        host.remove(0, 4);
    return host;
}

} // namespace

QString toString(ClipKind kind)
{
    switch (kind) {
    case ClipKind::text:
        return QStringLiteral("text");
    case ClipKind::link:
        return QStringLiteral("link");
    case ClipKind::image:
        return QStringLiteral("image");
    case ClipKind::screenshot:
        return QStringLiteral("screenshot");
    }
    // Only reached for a value outside the enumerators; it yields an empty string.
    return {};
}

std::optional<ClipKind> clipKindFromString(QStringView stored)
{
    // Exact, case-sensitive comparison with each stored name, so "Text" gives nullopt.
    for (ClipKind kind : allClipKinds) {
        if (stored == toString(kind))
            return kind;
    }
    return std::nullopt;
}

QString toString(ClipItem::SourceKind kind)
{
    switch (kind) {
    case ClipItem::SourceKind::page:
        return QStringLiteral("page");
    case ClipItem::SourceKind::file:
        return QStringLiteral("file");
    case ClipItem::SourceKind::none:
        return QStringLiteral("none");
    }
    return {};
}

size_t qHash(const ClassifiedContent &content, size_t seed) noexcept
{
    seed = qHashMulti(seed, content.kind);
    seed = hashOptional(content.text, seed);
    seed = hashOptional(content.rtf, seed);
    seed = hashOptional(content.html, seed);
    return hashOptional(content.pngData, seed);
}

size_t qHash(const SourceApp &app, size_t seed) noexcept
{
    seed = hashOptional(app.bundleID, seed);
    seed = hashOptional(app.name, seed);
    return qHashMulti(seed, app.pid);
}

size_t qHash(const SourceInfo &info, size_t seed) noexcept
{
    seed = hashOptional(info.url, seed);
    return hashOptional(info.title, seed);
}

// Hashes all 21 fields in field order, matching the defaulted operator==, so equal items always
// hash equally.
size_t qHash(const ClipItem &item, size_t seed) noexcept
{
    seed = hashOptional(item.id, seed);
    seed = qHashMulti(seed, item.kind, item.contentHash);
    seed = hashOptional(item.text, seed);
    seed = hashOptional(item.rtf, seed);
    seed = hashOptional(item.html, seed);
    seed = hashOptional(item.imagePath, seed);
    seed = hashOptional(item.imageWidth, seed);
    seed = hashOptional(item.imageHeight, seed);
    seed = hashOptional(item.sourceAppBundleID, seed);
    seed = hashOptional(item.sourceAppName, seed);
    seed = hashOptional(item.sourceURL, seed);
    seed = hashOptional(item.sourceTitle, seed);
    seed = qHashMulti(seed, item.isPinned, item.createdAt, item.lastUsedAt, item.copyCount);
    seed = hashOptional(item.ocrText, seed);
    seed = hashOptional(item.keyword, seed);
    seed = hashOptional(item.name, seed);
    return qHashMulti(seed, item.byteSize);
}

// Must list the columns in the struct's field order; a new field needs an entry here and a larger
// array size.
const std::array<QLatin1StringView, 21> ClipItem::columnNames {
    QLatin1StringView("id"),
    QLatin1StringView("kind"),
    QLatin1StringView("contentHash"),
    QLatin1StringView("text"),
    QLatin1StringView("rtf"),
    QLatin1StringView("html"),
    QLatin1StringView("imagePath"),
    QLatin1StringView("imageWidth"),
    QLatin1StringView("imageHeight"),
    QLatin1StringView("sourceAppBundleID"),
    QLatin1StringView("sourceAppName"),
    QLatin1StringView("sourceURL"),
    QLatin1StringView("sourceTitle"),
    QLatin1StringView("isPinned"),
    QLatin1StringView("createdAt"),
    QLatin1StringView("lastUsedAt"),
    QLatin1StringView("copyCount"),
    QLatin1StringView("ocrText"),
    QLatin1StringView("keyword"),
    QLatin1StringView("name"),
    QLatin1StringView("byteSize"),
};

ClipItem ClipItem::make(const ClassifiedContent &content, const QString &hash,
                        const std::optional<SourceApp> &app,
                        const std::optional<SourceInfo> &source, const QDateTime &now)
{
    // id, imagePath, the image size, ocrText, keyword and name stay unset, and pngData is never
    // copied into the item; only its size is used.
    ClipItem item;
    item.kind = content.kind;
    item.contentHash = hash;
    item.text = content.text;
    item.rtf = content.rtf;
    item.html = content.html;
    if (app) {
        item.sourceAppBundleID = app->bundleID;
        item.sourceAppName = app->name;
    }
    if (source) {
        if (source->url)
            item.sourceURL = source->url->toString(QUrl::FullyEncoded);
        item.sourceTitle = source->title;
    }
    item.isPinned = false;
    // lastUsedAt is copied from the already normalized value, so both instants are identical.
    item.createdAt = StoredInstant::normalized(now);
    item.lastUsedAt = item.createdAt;
    item.copyCount = 1;
    // Text takes precedence over the PNG, and byteSize stays 0 when neither is present.
    if (content.text)
        item.byteSize = static_cast<int>(content.text->toUtf8().size());
    else if (content.pngData)
        item.byteSize = static_cast<int>(content.pngData->size());
    return item;
}

bool ClipItem::isImageLike() const
{
    return kind == ClipKind::image || kind == ClipKind::screenshot;
}

QString ClipItem::previewText() const
{
    if (!isImageLike())
        return leadingGraphemes(collapseWhiteSpace(text.value_or(QString())), previewLength);

    const QList<QString> lines = recognisedLines(ocrText.value_or(QString()));
    // Two passes over the lines: first for one with more than 7 letters or digits, then for one
    // with more than 2. For the lines "ok", "Total: 42" and "Invoice number 12345", "Total: 42"
    // scores exactly 7, so the first pass picks "Invoice number 12345".
    for (int threshold : { 7, 2 }) {
        for (const QString &line : lines) {
            if (alphanumericScore(line) > threshold)
                return leadingGraphemes(line, previewLength);
        }
    }
    QString fallback =
        kind == ClipKind::image ? QStringLiteral("Image") : QStringLiteral("Screenshot");
    // The size is appended only when both dimensions are known, giving for example "Screenshot
    // 1920 × 1080".
    if (imageWidth && imageHeight)
        fallback +=
            u' ' + QString::number(*imageWidth) + u" \u00D7 " + QString::number(*imageHeight);
    return fallback;
}

QString ClipItem::displayTitle() const
{
    // An empty name counts as no name.
    if (name && !name->isEmpty())
        return *name;
    return previewText();
}

ClipItem::SourceKind ClipItem::sourceKind() const
{
    const std::optional<QUrl> url = parsedAddress(sourceURL);
    if (!url)
        return SourceKind::none;
    // A file URL is a file source; any other valid address counts as a page.
    return url->isLocalFile() ? SourceKind::file : SourceKind::page;
}

std::optional<QString> ClipItem::sourceHost() const
{
    const std::optional<QUrl> url = parsedAddress(sourceURL);
    // File sources yield no host, so sourceDisplayName falls through to the file-name case for
    // them.
    if (!url || url->isLocalFile())
        return std::nullopt;
    return hostWithoutWww(*url);
}

std::optional<QString> ClipItem::linkHost() const
{
    if (kind != ClipKind::link)
        return std::nullopt;
    const std::optional<QUrl> url = parsedAddress(text);
    if (!url)
        return std::nullopt;
    return hostWithoutWww(*url);
}

std::optional<QString> ClipItem::sourceDisplayName() const
{
    if (std::optional<QString> host = sourceHost())
        return host;
    const std::optional<QUrl> url = parsedAddress(sourceURL);
    if (url && url->isLocalFile()) {
        // A folder's address ends in a slash ("file:///home/me/Projects/"): its name is the
        // last component that is not empty.
        const QStringList parts = url->path().split(u'/', Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            return parts.last();
    }
    return std::nullopt;
}
