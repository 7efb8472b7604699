#include "core/store/ClipStore.h"

#include "core/store/ClipDatabase.h"
#include "core/store/ClipStoreShared.h"
#include "core/store/StoreLog.h"
#include "core/store/StoredInstant.h"
#include "core/store/Transaction.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

constexpr int busyTimeoutMs = 5000;

const QString insertClipSql = QStringLiteral(
    "INSERT INTO clip (kind, contentHash, text, rtf, html, imagePath, imageWidth, imageHeight, "
    "sourceAppBundleID, sourceAppName, sourceURL, sourceTitle, isPinned, createdAt, lastUsedAt, "
    "copyCount, ocrText, keyword, name, byteSize) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

const QString updateClipSql = QStringLiteral(
    "UPDATE clip SET kind = ?, contentHash = ?, text = ?, rtf = ?, html = ?, imagePath = ?, "
    "imageWidth = ?, imageHeight = ?, sourceAppBundleID = ?, sourceAppName = ?, sourceURL = ?, "
    "sourceTitle = ?, isPinned = ?, createdAt = ?, lastUsedAt = ?, copyCount = ?, ocrText = ?, "
    "keyword = ?, name = ?, byteSize = ? WHERE id = ?");

// Binds the twenty columns after `id`, in column order, to parameters 1..20.
void bindClipColumns(Statement &statement, const ClipItem &item)
{
    statement.bindAll(toString(item.kind), item.contentHash, item.text, item.rtf, item.html,
                      item.imagePath, item.imageWidth, item.imageHeight, item.sourceAppBundleID,
                      item.sourceAppName, item.sourceURL, item.sourceTitle, item.isPinned,
                      item.createdAt, item.lastUsedAt, item.copyCount, item.ocrText, item.keyword,
                      item.name, item.byteSize);
}

ClipCollection decodeCollection(const Statement &row)
{
    ClipCollection collection;
    collection.id = row.optionalInt64(row.columnIndex(u"id"));
    collection.name = row.text(row.columnIndex(u"name"));
    collection.createdAt = row.instant(row.columnIndex(u"createdAt"));
    collection.sortOrder = row.int32(row.columnIndex(u"sortOrder"));
    return collection;
}

QString escapedLike(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

QString filterCondition(ClipStore::Filter filter)
{
    switch (filter) {
    case ClipStore::Filter::all:
        return {};
    case ClipStore::Filter::text:
        return QStringLiteral("clip.kind = 'text'");
    case ClipStore::Filter::links:
        return QStringLiteral("clip.kind = 'link'");
    case ClipStore::Filter::images:
        return QStringLiteral("clip.kind IN ('image', 'screenshot')");
    case ClipStore::Filter::screenshots:
        return QStringLiteral("clip.kind = 'screenshot'");
    case ClipStore::Filter::snippets:
        return QStringLiteral("clip.keyword IS NOT NULL");
    case ClipStore::Filter::pinned:
        return QStringLiteral("clip.isPinned = 1");
    }
    return {};
}

QString orderingClause(ClipStore::SortOrder order)
{
    switch (order) {
    case ClipStore::SortOrder::lastCopied:
        return QStringLiteral(" ORDER BY clip.isPinned DESC, clip.lastUsedAt DESC LIMIT ?");
    case ClipStore::SortOrder::firstCopied:
        return QStringLiteral(" ORDER BY clip.isPinned DESC, clip.createdAt DESC LIMIT ?");
    case ClipStore::SortOrder::mostCopied:
        return QStringLiteral(" ORDER BY clip.copyCount DESC, clip.lastUsedAt DESC LIMIT ?");
    case ClipStore::SortOrder::largest:
        return QStringLiteral(" ORDER BY clip.byteSize DESC, clip.lastUsedAt DESC LIMIT ?");
    }
    return {};
}

// An argument of a query statement.
using Argument = std::variant<QString, qint64>;

struct BuiltQuery
{
    QString sql;
    QList<Argument> arguments;
};

// Above this many full-text matches a search reads the listing order's index instead of the
// matches.
constexpr qint64 manyMatches = 1000;

bool matchesMany(Connection &db, const QString &pattern)
{
    Statement probe = db.prepare(u"SELECT COUNT(*) FROM (SELECT rowid FROM clip_ft "
                                 u"WHERE clip_ft MATCH ? LIMIT ?)");
    probe.bind(1, pattern);
    probe.bind(2, manyMatches + 1);
    return probe.scalarInt64() > manyMatches;
}

BuiltQuery buildQuery(Connection &db, const ClipStore::Query &query)
{
    BuiltQuery built;
    built.sql = QStringLiteral("SELECT clip.* FROM clip");
    QStringList conditions;

    const QString t = query.text.trimmed();
    bool fullText = false;
    if (t.size() >= 2) {
        if (std::optional<QString> pattern = ClipStore::fullTextPattern(db, t)) {
            if (matchesMany(db, *pattern)) {
                // Many matches: walk the listing order's index and test each row against the
                // matching ids, so the statement stops at the limit instead of sorting them all.
                // The "+" keeps SQLite from driving the statement by the id set.
                conditions.append(QStringLiteral(
                    "+clip.id IN (SELECT rowid FROM clip_ft WHERE clip_ft MATCH ?)"));
            } else {
                built.sql += QStringLiteral(" JOIN clip_ft ON clip_ft.rowid = clip.id");
                conditions.append(QStringLiteral("clip_ft MATCH ?"));
            }
            built.arguments.append(*pattern);
            fullText = true;
        }
    }
    if (!fullText && !t.isEmpty()) {
        conditions.append(QStringLiteral("clip.text LIKE ? ESCAPE '\\'"));
        built.arguments.append(escapedLike(t));
    }
    if (const QString condition = filterCondition(query.filter); !condition.isEmpty())
        conditions.append(condition);
    if (query.app) {
        conditions.append(QStringLiteral("(LOWER(clip.sourceAppName) LIKE ? ESCAPE '\\' OR "
                                         "LOWER(clip.sourceAppBundleID) LIKE ? ESCAPE '\\')"));
        built.arguments.append(escapedLike(*query.app));
        built.arguments.append(escapedLike(*query.app));
    }
    if (query.site) {
        conditions.append(QStringLiteral("LOWER(clip.sourceURL) LIKE ? ESCAPE '\\'"));
        built.arguments.append(escapedLike(*query.site));
    }
    if (query.kind) {
        conditions.append(QStringLiteral("clip.kind = ?"));
        built.arguments.append(toString(*query.kind));
    }
    if (query.since) {
        conditions.append(QStringLiteral("clip.lastUsedAt >= ?"));
        built.arguments.append(StoredInstant::format(*query.since));
    }
    if (query.until) {
        conditions.append(QStringLiteral("clip.lastUsedAt < ?"));
        built.arguments.append(StoredInstant::format(*query.until));
    }
    if (query.collection) {
        // The group's members come from the membership key (collectionId, clipId) directly.
        conditions.append(QStringLiteral(
            "clip.id IN (SELECT clipId FROM collectionItem WHERE collectionId = ?)"));
        built.arguments.append(*query.collection);
    }
    if (!conditions.isEmpty())
        built.sql += u" WHERE " + conditions.join(QStringLiteral(" AND "));
    if (query.collection) {
        built.sql += QStringLiteral(" ORDER BY (SELECT ci.addedAt FROM collectionItem ci WHERE "
                                    "ci.clipId = clip.id AND ci.collectionId = ?) DESC LIMIT ?");
        built.arguments.append(*query.collection);
    } else {
        built.sql += orderingClause(query.sort);
    }
    built.arguments.append(qint64(query.limit));
    return built;
}

// Creates the folder that holds the database: missing parents as usual, the folder itself
// user-only.
void createFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        throw DatabaseError(SQLITE_CANTOPEN, u"Cannot create the folder " + parent);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw DatabaseError(SQLITE_CANTOPEN,
                            u"Cannot create the folder " + folder + u": "
                                + QString::fromLocal8Bit(std::strerror(errno)));
}

// Creates a missing database file as user-only before SQLite does (SQLite would use 0644).
void createUserOnlyFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        throw DatabaseError(SQLITE_CANTOPEN,
                            u"Cannot create the database " + path + u": "
                                + QString::fromLocal8Bit(std::strerror(errno)));
}

