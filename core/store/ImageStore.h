#pragma once

#include <QByteArray>
#include <QImage>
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
    // parent folders, each created folder readable by the user only (0700). Images/ and Thumbs/
    // are made 0700 and the files in them 0600 even when they existed before (older versions
    // left pictures readable by others). Throws ImageStoreFileError for the first folder that
    // cannot be made.
    explicit ImageStore(const QString &root);

    const QString &imagesDirectory() const { return m_imagesDirectory; }
    const QString &thumbsDirectory() const { return m_thumbsDirectory; }

    // Stores `png` (written as captured, never re-encoded) and its thumbnail under the name
    // derived from `hash`; files already present are left untouched, so saving the same picture
    // twice writes once. Files are written 0600; a folder removed since construction is made
    // again (0700). The thumbnail is made before anything is written, so a picture that does not
    // decode leaves no file. Throws ImageStoreError (undecodable: nothing written; writeFailed
    // when only writing the thumbnail failed, the full picture then stays) or
    // ImageStoreFileError when the full picture cannot be written. Throws std::invalid_argument
    // when `hash` is not 64 lower-case hexadecimal digits.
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
    // atomically, readable by the user only. Throws ImageStoreError: undecodable, or
    // writeFailed.
    static void writeThumbnail(const QByteArray &data, const QString &path);

    // Pictures with more pixels than this are never decoded (a few kilobytes of PNG can claim
    // billions of pixels).
    static constexpr qint64 maxDecodePixels = 256LL * 1024 * 1024;

    // The first picture of `data` with its orientation applied, scaled to `scaledSize` (given in
    // the stored orientation; an invalid size keeps the stored size). PNG and JPEG are scaled
    // while they are decoded, so the full-size picture never exists in memory; other formats
    // are decoded whole (at most 256 MiB of pixels) and then scaled. Null when `data` is not a
    // readable picture, has more than `maxDecodePixels` or fails to decode.
    static QImage decode(const QByteArray &data, QSize scaledSize = {});
    // `image` encoded in `format` ("png", "tiff", …); nothing when the writer fails.
    static std::optional<QByteArray> encode(const QImage &image, const char *format);

private:
    // The thumbnail of `data`, PNG-encoded. Throws ImageStoreError.
    static QByteArray encodeThumbnail(const QByteArray &data);

    QString m_imagesDirectory;
    QString m_thumbsDirectory;
};
