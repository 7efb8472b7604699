#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The alert shown when the history cannot be opened at start-up, and what its buttons do.
// Main thread only (it creates widgets). Nothing here throws; a file that cannot be moved is
// skipped.
namespace StartupFailure {

enum class Choice {
    ResetHistory, // move the database aside, start a new instance, quit
    Quit,
};

// The alert's message, "Quillet couldn't open its history".
QString message();

// The alert's informative text: the error's description (or "Unknown error"), a blank line and
// the database's path.
QString informativeText(const std::optional<QString> &error, const QString &databasePath);

// Renames the database and its "-wal" and "-shm" companions, in that order, to the same name
// followed by ".broken-" and `stampSeconds`, in the same folder. A missing file or a failed
// rename is skipped. Returns the new paths of the files that were moved.
QStringList moveAside(const QString &databasePath, qint64 stampSeconds);

// Shows the critical alert without blocking and calls `decided` once with the user's choice.
// The alert deletes itself. Nothing on disk is touched here.
void ask(const std::optional<QString> &error, const QString &databasePath,
         std::function<void(Choice)> decided);

// The text shown when Reset History could not move the database at `databasePath` aside.
QString notMovedText(const QString &databasePath);

// Shows that Reset History could not move the database aside (its folder or the file cannot be
// changed), without blocking; calls `closed` once when the alert goes.
void tellNotMoved(const QString &databasePath, std::function<void()> closed);

} // namespace StartupFailure
