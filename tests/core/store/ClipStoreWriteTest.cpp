/*
 * Exercises the write side of ClipStore: upserts that merge repeated copies by content hash,
 * field-for-field round trips, pruning that spares protected clips, trimmed and unique keywords
 * and names, single-column edits, deletions and rollback of failed writes. Each test builds clips
 * through the storetest helpers or the fixture's copyFrom and writes them through the public API.
 * Some tests also run raw SQL inside write or read callbacks, either to plant rows the API would
 * not create or to inspect columns directly. The last test uses an on-disk store and caps its page
 * count to provoke SQLITE_FULL.
 */
#include "core/store/ClipStore.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using namespace storetest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class ClipStoreWriteTest : public ::testing::Test
{
protected:
    // Builds a clip the way a copy from an app, and optionally a page, would arrive. The bundle id
    // is "id." plus the app name and the title is always "Page title", so tests can see whether a
    // later copy replaced or cleared them. The hash comes from the text, so equal texts collide.
    ClipItem copyFrom(const QString &text, const QDateTime &at, const std::optional<QString> &url,
                      const std::optional<QString> &appName)
    {
        ClassifiedContent content;
        content.text = text;
        std::optional<SourceApp> app;
        if (appName)
            app = SourceApp { u"id." + *appName, appName, 1 };
        std::optional<SourceInfo> source;
        if (url)
            source = SourceInfo { QUrl(*url), u"Page title"_qs };
        return ClipItem::make(content, hashOf(text), app, source, at);
    }

    // Every test starts from a fresh in-memory database, so ids and counts begin empty.
    std::shared_ptr<ClipStore> store = ClipStore::inMemory();
};

// A row of a kind a newer version wrote is neither listed nor read, and copying its content
// again refreshes it without turning it into text.
TEST_F(ClipStoreWriteTest, unknownKindIsNeitherReadNorRewritten)
{
    const ClipItem copy = textClip(u"shared content"_qs, minutesAfterBase(1));
    // The row goes in through raw SQL because it has a kind the API does not write. It reuses
    // copy's content hash so the later upsert of copy lands on it.
    const qint64 id = store->write([&](Connection &db) {
        db.prepare(u"INSERT INTO clip (kind, contentHash, text, createdAt, lastUsedAt) "
                   u"VALUES ('video', ?, 'shared content', ?, ?)")
            .bindAll(copy.contentHash, baseTime, baseTime)
            .execute();
        return db.lastInsertRowId();
    });
    store->upsert(textClip(u"other"_qs, minutesAfterBase(2)));

    ClipStore::Query everything;
    // Only "other" is listed; the video row is skipped even by an unfiltered query, and a text
    // search for its content finds nothing.
    EXPECT_EQ(store->fetch(everything).size(), 1);
    everything.text = u"shared"_qs;
    EXPECT_TRUE(store->fetch(everything).isEmpty());
    EXPECT_FALSE(store->item(id).has_value());

    // The upsert matches the unknown-kind row by hash and bumps its copyCount to 2 while kind
    // stays 'video', instead of inserting a text row.
    store->upsert(copy);
    const auto [kind, count] = store->read([&](Connection &db) {
        Statement row = db.prepare(u"SELECT kind, copyCount FROM clip WHERE id = ?");
        row.bind(1, id);
        row.step();
        return std::pair(row.text(0), row.int64(1));
    });
    EXPECT_EQ(kind, u"video"_qs);
    EXPECT_EQ(count, 2);
}

TEST_F(ClipStoreWriteTest, repeatedCopyRefreshesTheExistingRow)
{
    const ClipItem first =
        store->upsert(copyFrom(u"hello"_qs, baseTime, u"https://example.com/a"_qs, u"Firefox"_qs));
    ASSERT_TRUE(first.id.has_value());
    // Pin, name, keyword and OCR text are user edits that a repeated copy must not overwrite.
    store->setPinned(*first.id, true);
    store->setName(*first.id, u"Greeting"_qs);
    store->setKeyword(*first.id, u";hi"_qs);
    store->setOCRText(*first.id, u"kept"_qs);

    const QDateTime later = minutesAfterBase(5);
    // The second copy has no URL and a different app. The merge replaces the source fields as a
    // whole, clearing URL and title, while createdAt and the user edits survive.
    const ClipItem second = store->upsert(copyFrom(u"hello"_qs, later, std::nullopt, u"Kate"_qs));

    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(store->count(), 1);
    const ClipItem stored = *store->item(*first.id);
    // upsert returns the row exactly as stored.
    EXPECT_EQ(stored, second);
    EXPECT_EQ(stored.copyCount, 2);
    EXPECT_EQ(stored.createdAt, baseTime);
    EXPECT_EQ(stored.lastUsedAt, later);
    EXPECT_EQ(stored.sourceAppName, u"Kate"_qs);
    EXPECT_EQ(stored.sourceAppBundleID, u"id.Kate"_qs);
    EXPECT_FALSE(stored.sourceURL.has_value());
    EXPECT_FALSE(stored.sourceTitle.has_value());
    EXPECT_TRUE(stored.isPinned);
    EXPECT_EQ(stored.name, u"Greeting"_qs);
    EXPECT_EQ(stored.keyword, u";hi"_qs);
    EXPECT_EQ(stored.ocrText, u"kept"_qs);
}