// The database and the files SQLite keeps beside it are readable by the user only (the log
// and shared-memory files take the database's mode when SQLite creates them).
void restrictToUser(const QString &path)
{
    for (const QString &file : { path, QString(path + u"-wal"), QString(path + u"-shm") }) {
        const QByteArray native = QFile::encodeName(file);
        struct stat info
        {
        };
        if (::stat(native.constData(), &info) == 0 && (info.st_mode & 077) != 0)
            ::chmod(native.constData(), info.st_mode & 0700);
    }
}

// Refuses a file that is not a database or is damaged, before anything writes to it.
void checkIntegrity(Connection &db)
{
    db.prepareUncached(u"PRAGMA schema_version").execute();
    Statement check = db.prepareUncached(u"PRAGMA quick_check");
    if (check.step()) {
        const QString verdict = check.text(0);
        if (verdict != QLatin1StringView("ok"))
            throw DatabaseError(SQLITE_CORRUPT, u"database disk image is malformed: " + verdict);
    }
}

// Keeps the planner's figures (sqlite_stat1) for clip current, so that it knows, for example,
// that most clips are texts and a kind filter is best served by walking the listing order's
// index and stopping at the limit. Measuring reads every index of clip (about a second for a
// million clips), so it runs only when there are no figures yet or the table has more than
// doubled since they were taken; the largest id stands in for the row count, which would
// itself need a scan.
void refreshStatistics(Connection &db)
{
    Statement stored = db.prepareUncached(
        u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'");
    qint64 measured = 0;
    if (stored.scalarInt64() > 0) {
        Statement figures =
            db.prepareUncached(u"SELECT stat FROM sqlite_stat1 WHERE tbl = 'clip' AND idx = "
                               u"'clip_on_isPinned_lastUsedAt'");
        if (figures.step())
            measured = figures.text(0).section(u' ', 0, 0).toLongLong();
    }
    const qint64 largestId =
        db.prepareUncached(u"SELECT COALESCE(MAX(id), 0) FROM clip").scalarInt64();
    if (largestId == 0 || (measured > 0 && largestId <= 2 * measured))
        return;
    try {
        db.executeScript(QStringLiteral("ANALYZE clip"));
    } catch (const DatabaseError &e) {
        // The figures only speed up reads; a history that cannot take them (a full disk, say)
        // still opens and answers every query.
        qCWarning(lcStore) << "Cannot measure the history for the query planner:" << e.message();
    }
}

} // namespace

