/*
 * Implements the clip store over SQLite: opening a file for writing or for reading only, the
 * writes and reads on clips and groups, and live observations. Every operation wraps its
 * statements in read or write, which pass a Connection from the ClipStoreShared object to a
 * callback and run it as one transaction. Clip rows are encoded and decoded through ClipRows, and
 * list queries go through ClipQuery. upsert, deleteAll and prune also update SearchIndex inside
 * their own transactions. Observations register a runner on the shared object with the tables
 * their result depends on, then schedule its first computation.
 */
#include "core/store/ClipStore.h"

#include "core/store/ClipDatabase.h"
#include "core/store/ClipQuery.h"
#include "core/store/ClipRows.h"
#include "core/store/ClipStoreShared.h"
#include "core/store/DatabaseFile.h"
#include "core/store/SearchIndex.h"
#include "core/store/StoreLog.h"
#include "core/store/StoredInstant.h"
#include "core/store/Transaction.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace {

// How long a connection waits on a locked database before a statement fails, in milliseconds.
constexpr int busyTimeoutMs = 5000;

// Clips removed per transaction by prune: a few milliseconds of holding the writer.
constexpr qsizetype pruneBatch = 16;

// How soon after a write the log is copied into the database file.
constexpr std::chrono::milliseconds checkpointDelay(1000);

} // namespace

// --- Enumerations -----------------------------------------------------------------------------

QString toString(ClipStore::Filter filter)
{
    // Each name is the value's stored form; filterFromString and sortOrderFromString invert these
    // by trying every value, so the names must stay distinct and unchanged.
    switch (filter) {
    case ClipStore::Filter::all:
        return QStringLiteral("all");
    case ClipStore::Filter::text:
        return QStringLiteral("text");
    case ClipStore::Filter::links:
        return QStringLiteral("links");
    case ClipStore::Filter::images:
        return QStringLiteral("images");
    case ClipStore::Filter::screenshots:
        return QStringLiteral("screenshots");
    case ClipStore::Filter::snippets:
        return QStringLiteral("snippets");
    case ClipStore::Filter::pinned:
        return QStringLiteral("pinned");
    }
    return {};
}

QString toString(ClipStore::SortOrder order)
{
    switch (order) {
    case ClipStore::SortOrder::lastCopied:
        return QStringLiteral("lastCopied");
    case ClipStore::SortOrder::firstCopied:
        return QStringLiteral("firstCopied");
    case ClipStore::SortOrder::mostCopied:
        return QStringLiteral("mostCopied");
    case ClipStore::SortOrder::largest:
        return QStringLiteral("largest");
    }
    return {};
}

std::optional<ClipStore::Filter> ClipStore::filterFromString(QStringView stored)
{
    // A linear search over all seven filters; a string matching none gives nullopt.
    for (Filter filter : allFilters) {
        if (stored == toString(filter))
            return filter;
    }
    return std::nullopt;
}

std::optional<ClipStore::SortOrder> ClipStore::sortOrderFromString(QStringView stored)
{
    for (SortOrder order : allSortOrders) {
        if (stored == toString(order))
            return order;
    }
    return std::nullopt;
}

QString ClipStore::title(SortOrder order)
{
    switch (order) {
    case SortOrder::lastCopied:
        return QStringLiteral("Last copied");
    case SortOrder::firstCopied:
        return QStringLiteral("First copied");
    case SortOrder::mostCopied:
        return QStringLiteral("Most copied");
    case SortOrder::largest:
        return QStringLiteral("Largest");
    }
    return {};
}

size_t qHash(const ClipStore::Query &query, size_t seed) noexcept
{
    // A presence flag is hashed before the value, so an absent field and a present one never feed
    // the same inputs: absent mixes in false, present mixes in true and then the value.
    auto optional = [](const auto &value, size_t s) {
        return value ? qHashMulti(s, true, *value) : qHashMulti(s, false);
    };
    // Fields are folded in a fixed order, each step's seed feeding the next; all ten Query fields
    // are covered, as in its defaulted equality, so equal queries hash alike.
    seed = qHashMulti(seed, query.text, static_cast<int>(query.filter), query.limit);
    seed = optional(query.app, seed);
    seed = optional(query.site, seed);
    seed = optional(query.kind, seed);
    seed = optional(query.since, seed);
    seed = optional(query.until, seed);
    seed = optional(query.collection, seed);
    return qHashMulti(seed, static_cast<int>(query.sort));
}

