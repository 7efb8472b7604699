/*
 * Exercises ImageStore, which keeps captured picture bytes in an Images folder and a bounded
 * thumbnail in a Thumbs folder under one root, each named from a content hash. Input comes from
 * small helpers that encode a solid-filled picture through QImageWriter into memory, and results
 * are checked by reading back the files behind the URLs the store returns. Each test gets a fresh
 * QTemporaryDir, so the store's root and folders are created anew every time. A parameterized
 * suite drives the static dimensions and writeThumbnail functions directly across formats, sizes
 * and orientations.
 */
#include "core/store/ImageStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

// Readable failure messages: gtest would print a QString as its UTF-16 code units.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Two distinct names in the accepted form: 64 lowercase hex digits, the form
// RejectsNamesThatAreNotContentHashes checks by refusing upper case and lengths 63 and 65.
const QString hashA =
    QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
const QString hashB =
    QStringLiteral("60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752");

// Writes image into the byte array through a QBuffer. transformation lets a format that supports
// it store an orientation tag rather than rotated pixels, as the TIFF case below relies on. A
// failed write is reported by EXPECT_TRUE, but the function still returns whatever bytes were
// produced, possibly none.
QByteArray
encode(const QImage &image, const char *format,
       QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// Only the size and format matter to the store, so the pixels are a plain fill.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

QByteArray pngOf(int width, int height)
{
    return encode(picture(width, height), "png");
}

// A JPEG whose pixels are stored 40x10 and whose EXIF orientation (6) says "rotate 90° clockwise
// to display". Qt's JPEG writer rotates the pixels instead of tagging, so the tag is added here.
QByteArray jpegWithExifOrientation()
{
    QByteArray jpeg = encode(picture(40, 10), "jpeg");
    const QByteArray app1 = QByteArray::fromHex("ffe10022" // APP1, length 34
                                                "457869660000" // "Exif\0\0"
                                                "4d4d002a00000008" // big-endian TIFF, IFD at 8
                                                "0001" // one entry
                                                "011200030000000100060000" // Orientation = 6
                                                "00000000"); // no next IFD
    // Offset 2 is just after the two-byte JPEG start-of-image marker, so the inserted segment is
    // the first one a reader meets.
    jpeg.insert(2, app1);
    return jpeg;
}

QSize sizeOfFile(const QString &path)
{
    QImageReader reader(path);
    // Auto-transform is off so the result is the stored pixel size, not the displayed one. A file
    // that fails to read gives a null image, whose invalid size fails any comparison with a real
    // size.
    reader.setAutoTransform(false);
    return reader.read().size();
}

QStringList filesIn(const QString &folder)
{
    // Hidden entries are listed too, so a leftover dot-file would still make a folder count as
    // non-empty.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

class ImageStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir root;
    // root is declared before store, so the temporary directory exists when the store is built
    // inside it; "Tolva" itself does not exist yet, so the constructor has to create it.
    ImageStore store { root.filePath(QStringLiteral("Tolva")) };

    // An invalid name gives an empty URL and therefore an empty path here.
    QString imageFile(const QString &name) const { return store.imageURL(name).toLocalFile(); }
    QString thumbFile(const QString &name) const { return store.thumbnailURL(name).toLocalFile(); }
};

TEST_F(ImageStoreTest, CreatesBothFoldersAndMissingParentsForTheUserOnly)
{
    const QString deep = root.filePath(QStringLiteral("a/b/Tolva"));
    const ImageStore nested(deep);
    // The intermediate parent "a" is checked as well, so folders created on the way down must also
    // be closed to group and others.
    for (const QString &folder : { root.filePath(QStringLiteral("a")), deep,
                                   nested.imagesDirectory(), nested.thumbsDirectory() }) {
        SCOPED_TRACE(folder.toStdString());
        const QFileInfo info(folder);
        ASSERT_TRUE(info.isDir());
        // 0x0077 selects the group and other read, write and execute bits of
        // QFileDevice::Permissions; the masked value must be empty.
        EXPECT_EQ(info.permissions() & 0x0077, QFileDevice::Permissions()) << "group/other access";
    }
    EXPECT_EQ(nested.imagesDirectory(), QDir(deep).filePath(QStringLiteral("Images")));
    EXPECT_EQ(nested.thumbsDirectory(), QDir(deep).filePath(QStringLiteral("Thumbs")));
}

TEST_F(ImageStoreTest, CreatingUnderAFileThrowsTheFileError)
{
    QFile blocker(root.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file at "plain" makes "plain/Tolva" impossible to create, so construction must
    // fail with ImageStoreFileError instead of leaving a store without folders.
    EXPECT_THROW(ImageStore(root.filePath(QStringLiteral("plain/Tolva"))), ImageStoreFileError);
}

TEST_F(ImageStoreTest, KeepsTheCapturedBytesAndWritesOnlyOnce)
{
    const QByteArray png = pngOf(64, 32);
    const ImageStore::Saved first = store.save(png, hashA);
    // Saved holds the relative name and the picture's width and height, here 64 and 32 from the
    // PNG that was saved.
    EXPECT_EQ(first, (ImageStore::Saved { hashA + QStringLiteral(".png"), 64, 32 }));

    QFile image(imageFile(first.relativePath));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    EXPECT_EQ(image.readAll(), png);
    image.close();
    EXPECT_EQ(sizeOfFile(thumbFile(first.relativePath)), QSize(64, 32))
        << "small pictures keep their size";

    // A second save of the same name finds both files and touches neither.
    const QDateTime imageTime = QFileInfo(image).lastModified();
    QFile thumb(thumbFile(first.relativePath));
    // Overwriting the thumbnail with bytes that are not an image makes any rewrite or rebuild by
    // the second save visible in the comparison below.
    ASSERT_TRUE(thumb.open(QIODevice::WriteOnly | QIODevice::Truncate));
    thumb.write("sentinel");
    thumb.close();
    EXPECT_EQ(store.save(png, hashA), first);
    EXPECT_EQ(QFileInfo(image).lastModified(), imageTime);
    ASSERT_TRUE(thumb.open(QIODevice::ReadOnly));
    EXPECT_EQ(thumb.readAll(), QByteArray("sentinel"));
}

// Saving `bytes` fails as undecodable and leaves no picture and no thumbnail behind.
void expectUndecodableLeavingNoFile(ImageStore &store, const QByteArray &bytes)
{
    // Any ImageStoreError is caught, but only the undecodable kind passes; an exception of another
    // type escapes and fails the test. The folder checks run in both cases.
    try {
        store.save(bytes, hashA);
        ADD_FAILURE() << "no error";
    } catch (const ImageStoreError &error) {
        EXPECT_EQ(error.kind(), ImageStoreError::Kind::undecodable);
    }
    EXPECT_TRUE(filesIn(store.imagesDirectory()).isEmpty());
    EXPECT_TRUE(filesIn(store.thumbsDirectory()).isEmpty());
}

TEST_F(ImageStoreTest, RefusesUnreadableBytesBeforeWritingAnything)
{
    // Empty input, plain text, a PNG cut off inside its header chunk (30 bytes, which ends before
    // the IHDR CRC at 33), and 200 zero bytes.
    for (const QByteArray &bytes : { QByteArray(), QByteArray("just some copied text\n"),
                                     pngOf(20, 20).left(30), QByteArray(200, '\0') }) {
        // The first 20 bytes as 40 hex characters are enough to tell the cases apart in a failure.
        SCOPED_TRACE(bytes.toHex().left(40).toStdString());
        expectUndecodableLeavingNoFile(store, bytes);
    }
}

// PNG bytes whose header reads (so the size is known) but whose pixels do not decode.
QByteArray pngWithBrokenPixels()
{
    // A varied pattern gives the compressed stream more bytes than a solid fill would, so the
    // corrupted range lies inside real image data.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) & 0xff));
    QByteArray bytes = encode(image, "png");
    const qsizetype idat = bytes.indexOf("IDAT");
    // idat points at the chunk type; starting at +8 skips the type and the first four data bytes,
    // which hold the zlib header, and inverts the next 32 bytes. The chunk length and the IHDR
    // before it stay intact, so the size still reads.
    for (qsizetype i = idat + 8; i < idat + 40; ++i)
        bytes[i] = char(~bytes[i]);
    return bytes;
}

TEST_F(ImageStoreTest, PixelsThatDoNotDecodeLeaveNoFile)
{
    // The second case is a 300x200 PNG cut to 400 bytes: complete header, truncated pixel data.
    for (const QByteArray &bytes : { pngWithBrokenPixels(), pngOf(300, 200).left(400) }) {
        SCOPED_TRACE(bytes.size());
        // dimensions returns an optional size; a non-empty result shows the header parsed, so the
        // failure must come from decoding the pixels.
        ASSERT_TRUE(ImageStore::dimensions(bytes)) << "the header alone is fine";
        expectUndecodableLeavingNoFile(store, bytes);
    }
}

TEST_F(ImageStoreTest, FilesAndFoldersAreTheUsersOnlyWhateverWasThereBefore)
{
    // Folders and a picture as an older version left them under a permissive umask.
    const QDir older(root.filePath(QStringLiteral("Older")));
    const QStringList folders = { older.filePath(QStringLiteral("Images")),
                                  older.filePath(QStringLiteral("Thumbs")) };
    const QString oldPicture = QDir(folders[0]).filePath(hashB + QStringLiteral(".png"));
    for (const QString &folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // 0755 on the folders and 0644 on the file below open them to group and others, so the
        // store has to narrow what already exists as well as what it creates.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    }
    QFile file(oldPicture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(oldPicture).constData(), 0644), 0);

    // With umask 0 nothing the store creates is restricted by the process, so any missing
    // group/other bits must come from the store itself. The old mask is restored right after the
    // save.
    const mode_t previous = ::umask(0);
    const ImageStore reopened(older.path());
    const QString name = reopened.save(pngOf(12, 12), hashA).relativePath;
    ::umask(previous);

    const auto othersBits = QFileDevice::Permissions(0x0077);
    for (const QString &path :
         { reopened.imagesDirectory(), reopened.thumbsDirectory(), oldPicture,
           reopened.imageURL(name).toLocalFile(), reopened.thumbnailURL(name).toLocalFile() }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFileInfo(path).permissions() & othersBits, QFileDevice::Permissions());
        EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::ReadOwner);
    }
}

