/*
 * Holds the ordered schema migrations of the clip database and applies the ones not yet recorded.
 * Each migration runs in its own transaction, together with the insert of its identifier into
 * schema_migrations, so the schema change and its record commit together. The full-text table
 * clip_ft is an FTS5 index with external content: it reads its text from clip by id and is kept in
 * step by three triggers. Migrations that make more columns searchable drop the index and recreate
 * it over the wider column list. migrateUpTo() walks migrator() in order, skips recorded
 * identifiers and can stop after a given one.
 */
#include "core/store/ClipDatabase.h"

#include "core/store/Connection.h"
#include "core/store/SearchIndex.h"
#include "core/store/Transaction.h"

namespace {

// Created before the applied list is read, so a new database and an existing one take the same
// path.
const QString bookkeeping = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS schema_migrations (identifier TEXT NOT NULL PRIMARY KEY)");

// joined({"text", "name"}, "new.") gives new."text", new."name"; an empty prefix gives just the
// quoted names.
QString joined(const QStringList &columns, const QString &prefix)
{
    QString out;
    for (const QString &column : columns) {
        if (!out.isEmpty())
            out.append(QLatin1StringView(", "));
        out.append(prefix).append(u'"').append(column).append(u'"');
    }
    return out;
}

// The full-text index over `columns` of clip, with its three triggers keeping it in step.
void createFullText(Connection &db, const QStringList &columns)
{
    const QString plain = joined(columns, QString());
    const QString newValues = joined(columns, QStringLiteral("new."));
    const QString oldValues = joined(columns, QStringLiteral("old."));
    // With content='clip', the index stores no copy of the text and reads it from clip through
    // content_rowid. Removing an entry therefore needs the 'delete' command with the old values,
    // which the delete and update triggers send. remove_diacritics 2 makes accented and plain
    // letters match, so "café" is found by "cafe".
    db.executeScript(QStringLiteral("CREATE VIRTUAL TABLE clip_ft USING fts5(%1, content='clip', "
                                    "content_rowid='id', tokenize='unicode61 remove_diacritics 2')")
                         .arg(plain));
    db.executeScript(QStringLiteral("CREATE TRIGGER __clip_ft_ai AFTER INSERT ON clip BEGIN "
                                    "INSERT INTO clip_ft(rowid, %1) VALUES (new.id, %2); END")
                         .arg(plain, newValues));
    db.executeScript(QStringLiteral("CREATE TRIGGER __clip_ft_ad AFTER DELETE ON clip BEGIN "
                                    "INSERT INTO clip_ft(clip_ft, rowid, %1) "
                                    "VALUES ('delete', old.id, %2); END")
                         .arg(plain, oldValues));
    // An update first removes the entry built from the old values, then adds one built from the
    // new values.
    db.executeScript(QStringLiteral("CREATE TRIGGER __clip_ft_au AFTER UPDATE ON clip BEGIN "
                                    "INSERT INTO clip_ft(clip_ft, rowid, %1) "
                                    "VALUES ('delete', old.id, %2); "
                                    "INSERT INTO clip_ft(rowid, %1) VALUES (new.id, %3); END")
                         .arg(plain, oldValues, newValues));
}

// The triggers are created again under the same names, and CREATE TRIGGER without IF NOT EXISTS
// would fail while the old ones remain, so they are dropped first.
void rebuildFullText(Connection &db, const QStringList &columns)
{
    for (const char *suffix : { "ai", "ad", "au" })
        db.executeScript(
            QStringLiteral("DROP TRIGGER IF EXISTS __clip_ft_%1").arg(QLatin1StringView(suffix)));
    db.executeScript(QStringLiteral("DROP TABLE clip_ft"));
    createFullText(db, columns);
    // 'rebuild' refills the new index from every existing row of clip, including the newly added
    // columns.
    db.executeScript(QStringLiteral("INSERT INTO clip_ft(clip_ft) VALUES('rebuild')"));
}

// The columns indexed by v1; later migrations append to this list, so their indexes keep these
// columns first.
const QStringList v1FullText { QStringLiteral("text"), QStringLiteral("sourceTitle"),
                               QStringLiteral("sourceURL"), QStringLiteral("sourceAppName") };

void v1(Connection &db)
{
    // contentHash is UNIQUE, so two rows cannot store the same hash; AUTOINCREMENT keeps ids from
    // being reused after deletes.
    db.executeScript(QStringLiteral("CREATE TABLE clip ("
                                    "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "\"kind\" TEXT NOT NULL, "
                                    "\"contentHash\" TEXT NOT NULL UNIQUE, "
                                    "\"text\" TEXT, "
                                    "\"rtf\" BLOB, "
                                    "\"html\" TEXT, "
                                    "\"imagePath\" TEXT, "
                                    "\"imageWidth\" INTEGER, "
                                    "\"imageHeight\" INTEGER, "
                                    "\"sourceAppBundleID\" TEXT, "
                                    "\"sourceAppName\" TEXT, "
                                    "\"sourceURL\" TEXT, "
                                    "\"sourceTitle\" TEXT, "
                                    "\"isPinned\" BOOLEAN NOT NULL DEFAULT 0, "
                                    "\"createdAt\" DATETIME NOT NULL, "
                                    "\"lastUsedAt\" DATETIME NOT NULL, "
                                    "\"copyCount\" INTEGER NOT NULL DEFAULT 1)"));
    db.executeScript(QStringLiteral("CREATE INDEX clip_on_lastUsedAt ON clip(lastUsedAt)"));
    db.executeScript(QStringLiteral("CREATE INDEX clip_on_kind ON clip(kind)"));
    createFullText(db, v1FullText);
}

void v2(Connection &db)
{
    db.executeScript(QStringLiteral("ALTER TABLE clip ADD COLUMN \"ocrText\" TEXT"));
    // Adds ocrText to the searchable columns and rebuilds the index.
    rebuildFullText(db, v1FullText + QStringList { QStringLiteral("ocrText") });
}

void v3(Connection &db)
{
    db.executeScript(QStringLiteral("ALTER TABLE clip ADD COLUMN \"keyword\" TEXT"));
    // A partial unique index: any number of clips may have a NULL keyword, but no two share a
    // keyword that is not NULL.
    db.executeScript(QStringLiteral(
        "CREATE UNIQUE INDEX clip_on_keyword ON clip(keyword) WHERE keyword IS NOT NULL"));
}

void v4(Connection &db)
{
    db.executeScript(QStringLiteral("CREATE TABLE collection ("
                                    "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "\"name\" TEXT NOT NULL, "
                                    "\"createdAt\" DATETIME NOT NULL, "
                                    "\"sortOrder\" INTEGER NOT NULL DEFAULT 0)"));
    // The ON DELETE CASCADE clauses take effect only on a connection where SQLite foreign keys are
    // turned on.
    db.executeScript(QStringLiteral(
        "CREATE TABLE collectionItem ("
        "\"collectionId\" INTEGER NOT NULL REFERENCES collection(id) ON DELETE CASCADE, "
        "\"clipId\" INTEGER NOT NULL REFERENCES clip(id) ON DELETE CASCADE, "
        "\"addedAt\" DATETIME NOT NULL, "
        "PRIMARY KEY (collectionId, clipId))"));
    // The primary key starts with collectionId, so finding the collections of one clip needs this
    // separate index on clipId.
    db.executeScript(QStringLiteral("CREATE INDEX collectionItem_clip ON collectionItem(clipId)"));
}

void v5(Connection &db)
{
    db.executeScript(QStringLiteral("ALTER TABLE clip ADD COLUMN \"name\" TEXT"));
    db.executeScript(
        QStringLiteral("ALTER TABLE clip ADD COLUMN \"byteSize\" INTEGER NOT NULL DEFAULT 0"));
    // Fills byteSize for existing rows. Text counts its bytes, since the CAST to BLOB makes
    // length() count bytes, so "é" counts 2 in UTF-8. Otherwise width times height divided by 2 is
    // used: 100×50 gives 2500, and no dimensions gives 0.
    db.executeScript(QStringLiteral(
        "UPDATE clip SET byteSize = CASE WHEN text IS NOT NULL THEN length(CAST(text AS BLOB)) "
        "ELSE COALESCE(imageWidth, 0) * COALESCE(imageHeight, 0) / 2 END"));
    // Makes the name column searchable as well, and rebuilds the index from existing rows.
    rebuildFullText(db,
                    v1FullText + QStringList { QStringLiteral("ocrText"), QStringLiteral("name") });
}

// Indexes that let every listing order and the insights' period filter walk an index and stop
// at the limit instead of sorting the whole table. Each one matches an ORDER BY of the store's
// queries column for column (all descending, so the index is read backwards).
void v6(Connection &db)
{
    db.executeScript(
        QStringLiteral("CREATE INDEX clip_on_isPinned_lastUsedAt ON clip(isPinned, lastUsedAt)"));
    db.executeScript(
        QStringLiteral("CREATE INDEX clip_on_isPinned_createdAt ON clip(isPinned, createdAt)"));
    db.executeScript(
        QStringLiteral("CREATE INDEX clip_on_copyCount_lastUsedAt ON clip(copyCount, lastUsedAt)"));
    db.executeScript(
        QStringLiteral("CREATE INDEX clip_on_byteSize_lastUsedAt ON clip(byteSize, lastUsedAt)"));
    db.executeScript(QStringLiteral("CREATE INDEX clip_on_createdAt ON clip(createdAt)"));
}

// The character index for one-character searches (see SearchIndex), filled from the clips
// already stored.
void v7(Connection &db)
{
    // Runs inside the same per-migration transaction as every other step.
    SearchIndex::createCharacterIndex(db);
}

void apply(Connection &db, const ClipDatabase::Migration &migration)
{
    // The record insert below shares this transaction, so commit() is reached only after both the
    // schema change and the record have run.
    Transaction transaction(db, Transaction::Kind::immediate);
    migration.apply(db);
    db.prepareUncached(u"INSERT INTO schema_migrations (identifier) VALUES (?)")
        .bind(1, migration.identifier)
        .execute();
    transaction.commit();
}

// With a null lastIdentifier every migration is considered. With "v3", pending ones among v1 to v3
// run and v4 to v7 wait; the stop happens even when that identifier was already applied. An
// identifier not in the list runs them all.
void migrateUpTo(Connection &db, const QString *lastIdentifier)
{
    db.executeScript(bookkeeping);
    // Read once before the loop; pending migrations then run in list order, whatever order the
    // earlier ones were recorded in.
    const QStringList applied = ClipDatabase::appliedMigrations(db);
    for (const ClipDatabase::Migration &migration : ClipDatabase::migrator()) {
        if (!applied.contains(migration.identifier))
            apply(db, migration);
        if (lastIdentifier && migration.identifier == *lastIdentifier)
            return;
    }
}

} // namespace

