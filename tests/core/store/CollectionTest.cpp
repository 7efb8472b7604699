/*
 * Checks ClipStore's collections: names trimmed and matched ignoring ASCII case on creation, empty
 * names refused with CollectionError, listing by sortOrder then name, memberships and counts, and
 * concurrent creation of one name. Most tests use an in-memory store. The threaded test uses a
 * file in a temporary directory.
 */
#include "core/store/ClipStore.h"
#include "tests/core/store/StoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace storetest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Renders each collection as "name:sortOrder" so assertions can check name and position together.
QStringList names(const QList<ClipCollection> &collections)
{
    QStringList out;
    for (const ClipCollection &collection : collections)
        out.append(collection.name + u':' + QString::number(collection.sortOrder));
    return out;
}

class CollectionTest : public ::testing::Test
{
protected:
    std::shared_ptr<ClipStore> store = ClipStore::inMemory();
};

TEST_F(CollectionTest, createFindsExistingNameIgnoringAsciiCase)
{
    const ClipCollection design = store->createCollection(u"  Design\n"_qs, baseTime);
    EXPECT_EQ(design.name, u"Design"_qs);
    // The first group gets sortOrder 1.
    EXPECT_EQ(design.sortOrder, 1);
    EXPECT_EQ(design.createdAt, baseTime);
    // "design" matches the existing "Design" and returns it unchanged, keeping createdAt at
    // baseTime rather than minute 1.
    EXPECT_EQ(store->createCollection(u"design"_qs, minutesAfterBase(1)), design);
    EXPECT_THAT(store->collections(), ElementsAre(design));

    // SQLite's LOWER folds ASCII only: these are different names.
    const ClipCollection upper =
        store->createCollection(QString::fromUtf8("\u00C9T\u00C9"), baseTime);
    const ClipCollection lower =
        store->createCollection(QString::fromUtf8("\u00E9t\u00E9"), baseTime);
    EXPECT_NE(upper.id, lower.id);
}

TEST_F(CollectionTest, emptyNamesAreRefusedBeforeWriting)
{
    // A null string, ASCII white space, and an em space followed by a line separator all count as
    // empty once trimmed.
    for (const QString &name : { QString(), u" \n\t "_qs, QString::fromUtf8("\u2003\u2028") }) {
        try {
            store->createCollection(name, baseTime);
            ADD_FAILURE() << "created a group without a name";
        } catch (const ClipStore::CollectionError &e) {
            EXPECT_EQ(e.reason(), ClipStore::CollectionError::Reason::emptyName);
        }
    }
    EXPECT_THAT(store->collections(), IsEmpty());

    const ClipCollection travel = store->createCollection(u"  Travel"_qs, baseTime);
    // Renaming to blanks throws and leaves the name as it was.
    EXPECT_THROW(store->renameCollection(*travel.id, u"   "_qs), ClipStore::CollectionError);
    EXPECT_EQ(store->collections().value(0).name, u"Travel"_qs);
}

TEST_F(CollectionTest, orderFollowsCreationThenName)
{
    const qint64 first = *store->createCollection(u"b-first"_qs, baseTime).id;
    const qint64 second = *store->createCollection(u"a-second"_qs, baseTime).id;
    store->createCollection(u"c-third"_qs, baseTime);
    store->deleteCollection(second);
    // Deleting the second group frees no position: after 1, 2 and 3 the next group gets 4.
    EXPECT_EQ(store->createCollection(u"d-fourth"_qs, baseTime).sortOrder, 4);

    // Renaming keeps the place, and may produce a second group of the same name.
    store->renameCollection(first, u" c-third "_qs);
    // first keeps position 1, and the rename is allowed even though "c-third" already exists.
    EXPECT_THAT(names(store->collections()), ElementsAre("c-third:1", "c-third:3", "d-fourth:4"));

    // Equal positions are listed by name, byte by byte.
    store->write(
        [](Connection &db) { db.executeScript(u"UPDATE collection SET sortOrder = 7"_qs); });
    // With all positions equal to 7, ties are broken by name.
    EXPECT_THAT(names(store->collections()), ElementsAre("c-third:7", "c-third:7", "d-fourth:7"));
}

TEST_F(CollectionTest, membershipsAndCounts)
{
    const qint64 a = *store->upsert(textClip(u"a"_qs)).id;
    const qint64 b = *store->upsert(textClip(u"b"_qs)).id;
    const qint64 one = *store->createCollection(u"One"_qs, baseTime).id;
    const qint64 two = *store->createCollection(u"Two"_qs, baseTime).id;
    const qint64 empty = *store->createCollection(u"Empty"_qs, baseTime).id;

    store->addToCollection(a, one, minutesAfterBase(1));
    store->addToCollection(b, one, minutesAfterBase(2));
    store->addToCollection(a, two, minutesAfterBase(3));
    // Re-adding an existing member keeps its addedAt at minute 1, as checked below.
    store->addToCollection(a, one, minutesAfterBase(9)); // already there: keeps its first place

    ClipStore::Query inOne;
    inOne.collection = one;
    // b comes first in the group; a's re-add at minute 9 did not move a ahead.
    EXPECT_EQ(store->fetch(inOne).value(0).id, b);
    store->write([&](Connection &db) {
        Statement added =
            db.prepare(u"SELECT addedAt FROM collectionItem WHERE collectionId = ? AND clipId = ?");
        added.bindAll(one, a);
        ASSERT_TRUE(added.step());
        EXPECT_EQ(added.instant(0), minutesAfterBase(1));
    });

    EXPECT_THAT(store->collectionIDs(a), UnorderedElementsAre(one, two));
    EXPECT_THAT(store->collectionIDs(b), UnorderedElementsAre(one));
    EXPECT_THAT(store->collectedClipIDs(), UnorderedElementsAre(a, b));
    const QHash<qint64, int> counts = store->collectionCounts();
    EXPECT_EQ(counts.value(one), 2);
    EXPECT_EQ(counts.value(two), 1);
    // Groups without members are absent from the counts rather than mapped to 0.
    EXPECT_FALSE(counts.contains(empty));

    store->removeFromCollection(a, one);
    EXPECT_THAT(store->collectionIDs(a), UnorderedElementsAre(two));
    // Leaving a group does not delete the clip.
    EXPECT_TRUE(store->item(a).has_value());
    store->removeFromCollection(a, one); // not a member any more: nothing happens
}

TEST(CollectionOnDiskTest, concurrentCreationsOfOneNameMakeOneGroup)
{
    QTemporaryDir dir;
    auto store = ClipStore::onDisk(dir.filePath(u"clips.sqlite"_qs));
    std::vector<std::thread> threads;
    std::vector<qint64> ids(8);
    // Eight threads alternate between "Inbox" and "INBOX", which match ignoring ASCII case, so all
    // of them must receive the same id.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            ids[i] = *store->createCollection(i % 2 ? u"Inbox"_qs : u"INBOX"_qs, baseTime).id;
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(store->collections().size(), 1);
    for (qint64 id : ids)
        EXPECT_EQ(id, ids.front());
}

} // namespace