TEST_F(ClipStoreWriteTest, insertedClipReadsBackFieldForField)
{
    // The text includes an accented letter and a character outside the Basic Multilingual Plane,
    // to check that non-ASCII text round-trips intact.
    ClipItem item = copyFrom(QString::fromUtf8("caf\u00E9 \U0001F600"), baseTime,
                             u"file:///tmp/a.txt"_qs, u"Files"_qs);
    // The explicit length 14 keeps the embedded NUL and "tail" (9 + 1 + 4 bytes), so RTF must be
    // stored as raw bytes, not as a C string.
    item.rtf = QByteArray("{\\rtf1 x}\0tail", 14);
    item.html = u"<p>x</p>"_qs;
    const ClipItem stored = store->upsert(item);
    item.id = stored.id;
    EXPECT_EQ(stored, item);
    EXPECT_EQ(*store->item(*stored.id), item);
    // An id one past the only row yields no item.
    EXPECT_FALSE(store->item(*stored.id + 1).has_value());
}

TEST_F(ClipStoreWriteTest, pruneKeepsTheNewestUnprotectedClips)
{
    QMap<QString, qint64> ids;
    int minute = 0;
    // Five picture clips A to E at minutes 1 to 5, so A is the oldest.
    for (const QString &name : { u"A"_qs, u"B"_qs, u"C"_qs, u"D"_qs, u"E"_qs }) {
        ClipItem item = pictureClip(name, std::nullopt, minutesAfterBase(++minute));
        ids[name] = *store->upsert(item).id;
    }
    store->setPinned(ids[u"B"_qs], true);

    // Limits of zero or below remove nothing rather than everything.
    EXPECT_THAT(store->prune(0), IsEmpty());
    EXPECT_THAT(store->prune(-5), IsEmpty());
    EXPECT_EQ(store->count(), 5);

    // With B pinned and a limit of 3, only A falls outside the limit. prune returns the image file
    // names of the clips it removed so that the caller can delete them.
    const QStringList removed = store->prune(3);
    EXPECT_THAT(removed, ElementsAre(hashOf(u"png:A"_qs) + u".png"));
    EXPECT_FALSE(store->item(ids[u"A"_qs]).has_value());
    EXPECT_EQ(store->count(), 4);

    // Protected clips beyond the limit stay: a keyword and a group protect like a pin.
    store->setKeyword(ids[u"C"_qs], u"kw"_qs);
    const ClipCollection group = store->createCollection(u"Keep"_qs, baseTime);
    store->addToCollection(ids[u"D"_qs], *group.id, baseTime);
    // With a limit of 1, E is kept and B, C and D are all protected, so nothing goes.
    EXPECT_THAT(store->prune(1), IsEmpty());
    EXPECT_EQ(store->count(), 4);

    // Once the group is gone its clip is trimmed like any other.
    store->deleteCollection(*group.id);
    EXPECT_THAT(store->prune(1), ElementsAre(hashOf(u"png:D"_qs) + u".png"));
}