// --- Enumerations -----------------------------------------------------------------------------

QString toString(ClipStore::Filter filter)
{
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
    auto optional = [](const auto &value, size_t s) {
        return value ? qHashMulti(s, true, *value) : qHashMulti(s, false);
    };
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
    ClipDatabase::migrate(*writer);
    m_shared = std::make_shared<ClipStoreShared>(std::move(writer), QString());
}

ClipStore::~ClipStore() = default;

std::shared_ptr<ClipStore> ClipStore::onDisk(const QString &path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    createFolder(QFileInfo(file).absolutePath());
    createUserOnlyFile(file);

    // Declared before the writer, so that a refused file loses its connection first and then
    // the companion files this opening made.
    CompanionFileGuard companions(file);
    auto writer = std::make_unique<Connection>(file, Connection::Mode::readWriteCreate);
    writer->setBusyTimeout(busyTimeoutMs);
    // Closing the last connection of a WAL database checkpoints the log into the file and
    // deletes it; a file refused here must keep both exactly as they were.
    sqlite3_db_config(writer->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    checkIntegrity(*writer);
    sqlite3_db_config(writer->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    companions.keep();
    restrictToUser(file);
    writer->prepareUncached(u"PRAGMA journal_mode = WAL").execute();
    writer->executeScript(QStringLiteral("PRAGMA synchronous = NORMAL"));
    ClipDatabase::migrate(*writer);
    refreshStatistics(*writer);
    restrictToUser(file);
    return std::shared_ptr<ClipStore>(
        new ClipStore(std::make_shared<ClipStoreShared>(std::move(writer), file)));
}

std::shared_ptr<ClipStore> ClipStore::openReadOnly(const QString &path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(file).isFile())
        throw DatabaseError(SQLITE_CANTOPEN, u"There is no history database at " + file);
    CompanionFileGuard companions(file);
    auto reader = std::make_unique<Connection>(file, Connection::Mode::readOnly);
    reader->setBusyTimeout(busyTimeoutMs);
    checkIntegrity(*reader);
    const QStringList applied = ClipDatabase::appliedMigrations(*reader);
    for (const ClipDatabase::Migration &migration : ClipDatabase::migrator()) {
        if (!migration.speedOnly && !applied.contains(migration.identifier))
            throw DatabaseError(SQLITE_ERROR,
                                u"The history database at " + file
                                    + u" has an older schema; it is upgraded when Quillet starts");
    }
    companions.keep();
    return std::shared_ptr<ClipStore>(new ClipStore(
        std::make_shared<ClipStoreShared>(std::move(reader), file, Connection::Mode::readOnly)));
}

std::shared_ptr<ClipStore> ClipStore::inMemory()
{
    return std::make_shared<ClipStore>(std::make_unique<Connection>(
        QStringLiteral(":memory:"), Connection::Mode::readWriteCreate));
}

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

// --- Rows -------------------------------------------------------------------------------------

namespace {

// Reads an instant in the stored form "yyyy-MM-dd HH:mm:ss.zzz" straight from the row's bytes;
// Qt's pattern parser costs several microseconds per value, which adds up over a listing of
// hundreds of rows. Any other form goes through Statement::instant.
QDateTime decodeInstant(const Statement &row, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row.handle(), column));
    if (text && sqlite3_column_bytes(row.handle(), column) == 23) {
        int fields[7] = {};
        const int widths[7] = { 4, 2, 2, 2, 2, 2, 3 };
        const char separators[7] = { '-', '-', ' ', ':', ':', '.', '\0' };
        const char *p = text;
        bool ok = true;
        for (int f = 0; f < 7 && ok; ++f) {
            for (int i = 0; i < widths[f]; ++i, ++p) {
                if (*p < '0' || *p > '9') {
                    ok = false;
                    break;
                }
                fields[f] = fields[f] * 10 + (*p - '0');
            }
            if (ok && *p++ != separators[f])
                ok = false;
        }
        if (ok) {
            const QDate date(fields[0], fields[1], fields[2]);
            const QTime time(fields[3], fields[4], fields[5], fields[6]);
            if (date.isValid() && time.isValid())
                return QDateTime(date, time, Qt::UTC);
        }
    }
    return row.instant(column);
}

} // namespace

