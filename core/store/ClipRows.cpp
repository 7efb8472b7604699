/*
 * Maps clip and group rows of the SQLite database to and from ClipItem and ClipCollection values.
 * Writing goes through insertClipSql and bindClipColumns, which must name the same twenty columns
 * in the same order. Reading goes through decodeClip and decodeCollection on a Statement that has
 * already stepped to a row. decodeClip finds columns by name on each row, so a SELECT * in any
 * column order, or from a schema lacking some columns, still decodes. Its two timestamps go
 * through a byte-level reader that falls back to Statement::instant.
 */
#include "core/store/ClipRows.h"

#include "core/store/ClipStore.h"

#include <QDate>
#include <QTime>

#include <sqlite3.h>

namespace ClipRows {

// Twenty columns and twenty placeholders; id is left out so SQLite assigns it. Adding a column
// means changing this list, the placeholder count and bindClipColumns together.
const QString insertClipSql = QStringLiteral(
    "INSERT INTO clip (kind, contentHash, text, rtf, html, imagePath, imageWidth, imageHeight, "
    "sourceAppBundleID, sourceAppName, sourceURL, sourceTitle, isPinned, createdAt, lastUsedAt, "
    "copyCount, ocrText, keyword, name, byteSize) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

void bindClipColumns(Statement &statement, const ClipItem &item)
{
    // Parameters are bound in argument order, so this order must match the column list of
    // insertClipSql exactly; kind is stored by its string name.
    statement.bindAll(toString(item.kind), item.contentHash, item.text, item.rtf, item.html,
                      item.imagePath, item.imageWidth, item.imageHeight, item.sourceAppBundleID,
                      item.sourceAppName, item.sourceURL, item.sourceTitle, item.isPinned,
                      item.createdAt, item.lastUsedAt, item.copyCount, item.ocrText, item.keyword,
                      item.name, item.byteSize);
}

ClipCollection decodeCollection(const Statement &row)
{
    ClipCollection collection;
    collection.id = row.optionalInt64(row.columnIndex(u"id"));
    collection.name = row.text(row.columnIndex(u"name"));
    collection.createdAt = row.instant(row.columnIndex(u"createdAt"));
    collection.sortOrder = row.int32(row.columnIndex(u"sortOrder"));
    return collection;
}


const QString knownKinds =
    QStringLiteral("('text', 'link', 'image', 'screenshot')");

namespace {

// Reads an instant in the stored form "yyyy-MM-dd HH:mm:ss.zzz" straight from the row's bytes;
// Qt's pattern parser costs several microseconds per value, which adds up over a listing of
// hundreds of rows. Any other form goes through Statement::instant.
QDateTime decodeInstant(const Statement &row, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row.handle(), column));
    // Only the exact stored length takes the fast path: 4+2+2+2+2+2+3 digits plus six separators
    // is 23 bytes. A NULL column gives a null pointer and falls back.
    if (text && sqlite3_column_bytes(row.handle(), column) == 23) {
        int fields[7] = {};
        const int widths[7] = { 4, 2, 2, 2, 2, 2, 3 };
        const char separators[7] = { '-', '-', ' ', ':', ':', '.', '\0' };
        const char *p = text;
        bool ok = true;
        // Each field accumulates its digits left to right; a seconds field "09" gives 0*10+0, then
        // 0*10+9 = 9. Any non-digit stops the parse.
        for (int f = 0; f < 7 && ok; ++f) {
            for (int i = 0; i < widths[f]; ++i, ++p) {
                if (*p < '0' || *p > '9') {
                    ok = false;
                    break;
                }
                fields[f] = fields[f] * 10 + (*p - '0');
            }
            // After each field the next byte must be its separator; after the last field it is the
            // NUL that SQLite puts after column text, which confirms the value ends there.
            if (ok && *p++ != separators[f])
                ok = false;
        }
        if (ok) {
            const QDate date(fields[0], fields[1], fields[2]);
            const QTime time(fields[3], fields[4], fields[5], fields[6]);
            // Digits can still be out of range for a date or time, such as month 13 or hour 25;
            // those fall back instead of yielding an invalid QDateTime.
            if (date.isValid() && time.isValid())
                return QDateTime(date, time, Qt::UTC);
        }
    }
    return row.instant(column);
}

} // namespace

// Unknown columns are ignored and missing ones keep ClipItem's defaults. A kind string that
// clipKindFromString rejects decodes as ClipKind::text.
ClipItem decodeClip(const Statement &row)
{
    ClipItem item;
    const int count = row.columnCount();
    for (int i = 0; i < count; ++i) {
        const QString column = row.columnName(i);
        if (column == u"id")
            item.id = row.optionalInt64(i);
        else if (column == u"kind")
            item.kind = clipKindFromString(row.text(i)).value_or(ClipKind::text);
        else if (column == u"contentHash")
            item.contentHash = row.text(i);
        else if (column == u"text")
            item.text = row.optionalText(i);
        else if (column == u"rtf")
            item.rtf = row.optionalBlob(i);
        else if (column == u"html")
            item.html = row.optionalText(i);
        else if (column == u"imagePath")
            item.imagePath = row.optionalText(i);
        else if (column == u"imageWidth")
            item.imageWidth = row.optionalInt32(i);
        else if (column == u"imageHeight")
            item.imageHeight = row.optionalInt32(i);
        else if (column == u"sourceAppBundleID")
            item.sourceAppBundleID = row.optionalText(i);
        else if (column == u"sourceAppName")
            item.sourceAppName = row.optionalText(i);
        else if (column == u"sourceURL")
            item.sourceURL = row.optionalText(i);
        else if (column == u"sourceTitle")
            item.sourceTitle = row.optionalText(i);
        else if (column == u"isPinned")
            item.isPinned = row.boolean(i);
        else if (column == u"createdAt")
            item.createdAt = decodeInstant(row, i);
        else if (column == u"lastUsedAt")
            item.lastUsedAt = decodeInstant(row, i);
        else if (column == u"copyCount")
            item.copyCount = row.int32(i);
        else if (column == u"ocrText")
            item.ocrText = row.optionalText(i);
        else if (column == u"keyword")
            item.keyword = row.optionalText(i);
        else if (column == u"name")
            item.name = row.optionalText(i);
        else if (column == u"byteSize")
            item.byteSize = row.int32(i);
    }
    return item;
}


} // namespace ClipRows
