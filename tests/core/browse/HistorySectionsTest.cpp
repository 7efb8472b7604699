/*
 * Checks how HistorySections::group splits a list of clips into titled sections, given a sort
 * order, the current time and a calendar zone. Each case builds items with clip(), groups them,
 * and flattens the result with layout() so that a whole grouping compares as one string. Dated
 * sorts put pinned clips first, then Today, Yesterday, This week and Earlier, by calendar day in
 * the zone passed. The two ranked sorts shown give a single section. A row's index is the clip's
 * position in the input list, not its position within its section.
 */
#include "core/browse/HistorySections.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using SortOrder = ClipStore::SortOrder;

// A fixed zone makes the day boundaries independent of the machine running the test.
const QTimeZone berlin("Europe/Berlin");
// 13 December 2026, 10:00 in Berlin.
const QDateTime now(QDate(2026, 12, 13), QTime(10, 0), berlin);
// Local midnight that opens Today; the cases probe one second or one millisecond on either side of
// it and of the same midnight seven days back.
const QDateTime startOfToday(QDate(2026, 12, 13), QTime(0, 0), berlin);

// Builds a minimal clip whose contentHash is its id, so every item differs. Both times are stored
// in UTC. createdAt falls back to lastUsed, so only the firstCopied case has to pass a separate
// creation time.
ClipItem clip(qint64 id, const QDateTime &lastUsed, bool pinned = false,
              const QDateTime &created = {})
{
    ClipItem item;
    item.id = id;
    item.contentHash = QString::number(id);
    item.lastUsedAt = lastUsed.toUTC();
    item.createdAt = (created.isValid() ? created : lastUsed).toUTC();
    item.isPinned = pinned;
    return item;
}

// "Title:id,id|Title:id" for compact comparison of the whole result.
QString layout(const QList<HistorySection> &sections)
{
    QStringList parts;
    for (const HistorySection &section : sections) {
        QStringList ids;
        for (const HistoryRow &row : section.rows) {
            // Every row must carry its own section's title; layout checks this for each row, so no
            // case has to.
            EXPECT_EQ(row.section, section.title);
            // Dereferences the id, so layout only works on items that have one; "2@1" reads as
            // clip 2 at input position 1.
            ids.append(QString::number(*row.item.id) + u'@' + QString::number(row.index));
        }
        parts.append(section.title + u':' + ids.join(u','));
    }
    return parts.join(u'|');
}

TEST(HistorySectionsTest, DatedSections)
{
    struct Case
    {
        const char *name;
        SortOrder sort;
        QList<ClipItem> items;
        const char *expected;
    };
    // Empty sections are dropped, and an empty input gives "" for both kinds of sort. A time after
    // now still counts as Today. Exactly seven days before today's midnight is still This week,
    // while one millisecond earlier is Earlier. A pinned clip stays in Pinned however old it is,
    // but not under mostCopied, which has no Pinned section.
    const Case cases[] = {
        { "Empty", SortOrder::lastCopied, {}, "" },
        { "PinnedMonthOldStaysPinned",
          SortOrder::lastCopied,
          { clip(1, now.addDays(-30), true), clip(2, now) },
          "Pinned:1@0|Today:2@1" },
        { "StartOfTodayIsToday",
          SortOrder::lastCopied,
          { clip(1, startOfToday), clip(2, startOfToday.addSecs(-1)) },
          "Today:1@0|Yesterday:2@1" },
        { "FutureIsToday", SortOrder::lastCopied, { clip(1, now.addDays(3)) }, "Today:1@0" },
        { "SevenDaysBeforeStartOfToday",
          SortOrder::lastCopied,
          { clip(1, startOfToday.addDays(-7)), clip(2, startOfToday.addDays(-7).addMSecs(-1)) },
          "This week:1@0|Earlier:2@1" },
        { "FirstNonEmptySectionLeads",
          SortOrder::lastCopied,
          { clip(1, now.addDays(-2)), clip(2, now.addDays(-40)) },
          "This week:1@0|Earlier:2@1" },
        { "IndicesArePositionsInTheInput",
          SortOrder::lastCopied,
          { clip(1, now.addDays(-40)), clip(2, now), clip(3, now.addDays(-40)) },
          "Today:2@1|Earlier:1@0,3@2" },
        { "FirstCopiedUsesCreation",
          SortOrder::firstCopied,
          { clip(1, now, false, now.addDays(-40)), clip(2, now.addDays(-40), false, now) },
          "Today:2@1|Earlier:1@0" },
        { "MostCopiedOneSection",
          SortOrder::mostCopied,
          { clip(1, now.addDays(-40), true), clip(2, now) },
          "Most copied first:1@0,2@1" },
        { "LargestOneSection", SortOrder::largest, { clip(5, now) }, "Largest first:5@0" },
        { "MostCopiedEmpty", SortOrder::mostCopied, {}, "" },
    };
    for (const Case &row : cases) {
        // Names the failing case in the gtest output, since all cases run in one test.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(layout(HistorySections::group(row.items, row.sort, now, berlin)),
                  QString::fromUtf8(row.expected));
    }
}

