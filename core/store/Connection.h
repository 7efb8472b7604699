#pragma once

#include "core/store/Statement.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

// One SQLite connection (system libsqlite3, FTS5 built in), with extended result codes and
// foreign keys switched on, and a cache of prepared statements. Not copyable or movable (the
// hooks keep its address).
//
// Thread: one thread at a time; the owner serialises use (ClipStore keeps its writer behind a
// mutex and lends each reader to one task at a time). Errors: DatabaseError everywhere except
// the destructor.
class Connection
{
public:
    enum class Mode {
        readWriteCreate,
        readWrite,
        readOnly,
        // Read-only, and the file is promised not to change while open (SQLite's immutable=1:
        // no locks, no shared memory, no log); for files on read-only media.
        readOnlyImmutable,
    };

    // Opens `path` (":memory:" for a private in-memory database).
    Connection(const QString &path, Mode mode);
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection();

    // A statement from the cache, prepared on first use. `sql` must hold one statement. When the
    // cached statement for this text is in use (a nested use), a fresh uncached one is returned.
    Statement prepare(QStringView sql);
    Statement prepare(const QString &sql) { return prepare(QStringView(sql)); }
    // A statement prepared for one use only (for statements whose text varies, such as those
    // with literal id lists).
    Statement prepareUncached(QStringView sql);
    Statement prepareUncached(const QString &sql) { return prepareUncached(QStringView(sql)); }
    // Runs one or more statements without results (schema scripts, pragmas that return rows
    // are fine: their rows are ignored).
    void executeScript(const QString &sql);

    qint64 lastInsertRowId() const;
    int changes() const;
    bool isInTransaction() const;
    QString path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // Whether the schema has a table (or virtual table) of this name; remembered until the
    // schema changes.
    bool hasTable(QStringView name);

    // Waits up to `milliseconds` for another connection's lock before failing with SQLITE_BUSY.
    void setBusyTimeout(int milliseconds);

    // Change tracking for observers: while enabled, names of tables whose rows were inserted,
    // updated or deleted are collected; a commit moves them to the committed set, a rollback
    // drops them. takeCommittedTables() returns and clears the committed set.
    void setChangeTrackingEnabled(bool enabled);
    QSet<QString> takeCommittedTables();

    [[noreturn]] void throwLastError(int rc) const;

private:
    friend class Statement;
    void giveBack(sqlite3_stmt *stmt) noexcept;

    struct CachedStatement
    {
        sqlite3_stmt *stmt = nullptr;
        bool inUse = false;
    };

    sqlite3 *m_db = nullptr;
    QString m_path;
    QHash<QByteArray, CachedStatement> m_cache; // keyed by the statement's UTF-8 text
    QHash<QString, bool> m_knownTables;
    qint64 m_knownTablesSchema = -1;
    QSet<QString> m_pendingTables;
    QSet<QString> m_committedTables;
};

// Takes away again the "-wal" and "-shm" files that did not exist beside `path` when the guard
// was made, unless `keep()` is called. Opening a WAL database, even read-only, creates both; a
// file that is then refused must be left as it was found. Thread: the creating thread.
class CompanionFileGuard
{
public:
    explicit CompanionFileGuard(const QString &path);
    CompanionFileGuard(const CompanionFileGuard &) = delete;
    CompanionFileGuard &operator=(const CompanionFileGuard &) = delete;
    ~CompanionFileGuard();

    void keep() { m_created.clear(); }

private:
    QStringList m_created;
};

