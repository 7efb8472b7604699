/*
 * Turns an image clip into a named file in a staging folder, so that it can be dragged into other
 * applications. stagedFile() first makes the folder private with makeUserFolder(). It then builds
 * the name with fileName(), which either cleans the clip's own name through replaceUnsafe(),
 * withoutLeadingUnsafe() and capped(), or falls back to a kind prefix and a time stamp. Next it
 * removes any file already at that name and hard-links the source there, calling copyFile() when
 * linking fails. Every failing system call goes through fail(), which throws DragExportError
 * carrying the path and errno.
 */
#include "core/paste/DragExport.h"

#include "core/store/TextBreaks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The message reads "<what> <path>: <system text>", for example "Cannot read /a/b.png: " followed
// by strerror's text for the errno.
DragExportError::DragExportError(const QString &path, int errorNumber, const QString &what)
    : std::runtime_error(QStringLiteral("%1 %2: %3")
                             .arg(what, path, QString::fromLocal8Bit(std::strerror(errorNumber)))
                             .toStdString())
    , m_path(path)
    , m_errorNumber(errorNumber)
{ }

namespace DragExport {

namespace {

constexpr mode_t userFolderMode = 0700;
constexpr mode_t userFileMode = 0600;
constexpr qsizetype maxExtensionLength = 10;

// Surrogate scalars reach the category check only when unpaired, because replaceUnsafe() joins
// valid pairs first. The line-break test sees only values up to 0xFFFF, since it takes one UTF-16
// unit.
bool isReplaced(char32_t scalar)
{
    if (scalar == U'/' || scalar == U':' || scalar == U'\\')
        return true;
    if (scalar <= 0xFFFF && TextBreaks::isLineBreak(static_cast<char16_t>(scalar)))
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:
        return true;
    case QChar::Other_Format:
        return scalar != 0x200C && scalar != 0x200D;
    default:
        return false;
    }
}

QString replaceUnsafe(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        char32_t scalar = c.unicode();
        qsizetype width = 1;
        // A valid surrogate pair is judged as one scalar and, if replaced, becomes a single '-'; a
        // lone surrogate is judged by itself.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(c, name.at(i + 1));
            width = 2;
        }
        if (isReplaced(scalar))
            out.append(u'-');
        else
            out.append(name.constData() + i, width);
        // Skips the low surrogate of a pair that was just handled.
        i += width - 1;
    }
    return out;
}

QString withoutLeadingUnsafe(const QString &name)
{
    qsizetype start = 0;
    // Runs after replaceUnsafe(), so "/etc" becomes "-etc" and then "etc", and ".hidden" becomes
    // "hidden".
    while (start < name.size()
           && (name.at(start) == u'-' || name.at(start) == u'.' || name.at(start).isSpace()))
        ++start;
    return name.mid(start);
}

// The longest run of whole user-perceived characters from the start of `text` that has at most
// maxNameLength of them and at most maxNameBytes bytes of UTF-8.
QString capped(const QString &text)
{
    // Counts grapheme clusters, so an emoji joined with zero-width joiners, or a letter with
    // accents, is kept or dropped whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype count = 0;
    qsizetype bytes = 0;
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        // Bytes are added per cluster before the limit check, so the cluster that would cross a
        // limit is left out. For example, 61 four-byte emoji reach 244 bytes, so only the first 60
        // (240 bytes) are kept.
        bytes += QStringView(text).sliced(previous, next - previous).toUtf8().size();
        if (++count > maxNameLength || bytes > maxNameBytes)
            break;
        kept = next;
        previous = next;
    }
    return text.left(kept);
}

