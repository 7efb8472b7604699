#pragma once

#include "core/store/ClipItem.h"
#include "core/store/ClipStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

// The panel's list cut into titled sections. Plain values and pure functions; any thread;
// nothing throws.

// One list row: the clip, its position in the flat list handed to HistorySections::group
// (the panel's keyboard selection and numbering use it) and the title of its section.
struct HistoryRow
{
    int index = 0;
    ClipItem item;
    QString section;

    // Section title, "#", then the clip's row identifier, or "new" for a clip not stored yet
    // ("Today#42"). The same clip has a different identity in each section.
    QString id() const;

    friend bool operator==(const HistoryRow &, const HistoryRow &) = default;
};

// A titled group of rows, identified by its title.
struct HistorySection
{
    QString title;
    QList<HistoryRow> rows;

    QString id() const { return title; }

    friend bool operator==(const HistorySection &, const HistorySection &) = default;
};

namespace HistorySections {

// Section titles, in the order dated sections are emitted, and the single-section titles.
inline constexpr QLatin1StringView pinnedTitle { "Pinned" };
inline constexpr QLatin1StringView todayTitle { "Today" };
inline constexpr QLatin1StringView yesterdayTitle { "Yesterday" };
inline constexpr QLatin1StringView thisWeekTitle { "This week" };
inline constexpr QLatin1StringView earlierTitle { "Earlier" };
inline constexpr QLatin1StringView mostCopiedTitle { "Most copied first" };
inline constexpr QLatin1StringView largestTitle { "Largest first" };

// Cuts `items`, already in display order, into sections. Under the date sorts a clip goes to
// "Pinned" when pinned, else by its date (last use for lastCopied, creation for firstCopied)
// against the start of today, of yesterday and of the day seven days before today in `zone`:
// "Today" (also for dates in the future), "Yesterday", "This week" or "Earlier". Sections come in
// that fixed order and only when non-empty. Under mostCopied and largest all items form one
// section. Rows keep the order of `items`.
QList<HistorySection> group(const QList<ClipItem> &items, ClipStore::SortOrder sort,
                            const QDateTime &now, const QTimeZone &zone);

// The same in the system time zone.
QList<HistorySection> group(const QList<ClipItem> &items, ClipStore::SortOrder sort,
                            const QDateTime &now);

} // namespace HistorySections