ClipItem ClipStore::decodeClip(const Statement &row)
{
    ClipItem item;
    const int count = row.columnCount();
    for (int i = 0; i < count; ++i) {
        const QString column = row.columnName(i);
        if (column == u"id")
            item.id = row.optionalInt64(i);
        else if (column == u"kind")
            item.kind = clipKindFromString(row.text(i)).value_or(ClipKind::text);
        else if (column == u"contentHash")
            item.contentHash = row.text(i);
        else if (column == u"text")
            item.text = row.optionalText(i);
        else if (column == u"rtf")
            item.rtf = row.optionalBlob(i);
        else if (column == u"html")
            item.html = row.optionalText(i);
        else if (column == u"imagePath")
            item.imagePath = row.optionalText(i);
        else if (column == u"imageWidth")
            item.imageWidth = row.optionalInt32(i);
        else if (column == u"imageHeight")
            item.imageHeight = row.optionalInt32(i);
        else if (column == u"sourceAppBundleID")
            item.sourceAppBundleID = row.optionalText(i);
        else if (column == u"sourceAppName")
            item.sourceAppName = row.optionalText(i);
        else if (column == u"sourceURL")
            item.sourceURL = row.optionalText(i);
        else if (column == u"sourceTitle")
            item.sourceTitle = row.optionalText(i);
        else if (column == u"isPinned")
            item.isPinned = row.boolean(i);
        else if (column == u"createdAt")
            item.createdAt = decodeInstant(row, i);
        else if (column == u"lastUsedAt")
            item.lastUsedAt = decodeInstant(row, i);
        else if (column == u"copyCount")
            item.copyCount = row.int32(i);
        else if (column == u"ocrText")
            item.ocrText = row.optionalText(i);
        else if (column == u"keyword")
            item.keyword = row.optionalText(i);
        else if (column == u"name")
            item.name = row.optionalText(i);
        else if (column == u"byteSize")
            item.byteSize = row.int32(i);
    }
    return item;
}

