#pragma once

#include <QString>

#include <optional>

// Folders and files that only the user may read: the history's pictures and the site icons.
//
// Pure functions over the file system; any thread. Nothing throws.
namespace UserFiles {

struct Failure
{
    QString path; // the folder that could not be made
    QString reason;
};

// Creates `path` and its missing parents, each new folder with mode 0700. Empty when `path` is
// a folder afterwards.
std::optional<Failure> makeFolder(const QString &path);

// Makes `folder` 0700 and every regular file in it 0600, whatever the umask or an older version
// left; links are not followed. Failures are ignored: the folder stays usable, only less
// private.
void restrictToUser(const QString &folder);

} // namespace UserFiles