TEST(HistorySectionsTest, DaysFollowTheCalendarZoneAcrossDaylightSaving)
{
    // 30 March 2026 in Berlin, the day after the clocks went forward: "yesterday" began 23 hours
    // before today, not 24.
    const QDateTime monday(QDate(2026, 3, 30), QTime(9, 0), berlin);
    const QDateTime sundayStart(QDate(2026, 3, 29), QTime(0, 0), berlin);
    // Monday's midnight is 22:00 UTC on Sunday, so stepping back a fixed 24 hours would land on
    // Saturday at 23:00 local and count clip 2 as Yesterday; a calendar step puts it in This week.
    const QList<ClipItem> items { clip(1, sundayStart), clip(2, sundayStart.addSecs(-1)) };
    EXPECT_EQ(layout(HistorySections::group(items, SortOrder::lastCopied, monday, berlin)),
              u"Yesterday:1@0|This week:2@1"_qs);
    // Late evening in UTC is already tomorrow in Tokyo.
    const QDateTime utcEvening(QDate(2026, 12, 13), QTime(20, 0), QTimeZone::utc());
    const QList<ClipItem> morning { clip(
        1, QDateTime(QDate(2026, 12, 13), QTime(8, 0), QTimeZone::utc())) };
    // 20:00 UTC on 13 December is 05:00 on the 14th in Tokyo, while 08:00 UTC is 17:00 on the 13th
    // there, so the clip is Yesterday even though both times share a UTC date.
    EXPECT_EQ(layout(HistorySections::group(morning, SortOrder::lastCopied, utcEvening,
                                            QTimeZone("Asia/Tokyo"))),
              u"Yesterday:1@0"_qs);
}

// A row id is the section title, "#", then the clip id, or "new" when the clip has none. A section
// id is its title alone.
TEST(HistorySectionsTest, RowIdentities)
{
    ClipItem unsaved = clip(1, now);
    // Clears the id so that the second row must take the "new" fallback.
    unsaved.id.reset();
    const QList<HistorySection> dated =
        HistorySections::group({ clip(42, now), unsaved }, SortOrder::lastCopied, now, berlin);
    // Both clips fall in Today, so a single section must hold them both.
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(dated[0].rows[0].id(), u"Today#42"_qs);
    EXPECT_EQ(dated[0].rows[1].id(), u"Today#new"_qs);
    EXPECT_EQ(dated[0].id(), u"Today"_qs);

    const QList<HistorySection> ranked =
        HistorySections::group({ clip(42, now) }, SortOrder::mostCopied, now, berlin);
    EXPECT_EQ(ranked[0].rows[0].id(), u"Most copied first#42"_qs);
}

} // namespace
