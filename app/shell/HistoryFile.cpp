/*
 * Keeps the history folder user-only, and the database with its SQLite companions user-only.
 * Before the database is opened, it checks that these files can be written. It also turns a failed
 * save into the sentence shown to the user. Each function stands alone and keeps no state.
 */
#include "app/shell/HistoryFile.h"

#include "core/store/DatabaseError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryFile {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The empty suffix is the database itself; "-wal" and "-shm" are SQLite's companions beside it.
const QString companions[] = { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") };

} // namespace

std::optional<Identity> identity(const QString &path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so the identity is that of the file a link points to.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity { info.st_dev, info.st_ino };
}

void prepareFolder(const QString &folder)
{
    // mkpath makes only the parents. The folder itself is made by ::mkdir with 0700; the umask may
    // still narrow that, and the chmod below restores it.
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent))
        throw std::runtime_error(
            QStringLiteral("Cannot create the folder %1").arg(parent).toStdString());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1: %2")
                                     .arg(folder, systemError(errno))
                                     .toStdString());
    struct stat info
    {
    };
    // The 07777 mask also covers the setuid, setgid and sticky bits; a folder at 0755 is changed
    // to 0700. A failed chmod is ignored.
    if (::stat(native.constData(), &info) == 0 && (info.st_mode & 07777) != 0700)
        ::chmod(native.constData(), 0700);
}

void restrictFiles(const QString &databasePath)
{
    for (const QString &suffix : companions) {
        const QByteArray native = QFile::encodeName(databasePath + suffix);
        struct stat info
        {
        };
        // lstat does not follow links, so a symbolic link or missing companion is left as it is;
        // only regular files are changed.
        if (::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode)
            && (info.st_mode & 07777) != 0600)
            ::chmod(native.constData(), 0600);
    }
}

std::optional<QString> writeProblem(const QString &databasePath)
{
    const QString folder = QFileInfo(databasePath).absolutePath();
    // SQLite makes and removes its "-wal" and "-shm" files beside the database.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The history folder %1 cannot be written (%2).")
            .arg(folder, systemError(errno));
    for (const QString &suffix : companions) {
        const QString file = databasePath + suffix;
        const QByteArray native = QFile::encodeName(file);
        // A companion that does not exist yet is skipped; SQLite will create it in the folder
        // checked above.
        if (::access(native.constData(), F_OK) != 0)
            continue;
        // errno comes from this call, for example a read-only file system or a permission error.
        if (::access(native.constData(), R_OK | W_OK) != 0)
            return QStringLiteral("The history file %1 cannot be written (%2).")
                .arg(file, systemError(errno));
    }
    return std::nullopt;
}

WriteFailure WriteFailure::from(const std::exception &error)
{
    // Only a DatabaseError carries an SQLite code; any other exception gives code 0, which never
    // matches SQLITE_FULL below.
    if (const auto *database = dynamic_cast<const DatabaseError *>(&error))
        return { database->code(), database->message() };
    return { 0, QString::fromUtf8(error.what()) };
}

QString writeFailureText(const WriteFailure &failure, const QString &databasePath)
{
    // A full disk gets its own sentence without SQLite's message; every other failure shows its
    // reason.
    if (failure.databaseCode == SQLITE_FULL)
        return QStringLiteral("The disk that holds your clipboard history (%1) is full. New "
                              "copies are not saved until there is space again.")
            .arg(databasePath);
    return QStringLiteral("Quillet cannot write to its history at %1 (%2). New copies are not "
                          "saved until this is fixed.")
        .arg(databasePath, failure.reason);
}

} // namespace HistoryFile
