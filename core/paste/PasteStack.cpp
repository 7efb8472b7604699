/*
 * Implements the stack's toggling and reads its clips back in two ways. orderedItems maps the
 * stored identifiers onto a list of clips. joinedText folds a clip list into one string, skipping
 * pictures and optionally cleaning links through LinkCleaner.
 */
#include "core/paste/PasteStack.h"

#include "core/paste/LinkCleaner.h"

#include <QHash>
#include <QStringList>

void PasteStack::toggle(qint64 id)
{
    // removeOne drops the one occurrence; the id is appended only when nothing was removed, so ids
    // gains no duplicate through toggle.
    if (!ids.removeOne(id))
        ids.append(id);
}

QList<ClipItem> PasteStack::orderedItems(const QList<ClipItem> &items) const
{
    QHash<qint64, const ClipItem *> byId;
    byId.reserve(items.size());
    for (const ClipItem &item : items)
        if (item.id && !byId.contains(*item.id))
            byId.insert(*item.id, &item);

    QList<ClipItem> ordered;
    ordered.reserve(ids.size());
    // Walks ids rather than items, so the result follows stack order: ids [7, 3] over clips 3, 5,
    // 7 gives clip 7 then clip 3, and 5 is left out.
    for (const qint64 id : ids)
        if (const auto found = byId.constFind(id); found != byId.cend())
            ordered.append(**found);
    return ordered;
}

QString PasteStack::joinedText(const QList<ClipItem> &items, bool cleanLinks,
                               const QString &separator)
{
    QStringList parts;
    parts.reserve(items.size());
    for (const ClipItem &item : items) {
        switch (item.kind) {
        case ClipKind::image:
        case ClipKind::screenshot:
            break;
        case ClipKind::link:
            // Without cleaning, a link falls through to the text case and is appended exactly as
            // written.
            if (cleanLinks) {
                parts.append(LinkCleaner::cleanedString(item.text.value_or(QString())));
                break;
            }
            [[fallthrough]];
        case ClipKind::text:
            if (item.text)
                parts.append(*item.text);
            break;
        }
    }
    return parts.join(separator);
}