// --- Writes -----------------------------------------------------------------------------------

ClipItem ClipStore::upsert(const ClipItem &item)
{
    return write([&](Connection &db) {
        Statement select = db.prepare(u"SELECT * FROM clip WHERE contentHash = ?");
        select.bind(1, item.contentHash);
        if (select.step()) {
            ClipItem stored = decodeClip(select);
            select.reset();
            stored.lastUsedAt = item.lastUsedAt;
            stored.copyCount += 1;
            stored.sourceAppBundleID = item.sourceAppBundleID;
            stored.sourceAppName = item.sourceAppName;
            stored.sourceURL = item.sourceURL;
            stored.sourceTitle = item.sourceTitle;
            Statement update = db.prepare(updateClipSql);
            bindClipColumns(update, stored);
            update.bind(21, *stored.id);
            update.execute();
            return stored;
        }
        Statement insert = db.prepare(insertClipSql);
        bindClipColumns(insert, item);
        insert.execute();
        ClipItem inserted = item;
        inserted.id = db.lastInsertRowId();
        return inserted;
    });
}

QStringList ClipStore::prune(int limit)
{
    if (limit < 1)
        return {};
    return write([&](Connection &db) {
        QStringList ids;
        QStringList paths;
        Statement select = db.prepare(
            u"SELECT id, imagePath FROM clip WHERE isPinned = 0 AND keyword IS NULL AND id NOT IN "
            u"(SELECT clipId FROM collectionItem)\nORDER BY lastUsedAt DESC LIMIT -1 OFFSET ?");
        select.bind(1, limit);
        while (select.step()) {
            ids.append(QString::number(select.int64(0)));
            if (!select.isNull(1))
                paths.append(select.text(1));
        }
        if (ids.isEmpty())
            return QStringList();
        // The ids are integers read from the database itself, written as decimal digits.
        db.prepareUncached(QString(u"DELETE FROM clip WHERE id IN (" + ids.join(u',') + u')'))
            .execute();
        return paths;
    });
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
        db.prepare(u"UPDATE clip SET isPinned = ? WHERE id = ?")
            .bindAll(qint64(pinned ? 1 : 0), id)
            .execute();
    });
}

namespace {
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
        Statement select = db.prepare(u"SELECT imagePath FROM clip WHERE id = ?");
        select.bind(1, id);
        if (select.step())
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
        Statement select = db.prepare(u"SELECT imagePath FROM clip WHERE imagePath IS NOT NULL");
        while (select.step())
            paths.append(select.text(0));
        db.prepare(u"DELETE FROM clip").execute();
        return paths;
    });
}

// --- Reads ------------------------------------------------------------------------------------

