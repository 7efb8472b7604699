#include "core/browse/SelectionTracker.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *name;
    std::optional<qint64> keep;
    int previousIndex;
    QList<std::optional<qint64>> ids;
    int expected;
};

TEST(SelectionTrackerTest, PicksRow)
{
    const Case cases[] = {
        { "KeptClipMovedToTop", 42, 4, { 42, 1, 2, 3, 5 }, 0 },
        { "KeptClipFoundAfterUnstoredRow", 42, 0, { std::nullopt, 42 }, 1 },
        { "FirstOfDuplicatesWins", 7, 3, { 1, 7, 7 }, 1 },
        { "KeptClipDeletedClampsHigh", 42, 7, { 1, 2, 3, 4, 5 }, 4 },
        { "NoClipKeptUsesPrevious", std::nullopt, 2, { 1, 2, 3, 4 }, 2 },
        { "NegativePreviousIsZero", std::nullopt, -5, { 1, 2 }, 0 },
        { "EmptyList", 42, 3, {}, 0 },
        { "UnstoredEntriesNeverMatch", std::nullopt, 1, { std::nullopt, std::nullopt }, 1 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SelectionTracker::index(row.keep, row.previousIndex, row.ids), row.expected);
    }
}

} // namespace
