/*
 * Builds QJsonObject and QJsonArray forms of clips, collections and insight figures for output.
 * Each list function calls the one-record function for every element in list order. The optional()
 * overloads turn an absent value into JSON null and a present one into its JSON value. Instants go
 * through StoredInstant::format, so they match the text the database stores.
 */
#include "app/shell/HistoryJson.h"

#include "core/store/StoredInstant.h"

namespace HistoryJson {

namespace {

// Serves optional types that QJsonValue can be built from directly, such as QString, int or bool.
template<class T> QJsonValue optional(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// An exact-match non-template overload, chosen over the template for std::optional<qint64>.
QJsonValue optional(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Bytes become base64 text; base64 is ASCII, so Latin-1 decoding loses nothing. Two bytes "hi"
// give "aGk=".
QJsonValue optional(const std::optional<QByteArray> &value)
{
    return value ? QJsonValue(QString::fromLatin1(value->toBase64()))
                 : QJsonValue(QJsonValue::Null);
}

// Each row becomes {key, label, count}, in the order the list already has.
QJsonArray counts(const QList<Insights::Count> &rows)
{
    QJsonArray array;
    for (const Insights::Count &row : rows)
        array.append(QJsonObject {
            { u"key"_qs, row.key }, { u"label"_qs, row.label }, { u"count"_qs, row.count } });
    return array;
}

} // namespace

QJsonObject clip(const ClipItem &item)
{
    // contentHash, isPinned, copyCount and byteSize are not optional, so they are always written
    // as values, never null.
    return QJsonObject {
        { u"id"_qs, optional(item.id) },
        { u"kind"_qs, toString(item.kind) },
        { u"contentHash"_qs, item.contentHash },
        { u"text"_qs, optional(item.text) },
        { u"rtf"_qs, optional(item.rtf) },
        { u"html"_qs, optional(item.html) },
        { u"imagePath"_qs, optional(item.imagePath) },
        { u"imageWidth"_qs, optional(item.imageWidth) },
        { u"imageHeight"_qs, optional(item.imageHeight) },
        { u"sourceAppBundleID"_qs, optional(item.sourceAppBundleID) },
        { u"sourceAppName"_qs, optional(item.sourceAppName) },
        { u"sourceURL"_qs, optional(item.sourceURL) },
        { u"sourceTitle"_qs, optional(item.sourceTitle) },
        { u"isPinned"_qs, item.isPinned },
        { u"createdAt"_qs, StoredInstant::format(item.createdAt) },
        { u"lastUsedAt"_qs, StoredInstant::format(item.lastUsedAt) },
        { u"copyCount"_qs, item.copyCount },
        { u"ocrText"_qs, optional(item.ocrText) },
        { u"keyword"_qs, optional(item.keyword) },
        { u"name"_qs, optional(item.name) },
        { u"byteSize"_qs, item.byteSize },
    };
}

QJsonArray clips(const QList<ClipItem> &items)
{
    QJsonArray array;
    for (const ClipItem &item : items)
        array.append(clip(item));
    return array;
}

QJsonObject collection(const ClipCollection &group)
{
    return QJsonObject {
        { u"id"_qs, optional(group.id) },
        { u"name"_qs, group.name },
        { u"createdAt"_qs, StoredInstant::format(group.createdAt) },
        { u"sortOrder"_qs, group.sortOrder },
    };
}

QJsonArray collections(const QList<ClipCollection> &groups)
{
    QJsonArray array;
    for (const ClipCollection &group : groups)
        array.append(collection(group));
    return array;
}

QJsonObject insights(const Insights &figures)
{
    QJsonObject byKind;
    // Keys are kind names from toString(); a QJsonObject keeps its keys sorted, so the kinds come
    // out alphabetically, not in enum order.
    for (auto it = figures.byKind.cbegin(); it != figures.byKind.cend(); ++it)
        byKind.insert(toString(it.key()), it.value());
    QJsonArray byHour;
    // One entry per element of byHour, in the same order, so an entry's index matches its position
    // in byHour.
    for (qint64 n : figures.byHour)
        byHour.append(n);
    // busiestHour() is called once, and its empty result becomes JSON null.
    const std::optional<int> busiest = figures.busiestHour();
    return QJsonObject {
        { u"totalItems"_qs, figures.totalItems },
        { u"itemsThisWeek"_qs, figures.itemsThisWeek },
        { u"screenshotsThisWeek"_qs, figures.screenshotsThisWeek },
        { u"pinned"_qs, figures.pinned },
        { u"snippets"_qs, figures.snippets },
        { u"byApp"_qs, counts(figures.byApp) },
        { u"bySite"_qs, counts(figures.bySite) },
        { u"byKind"_qs, byKind },
        { u"byHour"_qs, byHour },
        { u"mostReused"_qs, clips(figures.mostReused) },
        { u"imageBytes"_qs, figures.imageBytes },
        { u"windowDays"_qs, figures.windowDays },
        { u"busiestHour"_qs, busiest ? QJsonValue(*busiest) : QJsonValue(QJsonValue::Null) },
    };
}

} // namespace HistoryJson
