#pragma once

#include "core/store/ClipItem.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <stdexcept>

// A step of staging a file for a drag failed. `path()` names the file or folder, `errorNumber()`
// is the system's errno for it.
class DragExportError : public std::runtime_error
{
public:
    DragExportError(const QString &path, int errorNumber, const QString &what);
    const QString &path() const { return m_path; }
    int errorNumber() const { return m_errorNumber; }

private:
    QString m_path;
    int m_errorNumber;
};

// Stages an image clip as a named file that can be dragged out of the panel into other
// applications (file managers, mail, chat, editors).
//
// File names are safe on Linux file systems and on the FAT/exFAT/NTFS drives users drag to:
// no '/', '\\', ':', line break or control character, no leading '-' or '.', at most
// `maxNameLength` user-perceived characters and `maxNameBytes` bytes of UTF-8 before the
// extension.
//
// Naming is pure and may run on any thread. stagedFile() touches the file system; call it from
// one thread at a time per folder (the panel calls it on the main thread). It throws
// DragExportError for the step that failed and nothing else.
namespace DragExport {

inline constexpr qsizetype maxNameLength = 80;
// Leaves room for "." and an extension within the 255 bytes of a Linux file name.
inline constexpr qsizetype maxNameBytes = 240;

// Formats the time stamp of an unnamed picture, "yyyy-MM-dd 'at' HH.mm.ss", with the same
// digits and words in every locale. A plain value; any thread.
class StampFormatter
{
public:
    // In the system's time zone as it is at each call.
    StampFormatter() = default;
    explicit StampFormatter(const QTimeZone &zone)
        : m_zone(zone)
    { }
    QString format(const QDateTime &instant) const;

private:
    std::optional<QTimeZone> m_zone;
};

// The shared formatter in the system's time zone, made on first use.
const StampFormatter &stampFormatter();

// "<name>.<ext>" for a clip with a non-blank name, else "Screenshot <stamp>.<ext>" or
// "Image <stamp>.<ext>" (also when nothing of the name survives sanitized()). The extension is
// that of the clip's image path, "png" when it has none or one that is not 1 to 10 ASCII
// letters and digits.
QString fileName(const ClipItem &item, const StampFormatter &formatter);

// Every '/', ':', '\\', line break, control character, format character (other than the
// zero-width joiner and non-joiner that spell words and emoji) and unpaired surrogate becomes
// '-'; leading '-', '.' and white space go; then the first maxNameLength user-perceived
// characters are kept, fewer when they would take more than maxNameBytes bytes.
QString sanitized(const QString &name);

// The folder the panel stages into: "Quillet Drag" in the user's runtime folder
// ($XDG_RUNTIME_DIR), else in the temporary folder.
QString stagingDirectory();

// Makes `directory` (with missing parents) a folder only the user may enter, replaces any file
// at fileName(item, stampFormatter()) in it by a hard link to `source` (by a copy readable by
// the user only when linking fails, as across file systems) and returns its path. A folder
// that is a symbolic link or belongs to another user is refused.
QString stagedFile(const ClipItem &item, const QString &source, const QString &directory);

} // namespace DragExport