QString extension(const ClipItem &item)
{
    const QString suffix = item.imagePath ? QFileInfo(*item.imagePath).suffix() : QString();
    // "photo.JPEG" yields "JPEG". A suffix with non-ASCII characters, punctuation or more than ten
    // characters falls back to "png".
    const bool usable = !suffix.isEmpty() && suffix.size() <= maxExtensionLength
        && std::all_of(suffix.cbegin(), suffix.cend(),
                       [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
    return usable ? suffix : QStringLiteral("png");
}

// The default errno is read at the call, so callers that make other system calls first pass a
// saved value instead.
[[noreturn]] void fail(const QString &path, const char *what, int errorNumber = errno)
{
    throw DragExportError(path, errorNumber, QString::fromLatin1(what));
}

// Makes `folder` and its missing parents, each new one for the user only.
void makeFolders(const QString &folder)
{
    // Existing folders keep their mode; only the final folder is later restricted by
    // makeUserFolder().
    if (QFileInfo(folder).isDir())
        return;
    const QString parent = QFileInfo(folder).absolutePath();
    // Recursion stops at the root, whose parent is itself.
    if (parent != QFileInfo(folder).absoluteFilePath())
        makeFolders(parent);
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is accepted, so a folder made by another process between the check and mkdir is not
    // an error. The process umask can still narrow the mode.
    if (::mkdir(native.constData(), userFolderMode) != 0 && errno != EEXIST)
        fail(folder, "Cannot create folder");
}

void makeUserFolder(const QString &directory)
{
    makeFolders(directory);
    const QByteArray native = QFile::encodeName(directory);
    // Staging folders may sit in a temporary folder every user can write to: someone else may
    // have made the name first, or put a link there.
    struct stat status
    {
    };
    // lstat() reports a symbolic link as itself rather than following it, so a link to a folder
    // fails the S_ISDIR check.
    if (::lstat(native.constData(), &status) != 0)
        fail(directory, "Cannot inspect folder");
    if (!S_ISDIR(status.st_mode))
        fail(directory, "Not a folder", ENOTDIR);
    if (status.st_uid != ::geteuid())
        fail(directory, "Folder belongs to another user", EPERM);
    // Masking with 07777 also covers the setuid, setgid and sticky bits, so any of them triggers a
    // chmod back to 0700.
    if ((status.st_mode & 07777) != userFolderMode
        && ::chmod(native.constData(), userFolderMode) != 0)
        fail(directory, "Cannot restrict folder");
}

void removeExisting(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Both the hard link and the O_EXCL copy fail when the name exists, so an earlier file of the
    // same name goes first; a missing one is fine.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        fail(path, "Cannot replace");
}

bool writeAll(int fd, const char *data, ssize_t size)
{
    // write() may accept fewer bytes than asked, so the loop advances past what was written and
    // retries after a signal interruption. It returns false with errno set on any other error.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void copyFile(const QString &source, const QString &destination)
{
    const QByteArray nativeSource = QFile::encodeName(source);
    const QByteArray nativeDestination = QFile::encodeName(destination);
    const int in = ::open(nativeSource.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail(source, "Cannot read");
    // O_EXCL with O_NOFOLLOW makes the open fail if a file or link appeared at the name after
    // removeExisting(), so nothing is written through it.
    const int out = ::open(nativeDestination.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, userFileMode);
    if (out < 0) {
        // errno is saved because close() may change it before fail() reads it.
        const int error = errno;
        ::close(in);
        fail(destination, "Cannot create", error);
    }
    char chunk[64 * 1024];
    const char *failedStep = nullptr;
    // Write and close failures name the destination; a read failure switches the reported path to
    // the source.
    const QString *failedPath = &destination;
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of zero bytes is end of file and ends the copy normally.
        if (got <= 0) {
            if (got < 0) {
                error = errno;
                failedStep = "Cannot read";
                failedPath = &source;
            }
            break;
        }
        if (!writeAll(out, chunk, got)) {
            error = errno;
            failedStep = "Cannot write";
            break;
        }
    }
    ::close(in);
    // A close error can carry a deferred write error, so it is reported, but only when no earlier
    // step failed; the first failure wins.
    if (::close(out) != 0 && !failedStep) {
        error = errno;
        failedStep = "Cannot write";
    }
    if (failedStep) {
        ::unlink(nativeDestination.constData());
        fail(*failedPath, failedStep, error);
    }
}

} // namespace

QString StampFormatter::format(const QDateTime &instant) const
{
    // The C locale keeps digits and the 'at' literal the same everywhere. Without a zone, the
    // instant is shown in local time as of this call.
    return QLocale::c().toString(m_zone ? instant.toTimeZone(*m_zone) : instant.toLocalTime(),
                                 QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

const StampFormatter &stampFormatter()
{
    // A function-local static is built once, on the first call, even when several threads call at
    // once.
    static const StampFormatter shared;
    return shared;
}

QString sanitized(const QString &name)
{
    return capped(withoutLeadingUnsafe(replaceUnsafe(name)));
}

QString fileName(const ClipItem &item, const StampFormatter &formatter)
{
    const QString ext = extension(item);
    // A missing name becomes empty, so unnamed clips and names that sanitize to nothing both take
    // the stamped branch.
    const QString name = sanitized(item.name.value_or(QString()).trimmed());
    if (!name.isEmpty())
        return name + u'.' + ext;
    const QString prefix =
        item.kind == ClipKind::screenshot ? QStringLiteral("Screenshot") : QStringLiteral("Image");
    return prefix + u' ' + formatter.format(item.createdAt) + u'.' + ext;
}

QString stagingDirectory()
{
    // The user's own runtime folder when the session has one, so that no other user can take
    // the name first; else the shared temporary folder, where stagedFile() refuses a folder
    // that is a link or someone else's.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only when the variable is set and names an existing folder.
    const QString base = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime
                                                                          : QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("Quillet Drag"));
}

QString stagedFile(const ClipItem &item, const QString &source, const QString &directory)
{
    makeUserFolder(directory);
    const QString destination = QDir(directory).filePath(fileName(item, stampFormatter()));
    removeExisting(destination);
    const QByteArray nativeSource = QFile::encodeName(source);
    const QByteArray nativeDestination = QFile::encodeName(destination);
    // AT_SYMLINK_FOLLOW links the file that a symbolic source points to, not the link itself. Any
    // failure, such as EXDEV across file systems, falls back to copyFile().
    if (::linkat(AT_FDCWD, nativeSource.constData(), AT_FDCWD, nativeDestination.constData(),
                 AT_SYMLINK_FOLLOW)
        != 0)
        copyFile(source, destination);
    return destination;
}

} // namespace DragExport
