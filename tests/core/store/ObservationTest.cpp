/*
 * Tests ClipStore's observations, which deliver the whole current result of a query or set again
 * after writes, on the thread that created them, and report a database error through failed.
 * Recorder keeps every delivery with the thread it arrived on, and waitFor waits, through
 * waitUntil, until a delivery newer than those already checked satisfies a predicate. Because
 * nothing is delivered before the event loop runs, each step of a test writes and then waits. The
 * suite runs twice, with an on-disk store (separate writer and reader pool) and with an in-memory
 * store (one connection).
 */
#include "core/store/ClipStore.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QThread>

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace storetest;
using ::testing::UnorderedElementsAre;

// Everything an observation delivered, in order.
template<class Observation, class Value> struct Recorder
{
    // The lambdas capture this, so a Recorder must stay where it was built. Using the observation
    // as the connection context drops both connections when the observation is destroyed.
    explicit Recorder(std::unique_ptr<Observation> observed)
        : observation(std::move(observed))
    {
        QObject::connect(observation.get(), &Observation::delivered, observation.get(),
                         [this](const Value &value) {
                             results.push_back(value);
                             threads.push_back(QThread::currentThread());
                         });
        QObject::connect(observation.get(), &StoreObservation::failed, observation.get(),
                         [this](const QString &message) { failures.append(message); });
    }

    // Waits for a delivery after the ones seen so far that satisfies `accept`.
    bool waitFor(const std::function<bool(const Value &)> &accept)
    {
        return waitUntil([&] {
            // seen indexes the next unchecked delivery; deliveries that do not match are skipped
            // for good, so each waitFor accepts only results that arrive after the last match.
            for (; seen < results.size(); ++seen) {
                if (accept(results[seen])) {
                    // The loop's own increment does not run on return, so seen is advanced here to
                    // move past the match.
                    ++seen;
                    return true;
                }
            }
            return false;
        });
    }

    std::unique_ptr<Observation> observation;
    std::vector<Value> results;
    std::vector<QThread *> threads;
    QStringList failures;
    size_t seen = 0;
};

using ClipRecorder = Recorder<ClipListObservation, QList<ClipItem>>;

// On disk (writer plus reader pool) and in memory (one connection for everything).
class ObservationTest : public ::testing::TestWithParam<bool>
{
protected:
    QTemporaryDir dir;
    // dir is declared before store, so its path exists when the on-disk database is opened.
    std::shared_ptr<ClipStore> store =
        GetParam() ? ClipStore::onDisk(dir.filePath(u"clips.sqlite"_qs)) : ClipStore::inMemory();
};

TEST_P(ObservationTest, queryFollowsPinsNewCopiesAndGroupChanges)
{
    const ClipItem first = store->upsert(textClip(u"first"_qs, minutesAfterBase(1)));
    const ClipItem second = store->upsert(textClip(u"second"_qs, minutesAfterBase(2)));
    const ClipCollection group = store->createCollection(u"G"_qs, baseTime);

    ClipRecorder all(store->observe(ClipStore::Query {}));
    ClipStore::Query inGroup;
    inGroup.collection = group.id;
    ClipRecorder grouped(store->observe(inGroup));
    EXPECT_TRUE(all.results.empty()) << "the first result must come asynchronously";

    // Results come newest first: second, recorded at minute 2, before first.
    ASSERT_TRUE(all.waitFor([&](const auto &items) {
        return items == QList<ClipItem> { second, first };
    }));
    ASSERT_TRUE(grouped.waitFor([](const auto &items) { return items.isEmpty(); }));
    EXPECT_EQ(all.threads.front(), QThread::currentThread());

    store->setPinned(*first.id, true);
    ASSERT_TRUE(all.waitFor([&](const auto &items) {
        // Pinned clips come first, so first moves ahead of the newer second.
        return items.size() == 2 && items[0].id == first.id && items[0].isPinned;
    }));

    const ClipItem third = store->upsert(textClip(u"third"_qs, minutesAfterBase(3)));
    // third is the newest clip but lands at index 1, behind the pinned first.
    ASSERT_TRUE(
        all.waitFor([&](const auto &items) { return items.size() == 3 && items[1] == third; }));

    store->addToCollection(*second.id, *group.id, baseTime);
    ASSERT_TRUE(grouped.waitFor(
        [&](const auto &items) { return items.size() == 1 && items[0].id == second.id; }));
    EXPECT_TRUE(all.failures.isEmpty());
}

