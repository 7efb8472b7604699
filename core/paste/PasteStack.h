#pragma once

#include "core/store/ClipItem.h"

#include <QList>
#include <QString>

// Clips the user gathered for pasting together or one by one, by row identifier, in the order
// they were added and without duplicates. A plain value compared field by field; copy it freely
// and use each copy on one thread at a time. Nothing here throws.
struct PasteStack
{
    QList<qint64> ids;

    friend bool operator==(const PasteStack &, const PasteStack &) = default;

    bool isEmpty() const { return ids.isEmpty(); }
    qsizetype count() const { return ids.size(); }
    bool contains(qint64 id) const { return ids.contains(id); }

    // Removes `id` when it is stacked, otherwise adds it at the end.
    void toggle(qint64 id);
    void removeAll() { ids.clear(); }

    // The stacked clips in stack order, looked up by identifier in `items`. Identifiers not found
    // there are skipped; clips without an identifier are ignored; when two clips share an
    // identifier the first one counts.
    QList<ClipItem> orderedItems(const QList<ClipItem> &items) const;

    // The text of a joined paste: each text and link clip's text, with `separator` between
    // them. Pictures contribute nothing and take no place. With `cleanLinks`, link clips whose
    // text is an address with a scheme and a host lose their tracking parameters (the rest of
    // the address stays as written). A link without text still takes its (empty) place.
    static QString joinedText(const QList<ClipItem> &items, bool cleanLinks,
                              const QString &separator);
};