TEST_F(ClipStoreWriteTest, pruneRemovesThousandsAtOnce)
{
    // Inserts 3000 text rows inside one write, with hashes "0" to "2999" one minute apart, so
    // "2999" is the newest.
    store->write([](Connection &db) {
        Statement insert =
            db.prepare(u"INSERT INTO clip (kind, contentHash, text, createdAt, lastUsedAt) "
                       u"VALUES ('text', ?, 'x', ?, ?)");
        for (int i = 0; i < 3000; ++i) {
            const QDateTime at = minutesAfterBase(i);
            insert.bindAll(QString::number(i), at, at);
            insert.execute();
            // Resetting lets the same prepared statement be rebound for the next row.
            insert.reset();
        }
    });
    // Removes 2990 rows in one call.
    EXPECT_THAT(store->prune(10), IsEmpty()); // text clips have no images
    EXPECT_EQ(store->count(), 10);
    const QList<ClipItem> left = store->fetch(ClipStore::Query {});
    ASSERT_EQ(left.size(), 10);
    // fetch lists newest first, so the survivors run from 2999 down to 2990.
    EXPECT_EQ(left.first().contentHash, u"2999"_qs);
    EXPECT_EQ(left.last().contentHash, u"2990"_qs);
}

TEST_F(ClipStoreWriteTest, keywordsAndNamesAreTrimmedAndUnique)
{
    const qint64 a = *store->upsert(textClip(u"a"_qs)).id;
    const qint64 b = *store->upsert(textClip(u"b"_qs)).id;

    struct Case
    {
        const char *name;
        std::optional<QString> input;
        std::optional<QString> stored;
    };
    // Each case is applied to both the keyword and the name of a. Both ends are trimmed of ASCII
    // and Unicode white space, inner spaces are kept, and a blank or absent input clears the
    // field.
    const Case cases[] = {
        { "trimsSpacesAndLineFeed", u"  ;sig\n"_qs, u";sig"_qs },
        { "trimsUnicodeSpace", QString::fromUtf8("\u2003;x\u00A0"), u";x"_qs },
        { "onlyWhiteSpaceRemoves", u" \t\r\n"_qs, std::nullopt },
        { "absentRemoves", std::nullopt, std::nullopt },
        { "innerSpaceKept", u" two words "_qs, u"two words"_qs },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setKeyword(a, c.input);
        store->setName(a, c.input);
        EXPECT_EQ(store->item(a)->keyword, c.stored);
        EXPECT_EQ(store->item(a)->name, c.stored);
    }

    store->setKeyword(a, u";sig"_qs);
    store->setKeyword(b, u";other"_qs);
    // After trimming, b's keyword would equal a's, so the uniqueness constraint fails the write.
    // Both keywords stay as they were.
    try {
        store->setKeyword(b, u" ;sig "_qs);
        ADD_FAILURE() << "a second clip got the same keyword";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.isConstraintViolation());
    }
    EXPECT_EQ(store->item(a)->keyword, u";sig"_qs);
    EXPECT_EQ(store->item(b)->keyword, u";other"_qs);
    // Setting a clip's own keyword again is not a conflict.
    store->setKeyword(a, u";sig"_qs); // its own keyword again
    store->setKeyword(b, u";SIG"_qs); // case-sensitive
    EXPECT_EQ(store->itemWithKeyword(u";SIG"_qs)->id, b);
    EXPECT_EQ(store->itemWithKeyword(u";sig"_qs)->id, a);
    // Lookups are not trimmed, so " ;sig" matches nothing.
    EXPECT_FALSE(store->itemWithKeyword(u" ;sig"_qs).has_value());
    EXPECT_THAT(store->snippetKeywords(), UnorderedElementsAre(u";sig"_qs, u";SIG"_qs));
}

TEST_F(ClipStoreWriteTest, smallEditsChangeOnlyTheirColumn)
{
    const ClipItem original = store->upsert(textClip(u"edit me"_qs));
    const qint64 id = *original.id;

    // touch changes only lastUsedAt; every other field must match the original.
    store->touch(id, minutesAfterBase(9));
    ClipItem expected = original;
    expected.lastUsedAt = minutesAfterBase(9);
    EXPECT_EQ(*store->item(id), expected);

    // Unlike names and keywords, OCR text is stored untrimmed.
    store->setOCRText(id, u"  raw text \n"_qs);
    expected.ocrText = u"  raw text \n"_qs;
    EXPECT_EQ(*store->item(id), expected);

    // Pinning and then unpinning returns the row to its earlier state.
    store->setPinned(id, true);
    store->setPinned(id, false);
    EXPECT_EQ(*store->item(id), expected);

    // Edits of a missing id change nothing and do not fail.
    store->touch(id + 100, baseTime);
    store->setPinned(id + 100, true);
    store->setName(id + 100, u"x"_qs);
    EXPECT_EQ(store->count(), 1);
}