TEST_F(ImageStoreTest, RejectsNamesThatAreNotContentHashes)
{
    // Empty, a relative escape, upper-case hex, 63 and 65 characters, an absolute path, and 64
    // characters that include a slash.
    const QStringList bad = {
        QString(),
        QStringLiteral("../../escape"),
        hashA.toUpper(),
        hashA.left(63),
        hashA + QStringLiteral("0"),
        QStringLiteral("/etc/passwd"),
        hashA.left(62) + QStringLiteral("/x"),
    };
    for (const QString &hash : bad) {
        SCOPED_TRACE(hash.toStdString());
        EXPECT_THROW(store.save(pngOf(4, 4), hash), std::invalid_argument);
        // For invalid names the URL accessors return an empty URL rather than a path.
        EXPECT_TRUE(store.imageURL(hash + QStringLiteral(".png")).isEmpty());
        EXPECT_TRUE(store.thumbnailURL(hash + QStringLiteral(".png")).isEmpty());
    }
    EXPECT_TRUE(filesIn(store.imagesDirectory()).isEmpty());
}

TEST_F(ImageStoreTest, RemoveNeverReachesOutsideItsFolders)
{
    // The file sits in the store root beside Images and Thumbs, one ".." away from either folder.
    const QString victim = root.filePath(QStringLiteral("Tolva/clips.sqlite"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A relative escape, the absolute path itself, and the parent folder; remove must neither
    // throw nor delete the file.
    for (const QString &path : { QStringLiteral("../clips.sqlite"), victim, QStringLiteral("..") })
        store.remove(path);
    EXPECT_TRUE(QFileInfo::exists(victim));
}

TEST_F(ImageStoreTest, RemoveDeletesWhatIsThereAndIgnoresWhatIsNot)
{
    const QString name = store.save(pngOf(8, 8), hashA).relativePath;
    const QString other = store.save(pngOf(9, 9), hashB).relativePath;
    // With the thumbnail gone first, the next remove faces a half-present pair.
    ASSERT_TRUE(QFile::remove(thumbFile(name)));

    store.remove(name); // thumbnail already gone: the picture still goes
    EXPECT_FALSE(QFileInfo::exists(imageFile(name)));
    store.remove(name); // nothing left at all
    EXPECT_TRUE(QFileInfo::exists(imageFile(other)));
    EXPECT_TRUE(QFileInfo::exists(thumbFile(other)));
}

TEST_F(ImageStoreTest, FailedThumbnailKeepsThePictureAndIsRetriedByTheNextSave)
{
    // A file where the thumbnail folder should be makes every thumbnail write fail.
    ASSERT_TRUE(QDir(store.thumbsDirectory()).removeRecursively());
    // A regular file at the Thumbs path makes creating or writing a thumbnail there fail.
    QFile blocker(store.thumbsDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QByteArray png = pngOf(30, 20);
    try {
        store.save(png, hashA);
        ADD_FAILURE() << "no error";
    } catch (const ImageStoreError &error) {
        // The picture is written before the thumbnail, so this failure comes after the picture
        // file exists, as the next check shows.
        EXPECT_EQ(error.kind(), ImageStoreError::Kind::writeFailed);
    }
    const QString name = hashA + QStringLiteral(".png");
    EXPECT_TRUE(QFileInfo::exists(imageFile(name)));

    ASSERT_TRUE(QFile::remove(store.thumbsDirectory()));
    ASSERT_TRUE(QDir().mkdir(store.thumbsDirectory()));
    // The picture already exists, so the second save has to check the thumbnail on its own and
    // write the missing one.
    EXPECT_EQ(store.save(png, hashA).relativePath, name);
    EXPECT_EQ(sizeOfFile(thumbFile(name)), QSize(30, 20));
}

TEST_F(ImageStoreTest, RemakesFoldersRemovedWhileRunning)
{
    // Deletes the root with both folders after construction; save must recreate them, with
    // restricted permissions.
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("Tolva"))).removeRecursively());
    const QString name = store.save(pngOf(7, 3), hashA).relativePath;
    EXPECT_TRUE(QFileInfo::exists(imageFile(name)));
    EXPECT_EQ(sizeOfFile(thumbFile(name)), QSize(7, 3));
    EXPECT_EQ(QFileInfo(store.thumbsDirectory()).permissions() & 0x0077,
              QFileDevice::Permissions());
}

