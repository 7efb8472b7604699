#pragma once

// Internal to the store: the history file itself — its folder and permissions, whether it is
// ours, whether it is sound, and the planner's figures.

#include "core/store/DatabaseError.h"

#include <QString>

#include <optional>

class Connection;

// Thread: the connection's (the file functions: any). Errors: DatabaseError.
namespace DatabaseFile {

// Creates the folder that holds the database: missing parents as usual, the folder itself
// user-only (0700). A failure throws SQLITE_CANTOPEN.
void createFolder(const QString &folder);
// Creates a missing database file as user-only (0600) before SQLite does (it would use 0644).
void createUserOnlyFile(const QString &path);
// Takes group and other permissions off the database and its "-wal"/"-shm" files.
void restrictToUser(const QString &path);

// Refuses (SQLITE_NOTADB, nothing written) a file that is not an SQLite database, and one
// that holds another program's tables. An empty database, or one whose migrations stopped
// before the first, is ours to fill.
void refuseForeignDatabase(Connection &db, const QString &path);

// SQLite's quick_check of the whole file: page structure, free lists, records, NOT NULL and
// CHECK constraints (not the agreement of indexes with their tables). Returns the damage as a
// DatabaseError (SQLITE_CORRUPT), or nullopt when the file is sound. Reads every page: about
// a second for a million clips.
std::optional<DatabaseError> quickCheck(Connection &db);

// The planner's figures (sqlite_stat1) for clip tell it, for example, that most clips are
// texts and a kind filter is best served by walking the listing order's index and stopping at
// the limit. They are stale when there are none or the history has more than doubled since.
bool statisticsAreStale(Connection &db);
// Measures again (ANALYZE clip; reads every index, about a second for a million clips). A
// failure is logged, not thrown: the figures only speed up reads.
void refreshStatistics(Connection &db);

} // namespace DatabaseFile
