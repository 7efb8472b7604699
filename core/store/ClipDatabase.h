#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Connection;

// The history database's schema as an ordered list of migrations, "v1" to "v7". Each applied
// migration is recorded by its identifier in the table "schema_migrations" of the same
// database, so a database written by any earlier version is brought up to date in place.
//
// Pure functions over a connection the caller owns; same thread rules as Connection.
// Errors: DatabaseError.
namespace ClipDatabase {

struct Migration
{
    QString identifier;
    std::function<void(Connection &)> apply; // runs inside the migration's transaction
    // Adds only indexes: a reader that may not migrate can use a file without it (more slowly).
    bool speedOnly = false;
};

// "v1" .. "v7" in order: "v6" adds indexes for the listing orders, "v7" the character index.
const QList<Migration> &migrator();

// Whether some migration is not yet recorded in `db`.
bool hasPendingMigrations(Connection &db);

// Identifiers already recorded in `db`, in the order they were applied (empty for a new
// database).
QStringList appliedMigrations(Connection &db);

// Runs every migration not yet recorded, in list order, each in its own transaction together
// with its record. A failing migration rolls back, stops the sequence and is thrown; the
// database stays at the last completed migration.
void migrate(Connection &db);

// Runs the migrations up to and including `lastIdentifier` only (for building databases at an
// earlier version, e.g. in tests).
void migrate(Connection &db, const QString &lastIdentifier);

} // namespace ClipDatabase