TEST_F(ImageStoreTest, UnwritablePictureThrowsTheFileError)
{
    ASSERT_TRUE(QDir(store.imagesDirectory()).removeRecursively());
    QFile blocker(store.imagesDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The picture cannot be written, so the thumbnail must not be made either.
    EXPECT_THROW(store.save(pngOf(5, 5), hashA), ImageStoreFileError);
    EXPECT_TRUE(filesIn(store.thumbsDirectory()).isEmpty());
}

// One row of the thumbnail suite; name becomes the gtest case name, so it may contain only
// letters, digits and underscores.
struct ThumbnailCase
{
    const char *name;
    QByteArray bytes;
    QSize stored; // what dimensions() reports: the stored pixels
    QSize thumbnail; // orientation applied, at most 480 on each side
};

// Prints only the name, so a failure message does not dump the image bytes.
void PrintTo(const ThumbnailCase &row, std::ostream *os)
{
    *os << row.name;
}

class ThumbnailTest : public ::testing::TestWithParam<ThumbnailCase>
{
};

TEST_P(ThumbnailTest, ReadsSizeAndWritesAnOrientedBoundedPng)
{
    const ThumbnailCase &c = GetParam();
    EXPECT_EQ(ImageStore::dimensions(c.bytes), c.stored);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thumb.png"));
    ImageStore::writeThumbnail(c.bytes, path);
    QImageReader reader(path);
    // QImageReader::format detects the format from the file's content, so every input format must
    // come out as PNG.
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.read().size(), c.thumbnail);
}

