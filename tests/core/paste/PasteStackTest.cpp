/*
 * Checks the paste stack, which keeps clip identifiers in the order they were toggled on, and its
 * static joinedText, which turns a list of clips into one string. The helpers build ClipItem
 * values and flatten results to plain strings, so a whole list compares in one assertion. Table
 * rows run under SCOPED_TRACE, so a failure names its row.
 */
#include "core/paste/PasteStack.h"

#include "core/paste/PasteSeparator.h"
#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Sets only id, kind and text; every other member keeps what ClipItem's default construction
// gives.
ClipItem clip(ClipKind kind, const std::optional<QString> &text, std::optional<qint64> id = {})
{
    ClipItem item;
    item.id = id;
    item.kind = kind;
    item.text = text;
    return item;
}

// An omitted id leaves the clip without an identifier, which orderedItems never matches.
ClipItem text(const QString &value, std::optional<qint64> id = {})
{
    return clip(ClipKind::text, value, id);
}

QList<QString> texts(const QList<ClipItem> &items)
{
    QList<QString> out;
    for (const ClipItem &item : items)
        out.append(item.text.value_or(u"<none>"_qs));
    return out;
}

// Toggling adds an absent id at the end and removes a present one. Tracing {1, 2, 1, 1}: 1 and 2
// are added, 1 is removed, then 1 is added again after 2, giving {2, 1}.
TEST(PasteStackTest, ToggleKeepsAdditionOrderWithoutDuplicates)
{
    struct Case
    {
        const char *name;
        QList<qint64> toggles;
        QList<qint64> expected;
    };
    const Case cases[] = {
        { "AdditionOrder", { 3, 1, 2 }, { 3, 1, 2 } },
        { "SameTwiceIsUndone", { 7, 7 }, {} },
        { "RemovedFromTheMiddle", { 1, 2, 3, 2 }, { 1, 3 } },
        { "FirstAgainLeavesTheRest", { 1, 2, 3, 1 }, { 2, 3 } },
        { "ReaddedGoesToTheEnd", { 1, 2, 1, 1 }, { 2, 1 } },
        { "NegativeAndZeroAreIdentifiersToo", { 0, -5, 0 }, { -5 } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        PasteStack stack;
        for (const qint64 id : row.toggles)
            stack.toggle(id);
        EXPECT_EQ(stack.ids, row.expected);
        EXPECT_EQ(stack.count(), row.expected.size());
        EXPECT_EQ(stack.isEmpty(), row.expected.isEmpty());
        // Membership is checked for every toggled id, removed ones included, so contains agrees
        // with ids.
        for (const qint64 id : row.toggles)
            EXPECT_EQ(stack.contains(id), row.expected.contains(id)) << id;
    }
}

// After removeAll the stack compares equal to a fresh one, and toggling an id that was present
// before adds it rather than removing it.
TEST(PasteStackTest, RemoveAllEmptiesTheStack)
{
    PasteStack stack;
    stack.toggle(1);
    stack.toggle(2);
    stack.removeAll();
    EXPECT_EQ(stack, PasteStack());
    stack.toggle(2);
    EXPECT_EQ(stack.ids, QList<qint64>({ 2 }));
}

// The stack order 30, 99, 10, 20 decides the result. 99 has no listed clip and is skipped, the
// clip without an identifier never matches, and of the two clips with id 30 only the first is
// taken, giving thirty, ten, twenty.
TEST(PasteStackTest, OrderedItemsFollowTheStackNotTheList)
{
    PasteStack stack;
    for (const qint64 id : { 30, 99, 10, 20 })
        stack.toggle(id);
    const QList<ClipItem> listed = {
        text(u"ten"_qs, 10),
        text(u"unsaved"_qs), // no identifier: never matched
        text(u"twenty"_qs, 20),       text(u"thirty"_qs, 30),
        text(u"thirty again"_qs, 30), // same identifier: the first one counts
    };
    EXPECT_EQ(texts(stack.orderedItems(listed)),
              QList<QString>({ u"thirty"_qs, u"ten"_qs, u"twenty"_qs }));
    // An empty listing and an empty stack both give no items.
    EXPECT_TRUE(stack.orderedItems({}).isEmpty());
    EXPECT_TRUE(PasteStack().orderedItems(listed).isEmpty());
}

// The image clip has no text and adds neither text nor a separator, so each separator appears only
// between the three texts, never at either end.
TEST(PasteStackTest, JoinedTextUsesEachSeparatorOnlyBetweenItems)
{
    const QList<ClipItem> items = { text(u"a"_qs), clip(ClipKind::image, std::nullopt),
                                    text(u"b"_qs), text(u"c"_qs) };
    const std::pair<PasteSeparator, const char *> expected[] = {
        { PasteSeparator::lineBreak, "a\nb\nc" }, { PasteSeparator::blankLine, "a\n\nb\n\nc" },
        { PasteSeparator::space, "a b c" },       { PasteSeparator::tab, "a\tb\tc" },
        { PasteSeparator::comma, "a, b, c" },
    };
    // Keeps the table in step with allPasteSeparators, so a new separator fails here until it has
    // a row.
    ASSERT_EQ(std::size(expected), allPasteSeparators.size());
    for (const auto &[separator, joined] : expected) {
        SCOPED_TRACE(toString(separator).toStdString());
        EXPECT_EQ(PasteStack::joinedText(items, false, string(separator)),
                  QString::fromUtf8(joined));
    }
}

// The rows show what each clip adds. Text goes in as written. Images and screenshots add nothing
// even when they carry text. Links lose tracking parameters only when cleanLinks is set, and keep
// their host case and percent escapes. A missing text takes no place, except on a link while
// cleaning, which leaves an empty slot, as an empty text does: "a, , b".
TEST(PasteStackTest, JoinedTextContributions)
{
    // Cleaning strips its utm_source parameter, leaving the bare page address.
    const QString tracked = u"https://example.com/page?utm_source=news"_qs;
    struct Case
    {
        const char *name;
        QList<ClipItem> items;
        bool cleanLinks;
        QString expected;
    };
    const Case cases[] = {
        { "TextImageAndCleanedLink",
          { text(u"a"_qs), clip(ClipKind::image, u"ocr"_qs), clip(ClipKind::link, tracked) },
          true,
          u"a, https://example.com/page"_qs },
        { "LinkKeptWhenNotCleaning", { clip(ClipKind::link, tracked) }, false, tracked },
        { "CleaningKeepsTheRestAsWritten",
          { clip(ClipKind::link, u"https://EXAMPLE.com/a%7eb?x=%41&gclid=1"_qs) },
          true,
          u"https://EXAMPLE.com/a%7eb?x=%41"_qs },
        { "LinkWithoutHostUnchanged",
          { clip(ClipKind::link, u"mailto:me@example.com?utm_source=x"_qs) },
          true,
          u"mailto:me@example.com?utm_source=x"_qs },
        { "OnlyPicturesGiveNothing",
          { clip(ClipKind::image, u"ocr"_qs), clip(ClipKind::screenshot, u"ocr"_qs) },
          true,
          QString() },
        { "TextWithoutTextTakesNoPlace",
          { text(u"a"_qs), clip(ClipKind::text, std::nullopt), text(u"b"_qs) },
          true,
          u"a, b"_qs },
        { "LinkWithoutTextTakesNoPlaceWhenNotCleaning",
          { text(u"a"_qs), clip(ClipKind::link, std::nullopt), text(u"b"_qs) },
          false,
          u"a, b"_qs },
        { "LinkWithoutTextKeepsItsPlaceWhenCleaning",
          { text(u"a"_qs), clip(ClipKind::link, std::nullopt), text(u"b"_qs) },
          true,
          u"a, , b"_qs },
        { "EmptyTextKeepsItsPlace",
          { text(u"a"_qs), text(QString()), text(u"b"_qs) },
          false,
          u"a, , b"_qs },
        { "NothingGivesNothing", {}, true, QString() },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PasteStack::joinedText(row.items, row.cleanLinks, string(PasteSeparator::comma)),
                  row.expected);
    }
}

} // namespace