namespace ClipDatabase {

const QList<Migration> &migrator()
{
    // Identifiers are matched by name against schema_migrations, so one already recorded is never
    // run again, even if its function changes.
    static const QList<Migration> migrations {
        { QStringLiteral("v1"), v1 }, { QStringLiteral("v2"), v2 },
        { QStringLiteral("v3"), v3 }, { QStringLiteral("v4"), v4 },
        { QStringLiteral("v5"), v5 }, { QStringLiteral("v6"), v6, true },
        { QStringLiteral("v7"), v7, true },
    };
    return migrations;
}

QStringList appliedMigrations(Connection &db)
{
    // Checks that the table exists first, so a new database reports no migrations instead of
    // failing on the SELECT.
    Statement exists = db.prepareUncached(
        u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'");
    if (exists.scalarInt64() == 0)
        return {};
    QStringList identifiers;
    Statement select =
        db.prepareUncached(u"SELECT identifier FROM schema_migrations ORDER BY rowid");
    while (select.step())
        identifiers.append(select.text(0));
    return identifiers;
}

bool hasPendingMigrations(Connection &db)
{
    // True as soon as one listed identifier is missing; recorded identifiers that are not in the
    // list are ignored.
    const QStringList applied = appliedMigrations(db);
    for (const Migration &migration : migrator()) {
        if (!applied.contains(migration.identifier))
            return true;
    }
    return false;
}

void migrate(Connection &db)
{
    migrateUpTo(db, nullptr);
}

void migrate(Connection &db, const QString &lastIdentifier)
{
    // Stops after lastIdentifier, which lets a database be brought to an intermediate schema.
    migrateUpTo(db, &lastIdentifier);
}

} // namespace ClipDatabase