TEST_F(ClipStoreWriteTest, deleteReturnsImagePathAndTakesMemberships)
{
    const ClipItem picture = store->upsert(pictureClip(u"p"_qs, std::nullopt));
    const ClipItem text = store->upsert(textClip(u"t"_qs));
    const ClipCollection one = store->createCollection(u"One"_qs, baseTime);
    const ClipCollection two = store->createCollection(u"Two"_qs, baseTime);
    store->addToCollection(*picture.id, *one.id, baseTime);
    store->addToCollection(*picture.id, *two.id, baseTime);

    // Deleting a picture returns its image path and drops its memberships in both groups, leaving
    // no counts. A text clip or a missing id returns nullopt.
    EXPECT_EQ(store->deleteClip(*picture.id), picture.imagePath);
    EXPECT_THAT(store->collectionCounts(), IsEmpty());
    EXPECT_EQ(store->deleteClip(*text.id), std::nullopt);
    EXPECT_EQ(store->deleteClip(12345), std::nullopt);
    EXPECT_EQ(store->count(), 0);
}

TEST_F(ClipStoreWriteTest, deleteAllEmptiesGroupsButKeepsThem)
{
    const ClipItem pinned = store->upsert(pictureClip(u"p"_qs, std::nullopt));
    store->setPinned(*pinned.id, true);
    const ClipItem keyed = store->upsert(textClip(u"k"_qs));
    store->setKeyword(*keyed.id, u"k"_qs);
    const ClipItem other = store->upsert(pictureClip(u"q"_qs, std::nullopt));
    const ClipCollection group = store->createCollection(u"Group"_qs, baseTime);
    store->addToCollection(*keyed.id, *group.id, baseTime);

    // deleteAll removes pinned and keyworded clips too. It returns the image paths of both
    // pictures and leaves the group in place with no members.
    EXPECT_THAT(store->deleteAll(), UnorderedElementsAre(*pinned.imagePath, *other.imagePath));
    EXPECT_EQ(store->count(), 0);
    EXPECT_THAT(store->collections(), ElementsAre(group));
    EXPECT_THAT(store->collectionCounts(), IsEmpty());

    // A removed clip copied again comes back as a new row.
    const ClipItem again = store->upsert(textClip(u"k"_qs));
    // The recreated clip gets an id above every earlier one and starts again at copyCount 1.
    EXPECT_GT(*again.id, *other.id);
    EXPECT_EQ(again.copyCount, 1);
}

TEST_F(ClipStoreWriteTest, failedWriteLeavesNothingBehind)
{
    const qint64 id = *store->upsert(textClip(u"x"_qs)).id;
    // The update and the insert into a missing table share one transaction. The failure throws
    // DatabaseError and rolls back the name change as well.
    EXPECT_THROW(store->write([&](Connection &db) {
        db.prepare(u"UPDATE clip SET name = 'half' WHERE id = ?").bind(1, id).execute();
        db.executeScript(u"INSERT INTO nowhere VALUES (1)"_qs);
    }),
                 DatabaseError);
    EXPECT_FALSE(store->item(id)->name.has_value());
    // The connection is usable afterwards.
    store->setName(id, u"whole"_qs);
    EXPECT_EQ(store->item(id)->name, u"whole"_qs);
}

TEST(ClipStoreFaultTest, fullDiskFailsTheWholeWriteAndLeavesTheStoreUsable)
{
    QTemporaryDir dir;
    auto store = ClipStore::onDisk(dir.filePath(u"clips.sqlite"_qs));
    const ClipItem kept = store->upsert(textClip(u"kept"_qs));
    // The database may not grow beyond its current pages: every larger write meets SQLITE_FULL.
    store->write([](Connection &db) {
        // Reading the current page count lets the cap equal the present size exactly.
        const qint64 pages = db.prepare(u"PRAGMA page_count").scalarInt64();
        db.executeScript(u"PRAGMA max_page_count = " + QString::number(pages));
    });
    try {
        // 200000 characters need more pages than the cap allows.
        store->upsert(textClip(QString(200000, u'x')));
        ADD_FAILURE() << "the write succeeded on a full disk";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.code(), SQLITE_FULL) << e.message().toStdString();
    }
    EXPECT_EQ(store->count(), 1);
    EXPECT_EQ(*store->item(*kept.id), kept);

    // Raising the cap again shows that the store recovers and accepts the same large write.
    store->write([](Connection &db) { db.executeScript(u"PRAGMA max_page_count = 1000000"_qs); });
    store->upsert(textClip(QString(200000, u'x')));
    EXPECT_EQ(store->count(), 2);
}

} // namespace
