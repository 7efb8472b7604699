#include "core/store/DatabaseFile.h"

#include "core/store/ClipDatabase.h"
#include "core/store/Connection.h"
#include "core/store/StoreLog.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DatabaseFile {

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

std::optional<DatabaseError> quickCheck(Connection &db)
{
    Statement check = db.prepareUncached(u"PRAGMA quick_check");
    if (check.step()) {
        const QString verdict = check.text(0);
        if (verdict != QLatin1StringView("ok"))
            return DatabaseError(SQLITE_CORRUPT, u"database disk image is malformed: " + verdict);
    }
    return std::nullopt;
}

// The largest id stands in for the row count, which would itself need a scan.
bool statisticsAreStale(Connection &db)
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
    return largestId > 0 && (measured == 0 || largestId > 2 * measured);
}

void refreshStatistics(Connection &db)
{
    try {
        db.executeScript(QStringLiteral("ANALYZE clip"));
    } catch (const DatabaseError &e) {
        // The figures only speed up reads; a history that cannot take them (a full disk, say)
        // still opens and answers every query.
        qCWarning(lcStore) << "Cannot measure the history for the query planner:" << e.message();
    }
}


void refuseForeignDatabase(Connection &db, const QString &path)
{
    // Reading the schema also reads the header: a file that is not a database fails here.
    Statement objects = db.prepareUncached(
        u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    QStringList tables;
    while (objects.step())
        tables.append(objects.text(0));
    const bool empty = tables.isEmpty()
        || (tables.size() == 1 && tables.front() == QLatin1StringView("schema_migrations"));
    if (empty)
        return;
    if (tables.contains(QStringLiteral("clip"))
        && tables.contains(QStringLiteral("schema_migrations"))
        && ClipDatabase::appliedMigrations(db).contains(QStringLiteral("v1")))
        return;
    throw DatabaseError(SQLITE_NOTADB,
                        u"The SQLite database " + path
                            + u" belongs to another program and holds no clipboard history");
}

} // namespace DatabaseFile
