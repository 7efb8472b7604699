/*
 * Makes private folders with POSIX calls. makeFolder recurses up to the first existing ancestor
 * and then creates each missing folder on the way down with mode 0700. restrictToUser opens a
 * folder without following links, sets it to 0700, and sets each regular file directly inside it
 * to 0600.
 */
#include "core/store/UserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserFiles {

namespace {
constexpr mode_t folderMode = S_IRWXU;
constexpr mode_t fileMode = S_IRUSR | S_IWUSR;
} // namespace

std::optional<Failure> makeFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return std::nullopt;
    const QString parent = QFileInfo(absolute).path();
    // At the root the parent path equals the path itself, which ends the recursion.
    if (parent != absolute) {
        if (auto failure = makeFolder(parent))
            return failure;
    }
    const QByteArray native = QFile::encodeName(absolute);
    // EEXIST is accepted when the folder appears between the check and mkdir; the isDir test below
    // still rejects a file in its place.
    if (::mkdir(native.constData(), folderMode) != 0 && errno != EEXIST)
        return Failure { absolute, QString::fromLocal8Bit(std::strerror(errno)) };
    if (!QFileInfo(absolute).isDir())
        return Failure { absolute, QStringLiteral("not a folder") };
    return std::nullopt;
}

void restrictToUser(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    const int dir = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir < 0)
        return;
    struct stat status
    {
    };
    // Only the permission and special bits are compared, so chmod runs only when they differ.
    if (::fstat(dir, &status) == 0 && (status.st_mode & 07777) != folderMode)
        ::fchmod(dir, folderMode);
    if (DIR *entries = ::fdopendir(dir)) {
        while (const dirent *entry = ::readdir(entries)) {
            // With AT_SYMLINK_NOFOLLOW a link is seen as a link, not as a regular file, so its
            // target keeps its mode; subfolders are left alone.
            if (::fstatat(dir, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(status.st_mode) && (status.st_mode & 07777) != fileMode)
                ::fchmodat(dir, entry->d_name, fileMode, 0);
        }
        ::closedir(entries); // closes `dir` too
    } else {
        ::close(dir);
    }
}

} // namespace UserFiles