std::optional<QString> ClipStore::fullTextPattern(Connection &db, QStringView text)
{
    // SQLite's own "ascii" tokenizer splits the text, so the pattern agrees with FTS5's notion
    // of a bareword.
    fts5_api *api = nullptr;
    {
        Statement statement = db.prepare(u"SELECT fts5(?1)");
        sqlite3_bind_pointer(statement.handle(), 1, &api, "fts5_api_ptr", nullptr);
        statement.execute();
    }
    if (!api)
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("FTS5 is not available"));
    void *userData = nullptr;
    fts5_tokenizer tokenizer {};
    if (api->xFindTokenizer(api, "ascii", &userData, &tokenizer) != SQLITE_OK)
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("the ascii tokenizer is not available"));
    Fts5Tokenizer *instance = nullptr;
    if (tokenizer.xCreate(userData, nullptr, 0, &instance) != SQLITE_OK)
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("cannot create the ascii tokenizer"));

    QStringList tokens;
    const QByteArray utf8 = text.toUtf8();
    const int rc = tokenizer.xTokenize(
        instance, &tokens, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
        [](void *context, int flags, const char *token, int size, int, int) -> int {
            if (!(flags & FTS5_TOKEN_COLOCATED))
                static_cast<QStringList *>(context)->append(QString::fromUtf8(token, size));
            return SQLITE_OK;
        });
    tokenizer.xDelete(instance);
    if (rc != SQLITE_OK || tokens.isEmpty())
        return std::nullopt;

    QString pattern;
    for (const QString &token : std::as_const(tokens)) {
        if (!pattern.isEmpty())
            pattern += u' ';
        pattern += token + u'*';
    }

    // Let FTS5 itself judge the pattern against a scratch table of this connection.
    auto probe = [&] {
        Statement check =
            db.prepare(u"SELECT 1 FROM temp.fts_pattern_check WHERE fts_pattern_check MATCH ?");
        check.bind(1, pattern);
        check.execute();
    };
    try {
        try {
            probe();
        } catch (const DatabaseError &e) {
            if (!e.message().contains(QLatin1StringView("no such table")))
                throw;
            db.executeScript(QStringLiteral(
                "CREATE VIRTUAL TABLE IF NOT EXISTS temp.fts_pattern_check USING fts5(x)"));
            probe();
        }
    } catch (const DatabaseError &) {
        return std::nullopt;
    }
    return pattern;
}

QList<ClipItem> ClipStore::fetch(Connection &db, const Query &query)
{
    const BuiltQuery built = buildQuery(db, query);
    Statement statement = db.prepare(built.sql);
    int index = 0;
    for (const Argument &argument : built.arguments) {
        ++index;
        if (const auto *text = std::get_if<QString>(&argument))
            statement.bind(index, *text);
        else
            statement.bind(index, std::get<qint64>(argument));
    }
    QList<ClipItem> items;
    while (statement.step())
        items.append(decodeClip(statement));
    return items;
}

QList<ClipItem> ClipStore::fetch(const Query &query) const
{
    return read([&](Connection &db) { return fetch(db, query); });
}

std::optional<ClipItem> ClipStore::item(qint64 id) const
{
    return read([&](Connection &db) -> std::optional<ClipItem> {
        Statement select = db.prepare(u"SELECT * FROM clip WHERE id = ?");
        select.bind(1, id);
        if (!select.step())
            return std::nullopt;
        return decodeClip(select);
    });
}

std::optional<ClipItem> ClipStore::itemWithKeyword(const QString &keyword) const
{
    return read([&](Connection &db) -> std::optional<ClipItem> {
        Statement select = db.prepare(u"SELECT * FROM clip WHERE keyword = ?");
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
    Statement select = db.prepare(u"SELECT * FROM collection ORDER BY sortOrder ASC, name ASC");
    while (select.step())
        collections.append(decodeCollection(select));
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
    const QString groupName = validGroupName(name);
    return write([&](Connection &db) {
        Statement existing = db.prepare(u"SELECT * FROM collection WHERE LOWER(name) = LOWER(?) "
                                        u"ORDER BY sortOrder, id LIMIT 1");
        existing.bind(1, groupName);
        if (existing.step())
            return decodeCollection(existing);
        ClipCollection collection;
        collection.name = groupName;
        collection.createdAt = StoredInstant::normalized(now);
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
    QSet<QString> tables { QStringLiteral("clip") };
    if (query.text.trimmed().size() >= 2)
        tables.insert(QStringLiteral("clip_ft"));
    if (query.collection)
        tables.insert(QStringLiteral("collectionItem"));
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
