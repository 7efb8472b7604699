/*
 * Gives a path's birth instant in UTC, without following a final symbolic link, else its
 * modification time; when statx itself fails, lstat's modification time is used instead.
 */
#include "platform/linux/StatxFileTimes.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QDateTime instant(qint64 seconds, qint64 nanoseconds)
{
    // Anything below a millisecond is cut off: 5 s and 1 999 999 ns give 5001 ms.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1'000'000, Qt::UTC);
}

} // namespace

std::optional<QDateTime> StatxFileTimes::creationDate(const QString &path) const
{
    const QByteArray native = QFile::encodeName(path);
    struct statx info = {};
    if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info)
        == 0) {
        if (info.stx_mask & STATX_BTIME)
            return instant(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
        if (info.stx_mask & STATX_MTIME)
            return instant(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
        return std::nullopt;
    }
    // Kernels before 4.11 have no statx.
    struct stat plain = {};
    if (::lstat(native.constData(), &plain) != 0)
        return std::nullopt;
    return instant(plain.st_mtim.tv_sec, plain.st_mtim.tv_nsec);
}
