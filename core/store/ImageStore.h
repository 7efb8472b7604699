#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

// Why a picture could not be stored. Thrown by ImageStore; `kind()` is the closed set of causes.
class ImageStoreError : public std::runtime_error
{
public:
    enum class Kind {
        undecodable, // the bytes are not a picture this program reads
        writeFailed, // making or writing the thumbnail failed
    };

    explicit ImageStoreError(Kind kind);
    Kind kind() const { return m_kind; }

    static QString toString(Kind kind);

private:
    Kind m_kind;
};

// A file or folder of the image store could not be made or written. `path()` names it.
class ImageStoreFileError : public std::runtime_error
{
public:
    ImageStoreFileError(const QString &path, const QString &reason);
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Picture and thumbnail files of image and screenshot clips, kept outside the database.
//
// For a clip whose content hash is H, the captured bytes are kept unchanged in Images/H.png and a
// PNG thumbnail of at most `thumbnailMaxPixel` on each side, with the picture's orientation
// applied, in Thumbs/H.png. "H.png" is the clip's image path. Only names of exactly that form
// (64 lower-case hexadecimal digits and ".png") are ever joined to the folders, so a stored or
// crafted image path can never reach a file outside them.
//
// A plain value without mutable state: copy it freely; every member may be called from any thread.
// Readable formats: PNG, JPEG, TIFF, GIF, BMP and ICO.
class ImageStore
{
public:
    static constexpr int thumbnailMaxPixel = 480;

    struct Saved
    {
        QString relativePath;
        qint64 width = 0;
        qint64 height = 0;
        bool operator==(const Saved &) const = default;
    };

    // Sets Images/ and Thumbs/ under `root` and creates both (images first), with any missing
    // parent folders, each created folder readable by the user only (0700). Existing folders are
    // left as they are. Throws ImageStoreFileError for the first folder that cannot be made.
    explicit ImageStore(const QString &root);

    const QString &imagesDirectory() const { return m_imagesDirectory; }
    const QString &thumbsDirectory() const { return m_thumbsDirectory; }

    // Stores `png` (written as captured, never re-encoded) and its thumbnail under the name
    // derived from `hash`; files already present are left untouched, so saving the same picture
    // twice writes once. A folder removed since construction is made again (0700). Throws
    // ImageStoreError (undecodable before anything is written; writeFailed when only the thumbnail
    // failed, the full picture then stays) or ImageStoreFileError when the full picture cannot be
    // written. Throws std::invalid_argument when `hash` is not 64 lower-case hexadecimal digits.
    Saved save(const QByteArray &png, const QString &hash) const;

    // Removes the picture and the thumbnail of `relativePath`, each independently. Never fails;
    // missing files and names that are not image paths are ignored.
    void remove(const QString &relativePath) const;

    // The local file of the full picture / of the thumbnail of `relativePath`; an empty URL when
    // `relativePath` is not an image path of this store.
    QUrl imageURL(const QString &relativePath) const;
    QUrl thumbnailURL(const QString &relativePath) const;

    // True for "<64 lower-case hex digits>.png", the only names this store reads or writes.
    static bool isValidRelativePath(const QString &relativePath);
    static bool isValidHash(const QString &hash);

    // Pixel size of the first picture in `data` as stored (orientation not applied), read from
    // its header where the format allows; nothing when `data` is not a readable picture.
    static std::optional<QSize> dimensions(const QByteArray &data);

    // Decodes `data`, applies its orientation, scales it so that neither side exceeds
    // `thumbnailMaxPixel` (smaller pictures keep their size) and writes it as PNG to `path`,
    // atomically. Throws ImageStoreError: undecodable, or writeFailed.
    static void writeThumbnail(const QByteArray &data, const QString &path);

private:
    QString m_imagesDirectory;
    QString m_thumbsDirectory;
};