ClipStore::CollectionError::CollectionError(Reason reason)
    : std::runtime_error("a group name must not be empty")
    , m_reason(reason)
{ }

// --- Opening ----------------------------------------------------------------------------------

ClipStore::ClipStore(std::shared_ptr<ClipStoreShared> shared)
    : m_shared(std::move(shared))
{ }

ClipStore::ClipStore(std::unique_ptr<Connection> writer)
{
    if (!writer)
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("no connection"));
    // Migrations run on the given connection before the shared state is built, so the store never
    // works on an old schema.
    ClipDatabase::migrate(*writer);
    m_shared = std::make_shared<ClipStoreShared>(std::move(writer), QString());
}

ClipStore::~ClipStore() = default;

std::shared_ptr<ClipStore> ClipStore::onDisk(const QString &path)
{
    // Made absolute once, so the folder, the file and its companion files all derive from the same
    // name.
    const QString file = QFileInfo(path).absoluteFilePath();
    DatabaseFile::createFolder(QFileInfo(file).absolutePath());
    DatabaseFile::createUserOnlyFile(file);

    // Declared before the writer, so that a refused file loses its connection first and then
    // the companion files this opening made.
    CompanionFileGuard companions(file);
    auto writer = std::make_unique<Connection>(file, Connection::Mode::readWriteCreate);
    writer->setBusyTimeout(busyTimeoutMs);
    // Closing the last connection of a WAL database checkpoints the log into the file and
    // deletes it; a file refused here must keep both exactly as they were.
    sqlite3_db_config(writer->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Throws for a file that is not a database or belongs to another program; the guard and the
    // no-checkpoint setting then leave it as it was.
    DatabaseFile::refuseForeignDatabase(*writer, file);
    // Opening writes at once only to upgrade the schema or to measure for the planner (both
    // rare); the file is checked first then. Otherwise the check runs in the background and
    // the first write waits for it.
    const bool writesNow = ClipDatabase::hasPendingMigrations(*writer)
        || DatabaseFile::statisticsAreStale(*writer);
    if (writesNow) {
        if (std::optional<DatabaseError> damage = DatabaseFile::quickCheck(*writer))
            throw *damage;
    }
    // The checks passed: closing may checkpoint the log again, and the companion files made by
    // opening are kept.
    sqlite3_db_config(writer->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    companions.keep();
    DatabaseFile::restrictToUser(file);
    // Switching to WAL happens only after the file passed the checks, so a refused file is never
    // converted.
    writer->prepareUncached(u"PRAGMA journal_mode = WAL").execute();
    writer->executeScript(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (writesNow) {
        // Migrations run after WAL is on; statistics are refreshed only if they are still stale
        // after the migrations.
        ClipDatabase::migrate(*writer);
        if (DatabaseFile::statisticsAreStale(*writer))
            DatabaseFile::refreshStatistics(*writer);
    }
    // Applied again because switching to WAL and migrating can create the log and shared-memory
    // files after the first call.
    DatabaseFile::restrictToUser(file);
    auto shared = std::make_shared<ClipStoreShared>(std::move(writer), file);
    // Only when the check was skipped above does it run in the background.
    if (!writesNow)
        shared->checkIntegrityInBackground();
    shared->startCheckpointing(checkpointDelay);
    // Built with new because this constructor is private, which std::make_shared cannot reach.
    return std::shared_ptr<ClipStore>(new ClipStore(std::move(shared)));
}

std::shared_ptr<ClipStore> ClipStore::openReadOnly(const QString &path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    // Checked before anything is opened, so a missing path creates no file.
    if (!QFileInfo(file).isFile())
        throw DatabaseError(SQLITE_CANTOPEN, u"There is no history database at " + file);
    // Removes the companion files this opening made if it throws before keep() is reached.
    CompanionFileGuard companions(file);
    // Without a write-ahead log beside it the whole history is in the file and no program
    // has it open for writing (a writer keeps its log until it closes): it is read as an
    // unchanging file, which creates no companion files and takes no locks. With a log, the
    // log is read too.
    Connection::Mode mode = QFileInfo::exists(file + u"-wal")
        ? Connection::Mode::readOnly
        : Connection::Mode::readOnlyImmutable;
    std::unique_ptr<Connection> reader;
    try {
        reader = std::make_unique<Connection>(file, mode);
        reader->setBusyTimeout(busyTimeoutMs);
        DatabaseFile::refuseForeignDatabase(*reader, file);
    } catch (const DatabaseError &e) {
        // WORKAROUND: SQLite must create the shared-memory file of a WAL database even to read
        // it; on read-only media it cannot. Nothing can write there either, so the file is
        // read as it is, without the log.
        if (mode != Connection::Mode::readOnly
            || (e.code() != SQLITE_CANTOPEN && e.code() != SQLITE_READONLY))
            throw;
        // Example: a WAL database on a read-only volume fails in readOnly mode with CANTOPEN or
        // READONLY and is reopened as immutable, its log ignored; any other error, or a failure in
        // immutable mode, is rethrown.
        mode = Connection::Mode::readOnlyImmutable;
        reader = std::make_unique<Connection>(file, mode);
        DatabaseFile::refuseForeignDatabase(*reader, file);
    }
    // An empty list means an SQLite database without this store's schema.
    const QStringList applied = ClipDatabase::appliedMigrations(*reader);
    if (applied.isEmpty())
        throw DatabaseError(SQLITE_NOTADB,
                            u"The SQLite database " + file + u" holds no clipboard history");
    // Every migration that changes what is stored must have been applied; speed-only migrations
    // may be missing, and the file is then read as it is.
    for (const ClipDatabase::Migration &migration : ClipDatabase::migrator()) {
        if (!migration.speedOnly && !applied.contains(migration.identifier))
            throw DatabaseError(SQLITE_ERROR,
                                u"The history database at " + file
                                    + u" was written by an older version of Quillet (it lacks "
                                    + migration.identifier
                                    + u"); start Quillet once to upgrade it");
    }
    companions.keep();
    return std::shared_ptr<ClipStore>(
        new ClipStore(std::make_shared<ClipStoreShared>(std::move(reader), file, mode)));
}

std::shared_ptr<ClipStore> ClipStore::inMemory()
{
    // Uses the public constructor, which migrates the fresh in-memory database to the full schema.
    return std::make_shared<ClipStore>(std::make_unique<Connection>(
        QStringLiteral(":memory:"), Connection::Mode::readWriteCreate));
}

void ClipStore::close()
{
    m_shared->close();
}

// Connection choice, locking and transactions all happen in ClipStoreShared; readImpl and
// writeImpl only pass the callback through.
void ClipStore::readImpl(const std::function<void(Connection &)> &f) const
{
    m_shared->read(f);
}

void ClipStore::writeImpl(const std::function<void(Connection &)> &f)
{
    m_shared->write(f);
}

QString ClipStore::trimmed(const QString &text)
{
    // QString::trimmed strips exactly the characters QChar::isSpace accepts: Unicode
    // White_Space, line breaks included.
    return text.trimmed();
}

// --- Writes -----------------------------------------------------------------------------------

ClipItem ClipStore::upsert(const ClipItem &item)
{
    return write([&](Connection &db) {
        // The lookup by contentHash decides between a repeated copy and a new clip; only the first
        // matching row is used.
        Statement select = db.prepare(u"SELECT * FROM clip WHERE contentHash = ?");
        select.bind(1, item.contentHash);
        if (select.step()) {
            ClipItem stored = decodeClip(select);
            // Ends the SELECT before the UPDATE runs on the same connection.
            select.reset();
            stored.lastUsedAt = item.lastUsedAt;
            // The returned clip mirrors the UPDATE, which also adds one in SQL: a stored count of
            // 3 is returned and stored as 4.
            stored.copyCount += 1;
            stored.sourceAppBundleID = item.sourceAppBundleID;
            stored.sourceAppName = item.sourceAppName;
            stored.sourceURL = item.sourceURL;
            stored.sourceTitle = item.sourceTitle;
            // Only what a repeated copy changes is written: every other column keeps its
            // stored value exactly (a kind written by a newer version included).
            db.prepare(u"UPDATE clip SET lastUsedAt = ?, copyCount = copyCount + 1, "
                       u"sourceAppBundleID = ?, sourceAppName = ?, sourceURL = ?, "
                       u"sourceTitle = ? WHERE id = ?")
                .bindAll(stored.lastUsedAt, stored.sourceAppBundleID, stored.sourceAppName,
                         stored.sourceURL, stored.sourceTitle, *stored.id)
                .execute();
            return stored;
        }
        // A new clip: all twenty columns are bound from item and SQLite assigns the id.
        Statement insert = db.prepare(ClipRows::insertClipSql);
        ClipRows::bindClipColumns(insert, item);
        insert.execute();
        ClipItem inserted = item;
        inserted.id = db.lastInsertRowId();
        // Only clips with text are indexed; the repeated-copy branch never writes text, so it
        // needs no reindex.
        if (inserted.text)
            SearchIndex::indexClip(db, *inserted.id, *inserted.text);
        return inserted;
    });
}

QStringList ClipStore::prune(int limit)
{
    // A limit of zero or less returns without touching the database.
    if (limit < 1)
        return {};

    struct Victim
    {
        qint64 id;
        QString lastUsedAt;
    };
    // Chosen on a reader, so the writer stays free: how many unprotected clips are beyond the
    // limit (counted through indexes only), then that many of the oldest.
    const QList<Victim> victims = read([&](Connection &db) {
        QList<Victim> found;
        const qint64 unpinned =
            db.prepare(u"SELECT COUNT(*) FROM clip WHERE isPinned = 0").scalarInt64();
        const qint64 withKeyword =
            db.prepare(u"SELECT COUNT(*) FROM clip WHERE keyword IS NOT NULL AND isPinned = 0")
                .scalarInt64();
        const qint64 onlyGrouped =
            db.prepare(u"SELECT COUNT(*) FROM clip WHERE id IN (SELECT clipId FROM "
                       u"collectionItem) AND isPinned = 0 AND keyword IS NULL")
                .scalarInt64();
        // onlyGrouped excludes clips with a keyword, so no protected clip is subtracted twice.
        // Example: 150 unpinned, 10 with a keyword, 5 only in groups, limit 100 gives excess 150 -
        // 10 - 5 - 100 = 35, so the 35 least recently used unprotected clips are chosen.
        const qint64 excess = unpinned - withKeyword - onlyGrouped - limit;
        if (excess <= 0)
            return found;
        Statement select = db.prepare(
            u"SELECT id, lastUsedAt FROM clip WHERE isPinned = 0 AND keyword IS NULL AND id NOT "
            u"IN (SELECT clipId FROM collectionItem)\nORDER BY lastUsedAt ASC LIMIT ?");
        select.bind(1, excess);
        while (select.step())
            found.append({ select.int64(0), select.text(1) });
        return found;
    });
    if (victims.isEmpty())
        return {};

    // Removed in short transactions, so a copy waiting for the writer gets it between two of
    // them. A clip that was used again or protected since it was chosen stays.
    QStringList paths;
    qint64 removed = 0;
    // With 35 victims the batches cover indexes 0..15, 16..31 and 32..34; waiting writers are let
    // in before the second and the third.
    for (qsizetype start = 0; start < victims.size(); start += pruneBatch) {
        if (start > 0)
            m_shared->letWaitingWritersIn();
        try {
            write([&](Connection &db) {
                Statement remove =
                    db.prepare(u"DELETE FROM clip WHERE id = ? AND lastUsedAt = ? AND isPinned = 0 "
                               u"AND keyword IS NULL AND NOT EXISTS (SELECT 1 FROM collectionItem "
                               u"WHERE clipId = clip.id) RETURNING imagePath");
                const qsizetype end = std::min(victims.size(), start + pruneBatch);
                QStringList batchPaths;
                qint64 batchRemoved = 0;
                for (qsizetype i = start; i < end; ++i) {
                    // The row is deleted only if its lastUsedAt still equals the chosen text and
                    // it is still unprotected; otherwise step() yields no row and the clip is
                    // skipped.
                    remove.bindAll(victims[i].id, victims[i].lastUsedAt);
                    if (remove.step()) {
                        ++batchRemoved;
                        if (!remove.isNull(0))
                            batchPaths.append(remove.text(0));
                        // Runs the statement to its end before the reset; a DELETE by id returns
                        // at most one row.
                        while (remove.step()) { }
                    }
                    remove.reset();
                }
                // Merged only after the whole batch ran, so a throw inside the batch drops its
                // counts and paths along with its rolled-back transaction.
                paths += batchPaths;
                removed += batchRemoved;
            });
        } catch (const DatabaseError &e) {
            // A failure in the first batch removed nothing, so it is thrown; a later failure
            // returns the paths of the batches already committed.
            if (start == 0)
                throw;
            // What was removed has committed; its pictures must still go.
            qCWarning(lcStore) << "Pruning stopped after" << removed
                               << "clips:" << e.message();
            return paths;
        }
    }

    // The character index keeps entries of removed clips (see SearchIndex); after a prune
    // that removed more than it kept they are built again from what is left.
    if (removed >= pruneBatch) {
        // Example: 40 removed with 30 left rebuilds; 20 removed with 500 left does not; fewer than
        // 16 removed never counts.
        try {
            write([&](Connection &db) {
                if (removed > db.prepare(u"SELECT COUNT(*) FROM clip").scalarInt64())
                    SearchIndex::rebuildCharacterIndex(db);
            });
        } catch (const DatabaseError &e) {
            // Only logged: the prune has already committed and its paths must still be returned.
            qCWarning(lcStore) << "Cannot rebuild the character index:" << e.message();
        }
    }
    return paths;
}

void ClipStore::touch(qint64 id, const QDateTime &at)
{
    write([&](Connection &db) {
        db.prepare(u"UPDATE clip SET lastUsedAt = ? WHERE id = ?").bindAll(at, id).execute();
    });
}

void ClipStore::setPinned(qint64 id, bool pinned)
{
    write([&](Connection &db) {
        // Stored as the integer 1 or 0.
        db.prepare(u"UPDATE clip SET isPinned = ? WHERE id = ?")
            .bindAll(qint64(pinned ? 1 : 0), id)
            .execute();
    });
}

namespace {
// Absent or whitespace-only both become nullopt, which binds as NULL and clears the column.
std::optional<QString> trimmedOrAbsent(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString t = value->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}
} // namespace

void ClipStore::setName(qint64 id, const std::optional<QString> &name)
{
    const std::optional<QString> value = trimmedOrAbsent(name);
    write([&](Connection &db) {
        db.prepare(u"UPDATE clip SET name = ? WHERE id = ?").bindAll(value, id).execute();
    });
}

void ClipStore::setKeyword(qint64 id, const std::optional<QString> &keyword)
{
    const std::optional<QString> value = trimmedOrAbsent(keyword);
    write([&](Connection &db) {
        db.prepare(u"UPDATE clip SET keyword = ? WHERE id = ?").bindAll(value, id).execute();
    });
}

// Unlike name and keyword, the OCR text is stored as given, without trimming.
void ClipStore::setOCRText(qint64 id, const std::optional<QString> &text)
{
    write([&](Connection &db) {
        db.prepare(u"UPDATE clip SET ocrText = ? WHERE id = ?").bindAll(text, id).execute();
    });
}

std::optional<QString> ClipStore::deleteClip(qint64 id)
{
    return write([&](Connection &db) {
        std::optional<QString> path;
        // The image path is read before the row is deleted; a missing id returns nullopt and
        // deletes nothing.
        Statement select = db.prepare(u"SELECT imagePath FROM clip WHERE id = ?");
        select.bind(1, id);
        if (!select.step())
            return path;
        path = select.optionalText(0);
        select.reset();
        db.prepare(u"DELETE FROM clip WHERE id = ?").bind(1, id).execute();
        return path;
    });
}

QStringList ClipStore::deleteAll()
{
    return write([&](Connection &db) {
        QStringList paths;
        // Paths are collected before the DELETE, and the search index is emptied in the same
        // transaction, so a failure rolls all of it back.
        Statement select = db.prepare(u"SELECT imagePath FROM clip WHERE imagePath IS NOT NULL");
        while (select.step())
            paths.append(select.text(0));
        db.prepare(u"DELETE FROM clip").execute();
        SearchIndex::unindexAll(db);
        return paths;
    });
}

// --- Reads ------------------------------------------------------------------------------------

std::optional<QString> ClipStore::fullTextPattern(Connection &db, QStringView text)
{
    return ClipQuery::fullTextPattern(db, text);
}

QList<ClipItem> ClipStore::fetch(Connection &db, const Query &query)
{
    return ClipQuery::fetch(db, query);
}

ClipItem ClipStore::decodeClip(const Statement &row)
{
    return ClipRows::decodeClip(row);
}

QList<ClipItem> ClipStore::fetch(const Query &query) const
{
    return read([&](Connection &db) { return fetch(db, query); });
}

std::optional<ClipItem> ClipStore::item(qint64 id) const
{
    return read([&](Connection &db) -> std::optional<ClipItem> {
        Statement select =
            db.prepare(u"SELECT * FROM clip WHERE id = ? AND kind IN " + ClipRows::knownKinds);
        select.bind(1, id);
        if (!select.step())
            return std::nullopt;
        return decodeClip(select);
    });
}

std::optional<ClipItem> ClipStore::itemWithKeyword(const QString &keyword) const
{
    return read([&](Connection &db) -> std::optional<ClipItem> {
        Statement select = db.prepare(u"SELECT * FROM clip WHERE keyword = ? AND kind IN "
                                      + ClipRows::knownKinds);
        select.bind(1, QStringView(keyword));
        if (!select.step())
            return std::nullopt;
        return decodeClip(select);
    });
}

qint64 ClipStore::count() const
{
    return read(
        [](Connection &db) { return db.prepare(u"SELECT COUNT(*) FROM clip").scalarInt64(); });
}

namespace {
QSet<QString> readSnippetKeywords(Connection &db)
{
    QSet<QString> keywords;
    Statement select = db.prepare(u"SELECT keyword FROM clip WHERE keyword IS NOT NULL");
    while (select.step())
        keywords.insert(select.text(0));
    return keywords;
}

QList<ClipCollection> readCollections(Connection &db)
{
    QList<ClipCollection> collections;
    // name breaks ties between groups with equal sortOrder.
    Statement select = db.prepare(u"SELECT * FROM collection ORDER BY sortOrder ASC, name ASC");
    while (select.step())
        collections.append(ClipRows::decodeCollection(select));
    return collections;
}

QSet<qint64> readCollectedClipIDs(Connection &db)
{
    QSet<qint64> ids;
    Statement select = db.prepare(u"SELECT DISTINCT clipId FROM collectionItem");
    while (select.step())
        ids.insert(select.int64(0));
    return ids;
}

QString validGroupName(const QString &name)
{
    QString t = name.trimmed();
    // Trimming before the check means a name made only of spaces is refused too.
    if (t.isEmpty())
        throw ClipStore::CollectionError(ClipStore::CollectionError::Reason::emptyName);
    return t;
}
} // namespace

QSet<QString> ClipStore::snippetKeywords() const
{
    return read(readSnippetKeywords);
}

// --- Groups -----------------------------------------------------------------------------------

QList<ClipCollection> ClipStore::collections() const
{
    return read(readCollections);
}

ClipCollection ClipStore::createCollection(const QString &name, const QDateTime &now)
{
    // Validated before write(), so an empty name throws without waiting for the writer.
    const QString groupName = validGroupName(name);
    return write([&](Connection &db) {
        // A group whose name matches regardless of ASCII case is returned instead of making a
        // duplicate; if several match, the lowest sortOrder, then the lowest id, wins.
        Statement existing = db.prepare(u"SELECT * FROM collection WHERE LOWER(name) = LOWER(?) "
                                        u"ORDER BY sortOrder, id LIMIT 1");
        existing.bind(1, groupName);
        if (existing.step())
            return ClipRows::decodeCollection(existing);
        ClipCollection collection;
        collection.name = groupName;
        collection.createdAt = StoredInstant::normalized(now);
        // Example: sortOrders 1, 2 and 5 give 6; an empty table gives COALESCE 0, plus 1 = 1.
        collection.sortOrder =
            int(db.prepare(u"SELECT COALESCE(MAX(sortOrder), 0) FROM collection").scalarInt64())
            + 1;
        db.prepare(u"INSERT INTO collection (name, createdAt, sortOrder) VALUES (?, ?, ?)")
            .bindAll(collection.name, collection.createdAt, collection.sortOrder)
            .execute();
        collection.id = db.lastInsertRowId();
        return collection;
    });
}

void ClipStore::renameCollection(qint64 id, const QString &name)
{
    const QString groupName = validGroupName(name);
    write([&](Connection &db) {
        db.prepare(u"UPDATE collection SET name = ? WHERE id = ?").bindAll(groupName, id).execute();
    });
}

void ClipStore::deleteCollection(qint64 id)
{
    write([&](Connection &db) {
        db.prepare(u"DELETE FROM collection WHERE id = ?").bind(1, id).execute();
    });
}

void ClipStore::addToCollection(qint64 clipID, qint64 collectionID, const QDateTime &at)
{
    write([&](Connection &db) {
        db.prepare(u"INSERT OR IGNORE INTO collectionItem (collectionId, clipId, addedAt) "
                   u"VALUES (?, ?, ?)")
            .bindAll(collectionID, clipID, at)
            .execute();
    });
}

void ClipStore::removeFromCollection(qint64 clipID, qint64 collectionID)
{
    write([&](Connection &db) {
        db.prepare(u"DELETE FROM collectionItem WHERE collectionId = ? AND clipId = ?")
            .bindAll(collectionID, clipID)
            .execute();
    });
}

QSet<qint64> ClipStore::collectionIDs(qint64 clipID) const
{
    return read([&](Connection &db) {
        QSet<qint64> ids;
        Statement select = db.prepare(u"SELECT collectionId FROM collectionItem WHERE clipId = ?");
        select.bind(1, clipID);
        while (select.step())
            ids.insert(select.int64(0));
        return ids;
    });
}

QSet<qint64> ClipStore::collectedClipIDs() const
{
    return read(readCollectedClipIDs);
}

QHash<qint64, int> ClipStore::collectionCounts() const
{
    return read([](Connection &db) {
        QHash<qint64, int> counts;
        // Only groups with at least one membership produce a row.
        Statement select = db.prepare(
            u"SELECT collectionId, COUNT(*) AS n FROM collectionItem GROUP BY collectionId");
        while (select.step())
            counts.insert(select.int64(0), select.int32(1));
        return counts;
    });
}

// --- Live reads -------------------------------------------------------------------------------

template<class T>
std::unique_ptr<T> ClipStore::startObservation(QSet<QString> tables,
                                               std::function<std::any(Connection &)> compute) const
{
    // The runner holds m_shared, which keeps the database open while the observation lives. The
    // observation is linked to its runner before registration and scheduling, so the first result
    // has somewhere to go.
    auto observation = std::make_unique<T>();
    auto runner = std::make_shared<ObservationRunner>(m_shared, std::move(tables),
                                                      std::move(compute), observation.get());
    observation->m_runner = runner;
    m_shared->addRunner(runner);
    runner->schedule();
    return observation;
}

std::unique_ptr<ClipListObservation> ClipStore::observe(const Query &query) const
{
    // These tables decide which writes recompute the result: search text of two or more characters
    // after trimming also depends on clip_ft, and a group filter also depends on collectionItem.
    QSet<QString> tables { QStringLiteral("clip") };
    if (query.text.trimmed().size() >= 2)
        tables.insert(QStringLiteral("clip_ft"));
    if (query.collection)
        tables.insert(QStringLiteral("collectionItem"));
    // The query is captured by copy, so the lambda does not depend on the caller's Query after
    // this returns.
    return startObservation<ClipListObservation>(
        std::move(tables), [query](Connection &db) { return std::any(fetch(db, query)); });
}

std::unique_ptr<CollectionListObservation> ClipStore::observeCollections() const
{
    return startObservation<CollectionListObservation>(
        { QStringLiteral("collection") },
        [](Connection &db) { return std::any(readCollections(db)); });
}

std::unique_ptr<ClipIDSetObservation> ClipStore::observeCollectedClipIDs() const
{
    return startObservation<ClipIDSetObservation>(
        { QStringLiteral("collectionItem") },
        [](Connection &db) { return std::any(readCollectedClipIDs(db)); });
}

std::unique_ptr<KeywordSetObservation> ClipStore::observeSnippetKeywords() const
{
    return startObservation<KeywordSetObservation>({ QStringLiteral("clip") }, [](Connection &db) {
        return std::any(readSnippetKeywords(db));
    });
}
