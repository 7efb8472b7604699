// History store benchmarks: searches, filters, sorts, group listing, writes, pruning, insights,
// observer delivery and database size, on generated histories of 10k, 100k and 1M clips.
//
//   quillet_store_bench [--sizes=10000,100000,1000000] [Google Benchmark flags]
//
// Every timed case runs as many one-call repetitions; the report gives their mean, median,
// standard deviation and 95th percentile (the "_p95" rows). Generated histories are cached in
// the build folder (bench-data/) and copied to a scratch file before each run, so the cache is
// never written to.
#include "bench/HistoryGenerator.h"
#include "core/browse/SearchSyntax.h"
#include "core/store/ClipStore.h"
#include "core/store/InsightsBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace {

// Benchmarks the clip history store on generated histories of several sizes, registering each case
// through timed with Google Benchmark. Every case of one size shares a single History from
// history(), which copies the cached generated database to a working file once, opens a ClipStore
// on it and warms it. That store lives for the whole process, so write, prune and opening cases
// change the data that later cases see. main registers reads, observer delivery, writes, prune
// waits and openings in that order for each requested size, after taking its own --sizes flag out
// of the arguments.
const QString dataFolder = QStringLiteral(QUILLET_BENCH_DATA_DIR);

// One per history size, created lazily and kept until exit. cachedPath is the generated file,
// which is never written to, and workPath is the scratch copy the store runs on.
struct History
{
    qint64 size = 0;
    QString cachedPath;
    QString workPath;
    std::shared_ptr<ClipStore> store;
    // Starts at ten times the size, e.g. 100000 for a 10k history, and every write case bumps it,
    // so each new clip gets its own text and hash.
    qint64 nextIndex = 0; // for new, unique clips
};

History &history(qint64 size)
{
    // The map holds unique_ptrs, so the references handed out stay valid as more sizes are added.
    static std::map<qint64, std::unique_ptr<History>> histories;
    auto &slot = histories[size];
    if (!slot) {
        slot = std::make_unique<History>();
        slot->size = size;
        slot->cachedPath = HistoryGenerator::cachedHistory(dataFolder, size);
        slot->workPath = QDir(dataFolder).filePath(QStringLiteral("work-%1.sqlite").arg(size));
        // The WAL and shared-memory files of an earlier run are removed along with the database,
        // so SQLite does not replay an old log onto the fresh copy.
        for (const QString &suffix : { u""_qs, u"-wal"_qs, u"-shm"_qs })
            QFile::remove(slot->workPath + suffix);
        if (!QFile::copy(slot->cachedPath, slot->workPath))
            throw std::runtime_error("cannot copy the generated history");
        slot->store = ClipStore::onDisk(slot->workPath);
        slot->nextIndex = size * 10;
        // Warm the page cache and the reader connections once.
        slot->store->fetch(SearchSyntax::query({}, ClipStore::Filter::all, 200, std::nullopt,
                                               ClipStore::SortOrder::lastCopied,
                                               HistoryGenerator::referenceNow(), QTimeZone::utc()));
    }
    return *slot;
}

