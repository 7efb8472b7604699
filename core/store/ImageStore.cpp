#include "core/store/ImageStore.h"

#include "core/store/DataFolder.h"
#include "core/store/UserFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Formats a capture can bring in. Qt's other image plug-ins (TGA, WBMP, ...) are not offered to
// pasteboard bytes: their loose signatures would take arbitrary data for a picture.
constexpr std::array readableFormats { "png", "jpeg", "tiff", "gif", "bmp", "ico" };

// Largest decoded picture for a thumbnail, in megabytes of pixels (about 64 megapixels at 32 bit).
constexpr int decodeLimitMegabytes = 256;

QByteArray detectFormat(QBuffer &buffer)
{
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    const bool readable = std::any_of(readableFormats.begin(), readableFormats.end(),
                                      [&](const char *f) { return format == f; });
    return readable ? format : QByteArray();
}

constexpr mode_t userFileMode = S_IRUSR | S_IWUSR;

// Creates `path` and its missing parents, each new folder with mode 0700.
void makeUserFolder(const QString &path)
{
    if (const auto failure = UserFiles::makeFolder(path))
        throw ImageStoreFileError(failure->path, failure->reason);
}

// Writes `bytes` to `path` through a temporary file moved into place, readable by the user only.
bool writeUserFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly)
        && ::fchmod(file.handle(), userFileMode) == 0 && file.write(bytes) == bytes.size()
        && file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}

std::string fileErrorMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot write %1: %2").arg(path, reason).toStdString();
}

} // namespace

ImageStoreError::ImageStoreError(Kind kind)
    : std::runtime_error(toString(kind).toStdString())
    , m_kind(kind)
{ }

QString ImageStoreError::toString(Kind kind)
{
    switch (kind) {
    case Kind::undecodable:
        return QStringLiteral("undecodable");
    case Kind::writeFailed:
        return QStringLiteral("writeFailed");
    }
    return {};
}

ImageStoreFileError::ImageStoreFileError(const QString &path, const QString &reason)
    : std::runtime_error(fileErrorMessage(path, reason))
    , m_path(path)
{ }

ImageStore::ImageStore(const QString &root)
    : m_imagesDirectory(QDir(root).filePath(QString(DataFolder::imagesFolderName)))
    , m_thumbsDirectory(QDir(root).filePath(QString(DataFolder::thumbsFolderName)))
{
    makeUserFolder(m_imagesDirectory);
    makeUserFolder(m_thumbsDirectory);
    UserFiles::restrictToUser(m_imagesDirectory);
    UserFiles::restrictToUser(m_thumbsDirectory);
}

bool ImageStore::isValidHash(const QString &hash)
{
    return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

bool ImageStore::isValidRelativePath(const QString &relativePath)
{
    return relativePath.size() == 68 && relativePath.endsWith(QLatin1StringView(".png"))
        && isValidHash(relativePath.first(64));
}

QUrl ImageStore::imageURL(const QString &relativePath) const
{
    if (!isValidRelativePath(relativePath))
        return {};
    return QUrl::fromLocalFile(QDir(m_imagesDirectory).filePath(relativePath));
}

QUrl ImageStore::thumbnailURL(const QString &relativePath) const
{
    if (!isValidRelativePath(relativePath))
        return {};
    return QUrl::fromLocalFile(QDir(m_thumbsDirectory).filePath(relativePath));
}

ImageStore::Saved ImageStore::save(const QByteArray &png, const QString &hash) const
{
    if (!isValidHash(hash))
        throw std::invalid_argument("image name is not a content hash");
    const std::optional<QSize> size = dimensions(png);
    if (!size)
        throw ImageStoreError(ImageStoreError::Kind::undecodable);

    const QString name = hash + QLatin1StringView(".png");
    const QString imageFile = QDir(m_imagesDirectory).filePath(name);
    const QString thumbFile = QDir(m_thumbsDirectory).filePath(name);
    // The thumbnail is made first: a header that reads but pixels that do not decode must
    // leave no picture behind.
    QByteArray thumbnail;
    if (!QFileInfo::exists(thumbFile))
        thumbnail = encodeThumbnail(png);

    if (!QFileInfo::exists(imageFile)) {
        // The folders may have been removed while the program runs (a cleaning tool, the user).
        makeUserFolder(m_imagesDirectory);
        QString error;
        if (!writeUserFile(imageFile, png, &error))
            throw ImageStoreFileError(imageFile, error);
    }
    if (!thumbnail.isEmpty()) {
        try {
            makeUserFolder(m_thumbsDirectory);
        } catch (const ImageStoreFileError &) {
            throw ImageStoreError(ImageStoreError::Kind::writeFailed);
        }
        if (!writeUserFile(thumbFile, thumbnail, nullptr))
            throw ImageStoreError(ImageStoreError::Kind::writeFailed);
    }
    return Saved { name, size->width(), size->height() };
}

void ImageStore::remove(const QString &relativePath) const
{
    if (!isValidRelativePath(relativePath))
        return;
    QFile::remove(QDir(m_imagesDirectory).filePath(relativePath));
    QFile::remove(QDir(m_thumbsDirectory).filePath(relativePath));
}

std::optional<QSize> ImageStore::dimensions(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray format = detectFormat(buffer);
    if (format.isEmpty())
        return std::nullopt;
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return std::nullopt;
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        // The header does not tell (some formats only know after decoding; Qt's GIF reader
        // reports an empty size for a logical screen that the picture's frame then fills).
        reader.setAllocationLimit(decodeLimitMegabytes);
        size = reader.read().size();
    }
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

QImage ImageStore::decode(const QByteArray &data, QSize scaledSize)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    const QByteArray format = detectFormat(buffer);
    if (format.isEmpty())
        return {};
    QImageReader reader(&buffer, format);
    if (!reader.canRead())
        return {};
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > maxDecodePixels)
        return {};
    reader.setAutoTransform(true);
    // Bounds what a format that cannot scale while decoding may allocate for the whole picture.
    reader.setAllocationLimit(decodeLimitMegabytes);
    if (scaledSize.isValid() && !scaledSize.isEmpty() && scaledSize != stored)
        reader.setScaledSize(scaledSize);
    return reader.read();
}

QByteArray ImageStore::encodeThumbnail(const QByteArray &data)
{
    const std::optional<QSize> stored = dimensions(data);
    if (!stored)
        throw ImageStoreError(ImageStoreError::Kind::undecodable);
    QSize target = *stored;
    if (std::max(target.width(), target.height()) > thumbnailMaxPixel) {
        // A very long, thin picture keeps at least one pixel across.
        target = target.scaled(thumbnailMaxPixel, thumbnailMaxPixel, Qt::KeepAspectRatio)
                     .expandedTo(QSize(1, 1));
    }
    const QImage image = decode(data, target);
    if (image.isNull())
        throw ImageStoreError(ImageStoreError::Kind::undecodable);
    std::optional<QByteArray> encoded = encode(image, "png");
    if (!encoded)
        throw ImageStoreError(ImageStoreError::Kind::writeFailed);
    return *std::move(encoded);
}

std::optional<QByteArray> ImageStore::encode(const QImage &image, const char *format)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, format).write(image))
        return std::nullopt;
    return encoded;
}

void ImageStore::writeThumbnail(const QByteArray &data, const QString &path)
{
    if (!writeUserFile(path, encodeThumbnail(data), nullptr))
        throw ImageStoreError(ImageStoreError::Kind::writeFailed);
}
