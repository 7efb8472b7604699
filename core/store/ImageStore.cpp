#include "core/store/ImageStore.h"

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
#include <sys/stat.h>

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

// Creates `path` and its missing parents, each new folder with mode 0700.
void makeUserFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute)
        makeUserFolder(parent);
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        throw ImageStoreFileError(absolute, QString::fromLocal8Bit(std::strerror(errno)));
    if (!QFileInfo(absolute).isDir())
        throw ImageStoreFileError(absolute, QStringLiteral("not a folder"));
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
    : m_imagesDirectory(QDir(root).filePath(QStringLiteral("Images")))
    , m_thumbsDirectory(QDir(root).filePath(QStringLiteral("Thumbs")))
{
    makeUserFolder(m_imagesDirectory);
    makeUserFolder(m_thumbsDirectory);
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
    if (!QFileInfo::exists(imageFile)) {
        // The folders may have been removed while the program runs (a cleaning tool, the user).
        makeUserFolder(m_imagesDirectory);
        QSaveFile file(imageFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
            throw ImageStoreFileError(imageFile, file.errorString());
    }
    const QString thumbFile = QDir(m_thumbsDirectory).filePath(name);
    if (!QFileInfo::exists(thumbFile)) {
        try {
            makeUserFolder(m_thumbsDirectory);
        } catch (const ImageStoreFileError &) {
            throw ImageStoreError(ImageStoreError::Kind::writeFailed);
        }
        writeThumbnail(png, thumbFile);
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

void ImageStore::writeThumbnail(const QByteArray &data, const QString &path)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        throw ImageStoreError(ImageStoreError::Kind::undecodable);
    const QByteArray format = detectFormat(buffer);
    QImageReader reader(&buffer, format);
    if (format.isEmpty() || !reader.canRead())
        throw ImageStoreError(ImageStoreError::Kind::undecodable);

    reader.setAutoTransform(true);
    reader.setAllocationLimit(decodeLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        throw ImageStoreError(ImageStoreError::Kind::writeFailed);
    if (std::max(image.width(), image.height()) > thumbnailMaxPixel) {
        // A very long, thin picture keeps at least one pixel across.
        const QSize target = image.size()
                                 .scaled(thumbnailMaxPixel, thumbnailMaxPixel, Qt::KeepAspectRatio)
                                 .expandedTo(QSize(1, 1));
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ImageStoreError(ImageStoreError::Kind::writeFailed);
    QImageWriter writer(&file, "png");
    if (!writer.write(image) || !file.commit())
        throw ImageStoreError(ImageStoreError::Kind::writeFailed);
}
