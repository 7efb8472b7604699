/*
 * Wraps one SQLite handle. The constructor refuses files that exist but lack SQLite's header,
 * opens with flags chosen by mode and turns on foreign keys. prepare() caches statements by their
 * UTF-8 text, and giveBack() returns them to the cache. While change tracking is on, three hooks
 * work together: the update hook gathers table names for the open transaction, the commit hook
 * moves them to the committed set, and the rollback hook drops them. The caller then collects that
 * set with takeCommittedTables(). CompanionFileGuard removes the -wal and -shm files that did not
 * exist when it was built.
 */
#include "core/store/Connection.h"

#include <QFile>
#include <QUrl>

#include "core/store/DatabaseError.h"

#include <sqlite3.h>

namespace {

// A cache this large holds every statement the store builds; texts beyond it are prepared per
// use so that unusual query combinations cannot grow it without bound.
constexpr qsizetype maxCachedStatements = 96;

// Every mode adds SQLITE_OPEN_NOMUTEX, so SQLite does no locking on the handle and one connection
// must not be used by two threads at once. The immutable mode adds SQLITE_OPEN_URI because the
// constructor passes a file: URI for it.
int openFlags(Connection::Mode mode)
{
    const int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Connection::Mode::readWriteCreate:
        return flags | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case Connection::Mode::readWrite:
        return flags | SQLITE_OPEN_READWRITE;
    case Connection::Mode::readOnly:
        return flags | SQLITE_OPEN_READONLY;
    case Connection::Mode::readOnlyImmutable:
        return flags | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    }
    return flags;
}

// Runs for each changed row and records only the table's name; the operation and rowid are
// ignored. Example: an insert that writes clip_ft_data is recorded as "clip_ft".
void onUpdate(void *context, int, const char *, const char *table, sqlite3_int64)
{
    auto *pending = static_cast<QSet<QString> *>(context);
    QString name = QString::fromUtf8(table);
    // The full-text index changes through its shadow tables (clip_ft_data, ...).
    if (name.startsWith(QLatin1StringView("clip_ft_")))
        name = QStringLiteral("clip_ft");
    pending->insert(name);
}

} // namespace

namespace {
// A file that exists but does not begin with SQLite's header is refused before SQLite opens it:
// with a "-wal" file beside it SQLite would otherwise create the shared-memory file before
// finding out, and a file that is not ours must be left exactly as it is.
void refuseForeignFile(const QString &path)
{
    if (path.isEmpty() || path == QLatin1StringView(":memory:"))
        return;
    QFile file(path);
    if (!file.exists() || file.size() == 0 || !file.open(QIODevice::ReadOnly))
        return;
    static constexpr char header[] = "SQLite format 3"; // followed by a NUL byte
    // sizeof counts the terminating NUL, so 16 bytes are compared. A file shorter than that also
    // fails. Missing or empty files pass so that SQLite can create or initialise them.
    if (file.read(sizeof header) != QByteArray(header, sizeof header))
        throw DatabaseError(SQLITE_NOTADB, QStringLiteral("file is not a database"));
}
} // namespace

