#pragma once

#include <QDir>
#include <QLatin1StringView>
#include <QStandardPaths>
#include <QString>

// Where the history lives on disk, named once: the data folder ("Tolva" under
// $XDG_DATA_HOME, ~/.local/share/Tolva), the database file in it, and the folders of the image
// store and of site icons. These names are part of the user's files: never change them.
//
// Pure values and functions; any thread.
namespace DataFolder {

inline constexpr QLatin1StringView folderName { "Tolva" };
inline constexpr QLatin1StringView databaseFileName { "clips.sqlite" };
inline constexpr QLatin1StringView imagesFolderName { "Images" };
inline constexpr QLatin1StringView thumbsFolderName { "Thumbs" };
inline constexpr QLatin1StringView faviconsFolderName { "Favicons" };

// $XDG_DATA_HOME/Tolva (computed on each call; creates nothing).
inline QString defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString(folderName));
}

// The database file inside `folder`.
inline QString databasePath(const QString &folder)
{
    return QDir(folder).filePath(QString(databaseFileName));
}

} // namespace DataFolder