TEST_P(ObservationTest, groupsSavedClipsAndKeywordsStayCurrent)
{
    Recorder<CollectionListObservation, QList<ClipCollection>> groups(store->observeCollections());
    Recorder<ClipIDSetObservation, QSet<qint64>> saved(store->observeCollectedClipIDs());
    Recorder<KeywordSetObservation, QSet<QString>> keywords(store->observeSnippetKeywords());
    ASSERT_TRUE(groups.waitFor([](const auto &list) { return list.isEmpty(); }));
    ASSERT_TRUE(saved.waitFor([](const auto &set) { return set.isEmpty(); }));
    ASSERT_TRUE(keywords.waitFor([](const auto &set) { return set.isEmpty(); }));

    const qint64 clip = *store->upsert(textClip(u"c"_qs)).id;
    const ClipCollection group = store->createCollection(u"Reading"_qs, baseTime);
    ASSERT_TRUE(groups.waitFor([&](const auto &list) { return list == QList { group }; }));
    store->renameCollection(*group.id, u"Later"_qs);
    ASSERT_TRUE(groups.waitFor(
        [&](const auto &list) { return list.size() == 1 && list[0].name == u"Later"_qs; }));

    store->addToCollection(clip, *group.id, baseTime);
    ASSERT_TRUE(saved.waitFor([&](const auto &set) { return set == QSet<qint64> { clip }; }));
    store->deleteClip(clip); // the membership goes by cascade
    ASSERT_TRUE(saved.waitFor([](const auto &set) { return set.isEmpty(); }));

    const qint64 snippet = *store->upsert(textClip(u"s"_qs)).id;
    store->setKeyword(snippet, u";addr"_qs);
    ASSERT_TRUE(keywords.waitFor([](const auto &set) { return set == QSet { u";addr"_qs }; }));
}

TEST_P(ObservationTest, destroyedObservationDeliversNothingMore)
{
    int late = 0;
    auto doomed = store->observe(ClipStore::Query {});
    // This connection has no context object, but it still ends when doomed is destroyed, because
    // doomed is the sender.
    QObject::connect(doomed.get(), &ClipListObservation::delivered, [&late] { ++late; });
    ClipRecorder sentinel(store->observe(ClipStore::Query {}));
    for (int i = 0; i < 20; ++i)
        store->upsert(textClip(QString::number(i)));
    // The 20 upserts run before any event is processed, so their deliveries are pending when the
    // observation is reset.
    doomed.reset(); // results may be queued or being computed right now
    store->upsert(textClip(u"last"_qs));
    // 20 numbered clips plus "last" make 21.
    ASSERT_TRUE(sentinel.waitFor([](const auto &items) { return items.size() == 21; }));
    const int seenBefore = late;
    store->upsert(textClip(u"after"_qs));
    ASSERT_TRUE(sentinel.waitFor([](const auto &items) { return items.size() == 22; }));
    EXPECT_EQ(late, seenBefore);
    EXPECT_EQ(late, 0) << "nothing was delivered before the event loop ran";
}

