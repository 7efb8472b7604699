#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <sys/types.h>

// The history's files on disk as the running program keeps them: user-only modes, whether they
// can be written, and which file a path names. Plain functions; any thread; errors as stated.
namespace HistoryFile {

// Which file a path names (device and inode): a history deleted or replaced while the program
// has it open names another file, or none.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity &, const Identity &) = default;
};

// The file `path` names now, or nothing when it names none.
std::optional<Identity> identity(const QString &path);

// Creates the data folder (and missing parents) and makes it user-only (0700), whatever mode it
// had and whatever the umask. Throws std::runtime_error with a sentence for the user when the
// folder cannot be created.
void prepareFolder(const QString &folder);

// Makes the database and its "-wal" and "-shm" companions that exist user-only (0600).
void restrictFiles(const QString &databasePath);

// Why the history at `databasePath` could be read but not written (a read-only folder, file or
// companion, a read-only file system), as a sentence for the user; nothing when it can be
// written or does not exist yet in a writable folder.
std::optional<QString> writeProblem(const QString &databasePath);

// Why a copy could not be saved, as a plain value that may cross threads.
struct WriteFailure
{
    int databaseCode = 0; // SQLite's primary result code; 0 when the error was not SQLite's
    QString reason; // SQLite's message or the error's description

    // From a DatabaseError or another exception (a picture that could not be written).
    static WriteFailure from(const std::exception &error);
};

// What the user is told when copies cannot be saved into the history at `databasePath`. Never
// contains clip content.
QString writeFailureText(const WriteFailure &failure, const QString &databasePath);

} // namespace HistoryFile