Connection::Connection(const QString &path, Mode mode)
    : m_path(path)
{
    refuseForeignFile(path);
    QByteArray file = path.toUtf8();
    if (mode == Mode::readOnlyImmutable)
        file = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    const int rc = sqlite3_open_v2(file.constData(), &m_db, openFlags(mode), nullptr);
    // A handle can exist even when opening fails, so the message and extended code come from it
    // when present and from the bare return code otherwise. The handle is closed in both cases.
    if (rc != SQLITE_OK) {
        const QString message =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = m_db ? sqlite3_extended_errcode(m_db) : rc;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseError(code, message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // A throwing constructor runs no destructor, so the handle is closed here before rethrowing.
    try {
        executeScript(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

Connection::~Connection()
{
    for (const CachedStatement &cached : std::as_const(m_cache))
        sqlite3_finalize(cached.stmt);
    m_cache.clear();
    // Clears the hooks so that no callback is left pointing at this object's sets.
    setChangeTrackingEnabled(false);
    // close_v2 defers the close until outstanding uncached statements are finalized.
    sqlite3_close_v2(m_db);
}

Statement Connection::prepare(QStringView sql)
{
    const QByteArray key = sql.toUtf8();
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        // The same text can be in use already, for example a query run inside its own result loop.
        // An uncached copy is returned then, so two Statements never share one sqlite3_stmt.
        if (it->inUse)
            return prepareUncached(sql);
        it->inUse = true;
        return Statement(this, it->stmt, true);
    }
    // Once 96 texts are cached, any new text is prepared on each use and is not kept.
    if (m_cache.size() >= maxCachedStatements)
        return prepareUncached(sql);
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, key.constData(), int(key.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        throwLastError(rc);
    if (!stmt) // only white space or a comment
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("empty statement"));
    m_cache.insert(key, CachedStatement { stmt, true });
    return Statement(this, stmt, true);
}

Statement Connection::prepareUncached(QStringView sql)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        throwLastError(rc);
    if (!stmt)
        throw DatabaseError(SQLITE_MISUSE, QStringLiteral("empty statement"));
    return Statement(this, stmt, false);
}

void Connection::giveBack(sqlite3_stmt *stmt) noexcept
{
    // Clears the flag only when the cached entry is this exact handle, so finishing an uncached
    // copy of the same text leaves the cached one marked busy.
    auto it = m_cache.find(QByteArray(sqlite3_sql(stmt)));
    if (it != m_cache.end() && it->stmt == stmt)
        it->inUse = false;
}

void Connection::executeScript(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, text.constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message =
            error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw DatabaseError(sqlite3_extended_errcode(m_db), message);
    }
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

bool Connection::isInTransaction() const
{
    // SQLite's autocommit flag is zero while a BEGIN is open.
    return sqlite3_get_autocommit(m_db) == 0;
}

void Connection::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

void Connection::setChangeTrackingEnabled(bool enabled)
{
    if (!m_db)
        return;
    if (!enabled) {
        sqlite3_update_hook(m_db, nullptr, nullptr);
        sqlite3_commit_hook(m_db, nullptr, nullptr);
        sqlite3_rollback_hook(m_db, nullptr, nullptr);
        m_pendingTables.clear();
        return;
    }
    // Row changes gather in m_pendingTables for the open transaction. Returning 0 from the commit
    // hook lets the commit go ahead, because a nonzero value would turn it into a rollback. A
    // rollback discards what was pending, so the tables of a rolled-back insert never reach the
    // committed set.
    sqlite3_update_hook(m_db, &onUpdate, &m_pendingTables);
    sqlite3_commit_hook(
        m_db,
        [](void *context) -> int {
            auto *self = static_cast<Connection *>(context);
            self->m_committedTables.unite(self->m_pendingTables);
            self->m_pendingTables.clear();
            return 0;
        },
        this);
    sqlite3_rollback_hook(
        m_db, [](void *context) { static_cast<Connection *>(context)->m_pendingTables.clear(); },
        this);
}

QSet<QString> Connection::takeCommittedTables()
{
    // Empties the set as it returns it, so each committed change is reported once.
    return std::exchange(m_committedTables, {});
}

void Connection::throwLastError(int rc) const
{
    int code = sqlite3_extended_errcode(m_db);
    // The connection's code can be stale when the failing call was not the last one to set it.
    if ((code & 0xff) != (rc & 0xff))
        code = rc;
    throw DatabaseError(code, QString::fromUtf8(sqlite3_errmsg(m_db)));
}

CompanionFileGuard::CompanionFileGuard(const QString &path)
{
    // Only companions missing now are recorded, so the destructor leaves files that existed
    // beforehand alone.
    for (const QString &companion : { QString(path + u"-wal"), QString(path + u"-shm") })
        if (!QFile::exists(companion))
            m_created << companion;
}

CompanionFileGuard::~CompanionFileGuard()
{
    for (const QString &companion : std::as_const(m_created))
        QFile::remove(companion);
}


bool Connection::hasTable(QStringView name)
{
    // Cached answers stay valid only while schema_version is unchanged; any schema change empties
    // the cache.
    const qint64 schema = prepare(u"PRAGMA schema_version").scalarInt64();
    if (schema != m_knownTablesSchema) {
        m_knownTables.clear();
        m_knownTablesSchema = schema;
    }
    const QString key = name.toString();
    if (auto it = m_knownTables.constFind(key); it != m_knownTables.cend())
        return *it;
    // Only entries of type 'table' count, so a view or index with this name reports false.
    Statement select = prepare(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    select.bind(1, name);
    const bool exists = select.scalarInt64() > 0;
    m_knownTables.insert(key, exists);
    return exists;
}