TEST_P(ObservationTest, databaseErrorEndsTheObservation)
{
    Recorder<ClipIDSetObservation, QSet<qint64>> saved(store->observeCollectedClipIDs());
    ASSERT_TRUE(saved.waitFor([](const auto &) { return true; }));
    // Replacing collectionItem with a table of a different shape makes this observation's query
    // fail on the next change.
    store->write([](Connection &db) {
        db.executeScript(u"DROP TABLE collectionItem; CREATE TABLE collectionItem (other);"
                         u"INSERT INTO collectionItem VALUES (1)"_qs);
    });
    ASSERT_TRUE(waitUntil([&] { return !saved.failures.isEmpty(); }));
    EXPECT_FALSE(saved.observation->isActive());
    store->write(
        [](Connection &db) { db.executeScript(u"INSERT INTO collectionItem VALUES (2)"_qs); });
    // A fresh observation delivering shows the store has gone on processing after the second
    // write, so any late failure or result for saved would already be visible.
    ClipRecorder sentinel(store->observe(ClipStore::Query {}));
    ASSERT_TRUE(sentinel.waitFor([](const auto &) { return true; }));
    EXPECT_EQ(saved.failures.size(), 1);
    // The only result is the initial one from before the error; the observation stays stopped
    // after further writes.
    EXPECT_EQ(saved.results.size(), 1u);
}

// Writers on several threads while observers watch: every delivered list is a committed state
// (both clips of a pair or neither), and the last delivered list is the final state.
TEST_P(ObservationTest, concurrentWritesNeitherTearNorLoseResults)
{
    ClipRecorder all(store->observe(ClipStore::Query {}));
    ClipStore::Query pinnedOnly;
    pinnedOnly.filter = ClipStore::Filter::pinned;
    ClipRecorder pinned(store->observe(pinnedOnly));

    constexpr int writers = 4;
    constexpr int rounds = 30;
    std::atomic<int> finished = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                const QString stem = u"w%1-r%2"_qs.arg(w).arg(r);
                const QDateTime at = minutesAfterBase(r * writers + w);
                // Both halves of a pair go in one write, so an observer either sees both rows or
                // neither.
                store->write([&](Connection &db) {
                    Statement insert = db.prepare(
                        u"INSERT INTO clip (kind, contentHash, text, createdAt, lastUsedAt) "
                        u"VALUES ('text', ?, ?, ?, ?)");
                    for (const QString &half : { u"-a"_qs, u"-b"_qs }) {
                        insert.bindAll(stem + half, stem + half, at, at);
                        insert.execute();
                        insert.reset();
                    }
                });
                // Rounds 0, 3, ..., 27 pin their -a clip: ten per writer, which is (30 + 2) / 3.
                if (r % 3 == 0) {
                    const qint64 id = store->read([&](Connection &db) {
                        Statement find = db.prepare(u"SELECT id FROM clip WHERE contentHash = ?");
                        find.bind(1, QString(stem + u"-a"));
                        return find.scalarInt64();
                    });
                    store->setPinned(id, true);
                }
            }
            ++finished;
        });
    }

    const auto settled = [&] {
        return finished == writers && !all.results.empty() && !pinned.results.empty()
            && all.results.back() == store->fetch(ClipStore::Query {})
            && pinned.results.back() == store->fetch(pinnedOnly);
    };
    // waitUntil may give up while writers are still running, so the threads are joined and settled
    // is checked once more before failing.
    const bool reachedFinalState = waitUntil(settled);
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_TRUE(reachedFinalState || settled());

    // 4 writers times 30 rounds times 2 halves gives 240 clips.
    EXPECT_EQ(all.results.back().size(), writers * rounds * 2);
    EXPECT_EQ(pinned.results.back().size(), writers * ((rounds + 2) / 3));
    for (const QList<ClipItem> &items : all.results) {
        QSet<QString> hashes;
        for (const ClipItem &item : items)
            hashes.insert(item.contentHash);
        for (const QString &hash : std::as_const(hashes)) {
            // Each stem ends in -a or -b, so swapping the last character names the other half of
            // the pair.
            const QString partner =
                hash.left(hash.size() - 1) + (hash.endsWith(u'a') ? u'b' : u'a');
            ASSERT_TRUE(hashes.contains(partner))
                << "torn result without " << partner.toStdString();
        }
    }
    EXPECT_TRUE(all.failures.isEmpty());
}

// Names the two runs after the kind of store, so failures show which one broke.
INSTANTIATE_TEST_SUITE_P(Stores, ObservationTest, ::testing::Bool(), [](const auto &row) {
    return std::string(row.param ? "onDisk" : "inMemory");
});

} // namespace
