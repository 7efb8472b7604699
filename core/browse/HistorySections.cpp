/*
 * Groups an already ordered clip list into titled sections for the panel. The copy-count and size
 * sorts put every item into one section. The date sorts place each item in one of five buckets, by
 * pin state and by comparing its date with day starts computed in the given zone. Rows keep their
 * position in the input list.
 */
#include "core/browse/HistorySections.h"

#include <array>

QString HistoryRow::id() const
{
    // An unsaved clip in the pinned section gives "Pinned#new".
    return section + u'#' + (item.id ? QString::number(*item.id) : u"new"_qs);
}

namespace HistorySections {

QList<HistorySection> group(const QList<ClipItem> &items, ClipStore::SortOrder sort,
                            const QDateTime &now, const QTimeZone &zone)
{
    if (sort == ClipStore::SortOrder::mostCopied || sort == ClipStore::SortOrder::largest) {
        // An empty list gives no section at all, not an empty titled one.
        if (items.isEmpty())
            return {};
        HistorySection section { sort == ClipStore::SortOrder::mostCopied ? QString(mostCopiedTitle)
                                                                          : QString(largestTitle),
                                 {} };
        section.rows.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            section.rows.append({ int(i), items[i], section.title });
        return { section };
    }

    // Converting to the zone first picks that zone's calendar day; 23:30 UTC can already be the
    // next day east of UTC.
    const QDate todayDate = now.toTimeZone(zone).date();
    // startOfDay() also copes with days that begin after midnight (a time-zone change).
    const QDateTime today = todayDate.startOfDay(zone);
    const QDateTime yesterday = todayDate.addDays(-1).startOfDay(zone);
    // This is a rolling window: on a Wednesday it reaches back to the start of the previous
    // Wednesday, not to a calendar week start.
    const QDateTime weekStart = todayDate.addDays(-7).startOfDay(zone);

    const std::array<QString, 5> titles { pinnedTitle, todayTitle, yesterdayTitle, thisWeekTitle,
                                          earlierTitle };
    std::array<QList<HistoryRow>, 5> buckets;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ClipItem &item = items[i];
        const QDateTime &date =
            sort == ClipStore::SortOrder::firstCopied ? item.createdAt : item.lastUsedAt;
        // Earlier is the default. The pin test comes first, so a pinned clip never lands in a
        // dated section whatever its date.
        size_t bucket = 4;
        if (item.isPinned)
            bucket = 0;
        else if (date >= today)
            bucket = 1;
        else if (date >= yesterday)
            bucket = 2;
        else if (date >= weekStart)
            bucket = 3;
        buckets[bucket].append({ int(i), item, titles[bucket] });
    }

    QList<HistorySection> sections;
    // Buckets are emitted in title order, and empty ones are dropped.
    for (size_t b = 0; b < buckets.size(); ++b)
        if (!buckets[b].isEmpty())
            sections.append({ titles[b], std::move(buckets[b]) });
    return sections;
}

QList<HistorySection> group(const QList<ClipItem> &items, ClipStore::SortOrder sort,
                            const QDateTime &now)
{
    return group(items, sort, now, QTimeZone::systemTimeZone());
}

} // namespace HistorySections