// Nearest-rank 95th percentile. For 30 values, ceil(0.95 * 30) is 29, giving sorted[28]; for 10
// values it gives the largest. An empty input gives 0.
double percentile95(const std::vector<double> &values)
{
    if (values.empty())
        return 0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const size_t rank = size_t(std::ceil(0.95 * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

// Histories of a million clips or more get fewer repetitions because each call is slower.
int repetitions(qint64 size)
{
    return size >= 1000000 ? 30 : 100;
}

// Integer division drops the remainder, so 10000 gives "10k", 1000000 gives "1M" and 2500000 gives
// "2M".
QString label(qint64 size)
{
    return size >= 1000000 ? QStringLiteral("%1M").arg(size / 1000000)
                           : QStringLiteral("%1k").arg(size / 1000);
}

// Registers name/label, e.g. "search/1word_hit/10k". Each repetition makes one call of body, and
// only the aggregates plus the p95 row are reported. history(size) is called inside the case, so
// copying and warming a history happen before timing, on the first case of that size that runs.
benchmark::internal::Benchmark *timed(const QString &name, qint64 size,
                                      std::function<void(History &, benchmark::State &)> body,
                                      int reps)
{
    const std::string fullName = QString(name + u'/' + label(size)).toStdString();
    return benchmark::RegisterBenchmark(fullName.c_str(),
                                        [size, body](benchmark::State &state) {
                                            History &h = history(size);
                                            for (auto _ : state)
                                                body(h, state);
                                        })
        ->Iterations(1)
        ->Repetitions(reps)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", percentile95)
        ->Unit(benchmark::kMillisecond);
}

ClipStore::Query makeQuery(const QString &search, ClipStore::Filter filter = ClipStore::Filter::all,
                           ClipStore::SortOrder sort = ClipStore::SortOrder::lastCopied,
                           std::optional<qint64> group = std::nullopt)
{
    // The fixed reference time and fixed zone make date words such as "week" resolve to the same
    // range in every run.
    return SearchSyntax::query(search, filter, 200, group, sort, HistoryGenerator::referenceNow(),
                               QTimeZone("Europe/Berlin"));
}

void registerQuery(const QString &name, qint64 size, const ClipStore::Query &query)
{
    timed(
        name, size,
        [query](History &h, benchmark::State &state) {
            const QList<ClipItem> items = h.store->fetch(query);
            // The row count is reported with each query, so a hit and a miss of the same length
            // can be told apart in the output.
            state.counters["rows"] = double(items.size());
            benchmark::DoNotOptimize(items);
        },
        repetitions(size))
        ->UseRealTime();
}

void registerReads(qint64 size)
{
    const struct
    {
        const char *name;
        const char *search;
    } searches[] = {
        { "search/1word_hit", "meeting" },
        { "search/1word_miss", "qzxvw" },
        { "search/2words_hit", "meeting report" },
        { "search/2words_miss", "qzxvw blorft" },
        { "search/3words_hit", "meeting report draft" },
        { "search/3words_miss", "qzxvw blorft gnarp" },
        { "search/diacritics_hit", "reunion" },
        { "search/diacritics_typed", "réunion" },
        { "search/2chars_hit", "re" },
        { "search/1char_hit", "x" },
        { "search/1char_miss", "§" },
        { "search/1char_accented", "é" },
        { "search/1char_emoji_miss", "🦜" },
        { "search/1char_flag_miss", "🇫🇷" },
        { "search/from_and_word", "from:firefox invoice" },
        { "search/week", "week" },
    };
    for (const auto &search : searches)
        registerQuery(QString::fromLatin1(search.name), size,
                      makeQuery(QString::fromUtf8(search.search)));

    // Every filter is timed alone and again together with the word "meeting", and the loop below
    // does the same for every sort order.
    for (ClipStore::Filter filter : ClipStore::allFilters) {
        registerQuery(u"filter/"_qs + toString(filter), size, makeQuery({}, filter));
        registerQuery(u"filter/"_qs + toString(filter) + u"+text"_qs, size,
                      makeQuery(u"meeting"_qs, filter));
    }
    for (ClipStore::SortOrder sort : ClipStore::allSortOrders) {
        registerQuery(u"sort/"_qs + toString(sort), size,
                      makeQuery({}, ClipStore::Filter::all, sort));
        registerQuery(u"sort/"_qs + toString(sort) + u"+text"_qs, size,
                      makeQuery(u"meeting"_qs, ClipStore::Filter::all, sort));
    }
    // Lists the members of group 1 only.
    registerQuery(u"group"_qs, size,
                  makeQuery({}, ClipStore::Filter::all, ClipStore::SortOrder::lastCopied, 1));

    timed(
        u"insights"_qs, size,
        [](History &h, benchmark::State &) {
            benchmark::DoNotOptimize(InsightsBuilder::build(
                *h.store, QStringList(), HistoryGenerator::referenceNow(), QTimeZone::utc()));
        },
        size >= 1000000 ? 10 : 30)
        ->UseRealTime();

    // The working copy, upgraded to the current schema (character index included), in pages
    // the database uses (the log's pages counted where they replace the file's).
    benchmark::RegisterBenchmark(QString(u"size/"_qs + label(size)).toStdString().c_str(),
                                 [size](benchmark::State &state) {
                                     const History &h = history(size);
                                     for (auto _ : state) { }
                                     const auto [bytes, characterIndex] =
                                         h.store->read([](Connection &db) {
                                             // Used pages are the total minus the free-list pages.
                                             // For example, 50000 used pages of 4096 bytes is
                                             // 204800000 bytes, which is 2048 bytes per clip for
                                             // 100k clips and about 195.3 MiB.
                                             const qint64 pages =
                                                 db.prepare(u"PRAGMA page_count").scalarInt64()
                                                 - db.prepare(u"PRAGMA freelist_count")
                                                       .scalarInt64();
                                             const qint64 pageSize =
                                                 db.prepare(u"PRAGMA page_size").scalarInt64();
                                             // dbstat gives per-page sizes, and summing the pages
                                             // of objects whose names begin with clip_chars gives
                                             // the character index's share.
                                             const qint64 index =
                                                 db.prepare(u"SELECT COALESCE(SUM(pgsize), 0) "
                                                            u"FROM dbstat WHERE name LIKE "
                                                            u"'clip_chars%'")
                                                     .scalarInt64();
                                             return std::pair(double(pages * pageSize),
                                                              double(index));
                                         });
                                     state.counters["bytes_per_clip"] = bytes / double(size);
                                     state.counters["MiB"] = bytes / 1048576.0;
                                     state.counters["char_index_bytes_per_clip"] =
                                         characterIndex / double(size);
                                 })
        ->Iterations(1);
}

// The panel's default query observed live: time from a commit to the delivery of the new list.
void registerDelivery(qint64 size)
{
    timed(
        u"observer_delivery"_qs, size,
        [](History &h, benchmark::State &state) {
            // One observation per store is kept across repetitions. Only the first repetition
            // creates it and waits for its initial delivery, so that delivery is never timed.
            static std::map<ClipStore *, std::unique_ptr<ClipListObservation>> observations;
            auto &observation = observations[h.store.get()];
            QEventLoop loop;
            if (!observation) {
                observation = h.store->observe(makeQuery({}));
                QObject::connect(observation.get(), &ClipListObservation::delivered, &loop,
                                 &QEventLoop::quit);
                loop.exec(); // the first, current result
                QObject::disconnect(observation.get(), nullptr, &loop, nullptr);
            }
            const QList<ClipItem> current = h.store->fetch(makeQuery({}));
            // The pin of the last clip in the current list is flipped, which changes the observed
            // query's result and so triggers a delivery.
            const qint64 id = *current.last().id;

            QElapsedTimer timer;
            QObject::connect(observation.get(), &ClipListObservation::delivered, &loop,
                             &QEventLoop::quit);
            // The single shot keeps the loop from hanging when no delivery comes. In that case the
            // recorded time is about 10 s.
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            timer.start();
            h.store->setPinned(id, !current.last().isPinned);
            loop.exec();
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            QObject::disconnect(observation.get(), nullptr, &loop, nullptr);
            // Undo, and let that delivery pass before the next repetition starts timing.
            QEventLoop undo;
            QObject::connect(observation.get(), &ClipListObservation::delivered, &undo,
                             &QEventLoop::quit);
            QTimer::singleShot(10000, &undo, &QEventLoop::quit);
            // Restoring the pin and waiting for its delivery keeps the next repetition from
            // catching this stale delivery as its own.
            h.store->setPinned(id, current.last().isPinned);
            undo.exec();
            QObject::disconnect(observation.get(), nullptr, &undo, nullptr);
        },
        repetitions(size) / 2)
        ->UseManualTime();
}

// Adds `count` clips older than any other (not timed) and returns how many unprotected clips
// there were before: pruning to that limit removes exactly the added ones.
qint64 addOldClips(History &h, int count)
{
    // Pinned clips, clips with a keyword and clips in a collection are protected, and only the
    // rest are counted, before the new clips are added.
    const qint64 unprotected = h.store->read([](Connection &db) {
        return db
            .prepare(u"SELECT COUNT(*) FROM clip WHERE isPinned = 0 AND keyword IS NULL "
                     u"AND id NOT IN (SELECT clipId FROM collectionItem)")
            .scalarInt64();
    });
    h.store->write([&](Connection &db) {
        // The added clips are dated 1200 down to 1170 days before the reference time.
        const QDateTime oldest = HistoryGenerator::referenceNow().addDays(-1200);
        HistoryGenerator::appendClips(db, h.nextIndex, count, oldest, oldest.addDays(30));
    });
    h.nextIndex += count;
    return unprotected;
}

void registerWrites(qint64 size)
{
    timed(
        u"upsert/new"_qs, size,
        [](History &h, benchmark::State &) {
            QDateTime now = QDateTime::currentDateTimeUtc();
            ClassifiedContent content {
                ClipKind::text,
                QStringLiteral("Fresh copy %1 with some words to index").arg(h.nextIndex)
            };
            // The counter is zero-padded to 64 characters, e.g. 100000 becomes 58 zeros followed
            // by "100000", so every call stores a new clip.
            const QString hash = QString::number(h.nextIndex++).rightJustified(64, u'0');
            benchmark::DoNotOptimize(h.store->upsert(ClipItem::make(
                content, hash, SourceApp { u"firefox.desktop"_qs, u"Firefox"_qs, 1 },
                SourceInfo { QUrl(u"https://example.com/page"_qs), u"Page"_qs }, now)));
        },
        repetitions(size))
        ->UseRealTime();

    timed(
        u"upsert/repeated"_qs, size,
        [](History &h, benchmark::State &) {
            // A clip of the generated history, copied again.
            const std::optional<ClipItem> stored = h.store->item(1 + h.nextIndex % 97);
            if (!stored)
                return;
            ClipItem again = *stored;
            // Clearing the id makes upsert treat the stored clip as a fresh copy of the same
            // content, not as an edit of the existing row.
            again.id.reset();
            again.lastUsedAt = QDateTime::currentDateTimeUtc();
            benchmark::DoNotOptimize(h.store->upsert(again));
        },
        repetitions(size))
        ->UseRealTime();

    // The history limit drops by 10,000: one prune removes the 10,000 oldest unprotected clips.
    // Each repetition first adds 10,000 old clips (not timed), so the history keeps its size.
    timed(
        u"prune/10000"_qs, size,
        [](History &h, benchmark::State &state) {
            const qint64 unprotected = addOldClips(h, 10000);
            QElapsedTimer timer;
            timer.start();
            // Only the prune is timed, while the setup in addOldClips is not.
            const QStringList removed = h.store->prune(int(unprotected));
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            state.counters["images_removed"] = double(removed.size());
        },
        size >= 1000000 ? 3 : 5)
        ->UseManualTime();
}

// The program's start as far as the store goes: opening the history (current schema and
// figures) and recording the first copy, which waits for the background integrity check.
void registerOpening(qint64 size)
{
    timed(
        u"open/first_write"_qs, size,
        [](History &h, benchmark::State &state) {
            QElapsedTimer timer;
            timer.start();
            // A second store is opened on the working file while the shared one stays open.
            // open_ms records the opening alone, and the iteration time also includes the first
            // upsert.
            auto store = ClipStore::onDisk(h.workPath);
            state.counters["open_ms"] = double(timer.nsecsElapsed()) / 1e6;
            ClassifiedContent content { ClipKind::text,
                                        QStringLiteral("First copy %1").arg(h.nextIndex) };
            const QString hash = QString::number(h.nextIndex++).rightJustified(64, u'0');
            store->upsert(ClipItem::make(content, hash, std::nullopt, std::nullopt,
                                         QDateTime::currentDateTimeUtc()));
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        },
        size >= 1000000 ? 5 : 10)
        ->UseManualTime();
}

// The same prune on a thread of its own while copies keep arriving: the longest any copy
// waited for the writer (its upsert's whole time) is the figure.
void registerPruneWait(qint64 size)
{
    timed(
        u"prune/longest_copy_wait"_qs, size,
        [](History &h, benchmark::State &state) {
            const qint64 unprotected = addOldClips(h, 10000);
            // Atomic so that the loop on this thread sees the pruning thread's write.
            std::atomic<bool> done = false;
            std::thread pruning([&] {
                h.store->prune(int(unprotected));
                done = true;
            });
            double longest = 0;
            int copies = 0;
            // A copy is made about every 5 ms while the prune runs. If the prune ends before the
            // first check, copies is 0 and the reported time is 0.
            while (!done) {
                ClassifiedContent content { ClipKind::text,
                                            QStringLiteral("Copy during pruning %1").arg(h.nextIndex) };
                const QString hash = QString::number(h.nextIndex++).rightJustified(64, u'0');
                QElapsedTimer timer;
                timer.start();
                h.store->upsert(ClipItem::make(content, hash, std::nullopt, std::nullopt,
                                               QDateTime::currentDateTimeUtc()));
                longest = std::max(longest, double(timer.nsecsElapsed()) / 1e9);
                ++copies;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pruning.join();
            // The figure is the slowest single upsert, not the prune's own duration.
            state.SetIterationTime(longest);
            state.counters["copies"] = copies;
        },
        size >= 1000000 ? 3 : 5)
        ->UseManualTime();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // Only 10k and 100k run by default, and a million-clip history is built only when --sizes asks
    // for it.
    QList<qint64> sizes { 10000, 100000 };
    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        // --sizes is taken out before Google Benchmark sees the arguments, since it is not one of
        // its flags.
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const QString &size : QString::fromLatin1(argv[i] + 8).split(u','))
                sizes << size.toLongLong();
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int count = int(arguments.size());

    // All cases are registered before Initialize. Google Benchmark runs them in registration order
    // unless told otherwise, so the reads come before any case that changes the working copy.
    for (qint64 size : sizes)
        registerReads(size);
    for (qint64 size : sizes)
        registerDelivery(size);
    for (qint64 size : sizes)
        registerWrites(size);
    for (qint64 size : sizes)
        registerPruneWait(size);
    for (qint64 size : sizes)
        registerOpening(size);

    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