// Scaling keeps the aspect ratio with the longer side at most 480: 4000x1000 uses 480/4000 = 0.12,
// giving 480x120; 600x300 gives 480x240. For 2x3000 the factor 0.16 gives a width of 0.32, kept at
// 1. Orientation 6 or a rotated TIFF swaps 40x10 to 10x40, already within bounds. Pictures under
// 480 are not enlarged.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ThumbnailTest,
    ::testing::Values(
        ThumbnailCase { "wide", pngOf(4000, 1000), { 4000, 1000 }, { 480, 120 } },
        ThumbnailCase { "tall", pngOf(1000, 4000), { 1000, 4000 }, { 120, 480 } },
        ThumbnailCase { "small_not_enlarged", pngOf(200, 100), { 200, 100 }, { 200, 100 } },
        ThumbnailCase { "hair_thin", pngOf(2, 3000), { 2, 3000 }, { 1, 480 } },
        ThumbnailCase { "jpeg_exif_rotated", jpegWithExifOrientation(), { 40, 10 }, { 10, 40 } },
        ThumbnailCase { "tiff_rotated",
                        encode(picture(40, 10), "tiff", QImageIOHandler::TransformationRotate90),
                        { 40, 10 },
                        { 10, 40 } },
        ThumbnailCase { "jpeg", encode(picture(600, 300), "jpeg"), { 600, 300 }, { 480, 240 } },
        ThumbnailCase { "bmp", encode(picture(33, 17), "bmp"), { 33, 17 }, { 33, 17 } },
        ThumbnailCase { "ico", encode(picture(48, 48), "ico"), { 48, 48 }, { 48, 48 } },
        // Qt reads GIF but cannot write it: a hand-made 1x1 picture.
        ThumbnailCase { "gif",
                        QByteArray::fromHex("47494638396101000100800000000000ffffff21f904010000"
                                            "00002c00000000010001000002024401003b"),
                        { 1, 1 },
                        { 1, 1 } }),
    [](const ::testing::TestParamInfo<ThumbnailCase> &row) { return std::string(row.param.name); });

TEST(ImageStoreThumbnail, UnreadableBytesAreUndecodable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thumb.png"));
    try {
        // Bytes in no readable picture format: writeThumbnail must throw undecodable and create no
        // file at path, and dimensions gives no size.
        ImageStore::writeThumbnail(QByteArray("%PDF-1.7"), path);
        ADD_FAILURE() << "no error";
    } catch (const ImageStoreError &error) {
        EXPECT_EQ(error.kind(), ImageStoreError::Kind::undecodable);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(ImageStore::dimensions(QByteArray("%PDF-1.7")), std::nullopt);
}

} // namespace
