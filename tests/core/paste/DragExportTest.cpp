/*
 * Tests for DragExport, which turns a clip into a file that can be dragged out of the app. It
 * first builds a file name: an unsafe user name is cleaned, and a blank name falls back to the
 * clip kind plus a local-time stamp. It then stages a file under that name in a private folder.
 * The table tests run the pure name functions against fixed inputs. The staging fixture builds a
 * real source picture in a temporary tree. It then checks links, copies, permissions, replacement,
 * and refusal of folders the user does not control.
 */
#include "core/paste/DragExport.h"

#include "tests/core/paste/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fixed UTC formatter keeps the expected stamps independent of the machine's time zone; 14:07:09
// UTC stays 14.07.09.
const DragExport::StampFormatter utc(QTimeZone::utc());

// imagePath defaults to a .png path so most rows get the png extension without saying so. The
// creation time carries 250 ms, which the stamps must drop.
ClipItem picture(ClipKind kind, const std::optional<QString> &name,
                 const std::optional<QString> &imagePath = u"abc.png"_qs)
{
    ClipItem item;
    item.kind = kind;
    item.name = name;
    item.imagePath = imagePath;
    item.createdAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), QTimeZone::utc());
    return item;
}

TEST(DragExportTest, SanitizedNames)
{
    // One hundred ASCII digits, used to show the 80-character cut.
    const QString hundred = u"0123456789"_qs.repeated(10);
    // The joined sequence is 8 UTF-16 code units but one visible character. Twenty copies take 360
    // bytes, so the byte limit, not the character limit, decides its cut.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs; // 18 bytes
    struct Case
    {
        const char *name;
        QString input;
        QString expected;
    };
    // Each row gives an input and the exact expected sanitized name. Every result must also fit in
    // maxNameBytes of UTF-8.
    const Case cases[] = {
        { "Separators", u"a/b:c\\d"_qs, u"a-b-c-d"_qs },
        { "LineBreaks", u"a\nb\rc\u2028d\u0085e"_qs, u"a-b-c-d-e"_qs },
        { "ControlCharacters",
          QString::fromUtf16(u"a\0b\tc\x7f"
                             u"d\x9b"
                             u"e",
                             9),
          u"a-b-c-d-e"_qs },
        { "DirectionOverride", u"gnp\u202Eexe"_qs, u"gnp-exe"_qs },
        { "UnpairedSurrogate", u"a"_qs + QChar(0xD800) + u"b"_qs, u"a-b"_qs },
        { "JoinersKept", family, family },
        { "OtherCharactersKept", u"Grüße 日本 ★ $HOME*?"_qs, u"Grüße 日本 ★ $HOME*?"_qs },
        { "LeadingDashGoes", u"-rf"_qs, u"rf"_qs },
        { "LeadingDotsGo", u"..hidden"_qs, u"hidden"_qs },
        { "ParentPath", u"../../etc/passwd"_qs, u"etc-passwd"_qs },
        { "AbsolutePath", u"/tmp/x"_qs, u"tmp-x"_qs },
        { "DotsAlone", u".."_qs, QString() },
        { "InnerDotsAndDashesKept", u"a.b-c."_qs, u"a.b-c."_qs },
        { "CutTo80Characters", hundred, hundred.left(80) },
        { "CutCountsCharactersNotCodeUnits", u"e\u0301"_qs.repeated(100),
          u"e\u0301"_qs.repeated(80) },
        { "CutToWholeCharactersWithinTheByteLimit", family.repeated(20), family.repeated(13) },
    };
    // SCOPED_TRACE labels a failure with the row's name, because all rows share one EXPECT.
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const QString result = DragExport::sanitized(row.input);
        EXPECT_EQ(result, row.expected);
        // The byte bound is checked on every row, including rows that are not about length.
        EXPECT_LE(result.toUtf8().size(), DragExport::maxNameBytes);
    }
}

// Covers how fileName picks between the cleaned name and the kind-and-stamp fallback, and where
// the extension comes from.
TEST(DragExportTest, FileNames)
{
    struct Case
    {
        const char *name;
        ClipItem item;
        QString expected;
    };
    // A name that is empty after trimming or cleaning, as in " \t" or "...", falls back to the
    // kind label and the stamp. An imagePath with no usable extension falls back to png.
    const Case cases[] = {
        { "Named", picture(ClipKind::image, u"a/b:c"_qs), u"a-b-c.png"_qs },
        { "NameTrimmed", picture(ClipKind::image, u"  Plan \n"_qs), u"Plan.png"_qs },
        { "UnnamedScreenshot", picture(ClipKind::screenshot, std::nullopt),
          u"Screenshot 2024-03-05 at 14.07.09.png"_qs },
        { "UnnamedImage", picture(ClipKind::image, std::nullopt),
          u"Image 2024-03-05 at 14.07.09.png"_qs },
        { "BlankName", picture(ClipKind::image, u" \t"_qs),
          u"Image 2024-03-05 at 14.07.09.png"_qs },
        { "NothingOfTheNameSurvives", picture(ClipKind::screenshot, u"..."_qs),
          u"Screenshot 2024-03-05 at 14.07.09.png"_qs },
        { "ExtensionOfTheImagePath", picture(ClipKind::image, u"x"_qs, u"h.jpeg"_qs),
          u"x.jpeg"_qs },
        { "NoImagePath", picture(ClipKind::image, u"x"_qs, std::nullopt), u"x.png"_qs },
        { "ImagePathWithoutExtension", picture(ClipKind::image, u"x"_qs, u"h"_qs), u"x.png"_qs },
        { "ImagePathEndingInDot", picture(ClipKind::image, u"x"_qs, u"h."_qs), u"x.png"_qs },
        { "UnusableExtension", picture(ClipKind::image, u"x"_qs, u"h.p g\u202E"_qs), u"x.png"_qs },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DragExport::fileName(row.item, utc), row.expected);
    }
}

// A locale whose default digits are not ASCII must still give a stamp in ASCII digits. The Berlin
// zone in March is one hour ahead of UTC, so 14.07.09 becomes 15.07.09.
TEST(DragExportTest, StampIsLocalTimeWithTheSameDigitsInEveryLocale)
{
    // The default locale is process-wide, so it is saved and restored before the assertion to keep
    // other tests unaffected.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const DragExport::StampFormatter berlin(QTimeZone("Europe/Berlin"));
    const QString name = DragExport::fileName(picture(ClipKind::screenshot, std::nullopt), berlin);
    QLocale::setDefault(before);
    EXPECT_EQ(name, u"Screenshot 2024-03-05 at 15.07.09.png"_qs);
}

// The shared stampFormatter must read the zone anew after TZ changes. Tokyo is nine hours ahead of
// 14:07 UTC, giving 23.07.09, and New York is five hours behind, giving 09.07.09.
TEST(DragExportTest, SharedStampFollowsTheSystemTimeZone)
{
    const QByteArray before = qgetenv("TZ");
    // hadZone separates an unset TZ from an empty one, so the environment is put back exactly as
    // it was.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Asia/Tokyo");
    const QString tokyo =
        DragExport::stampFormatter().format(picture(ClipKind::image, std::nullopt).createdAt);
    qputenv("TZ", "America/New_York");
    const QString newYork =
        DragExport::stampFormatter().format(picture(ClipKind::image, std::nullopt).createdAt);
    if (hadZone)
        qputenv("TZ", before);
    else
        qunsetenv("TZ");
    EXPECT_EQ(tokyo, u"2024-03-05 at 23.07.09"_qs);
    EXPECT_EQ(newYork, u"2024-03-05 at 09.07.09"_qs);
}

// Each test gets a fresh temporary root. It holds a source picture under Images and a
// not-yet-created staging folder whose name contains a space.
class DragExportStagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_source = writeFile(m_root.filePath(u"Images/src.png"_qs), "first picture");
        m_folder = m_root.filePath(u"tmp/Quillet Drag"_qs);
    }

    // Creates parent folders first, then truncates, so an existing file is overwritten rather than
    // appended to. The path is returned for chaining.
    static QString writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // A recognizable placeholder is returned on failure so the comparison fails visibly instead of
    // matching empty content.
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // lstat describes a symlink itself, not its target. That lets the tests see whether a planted
    // link survived.
    static struct stat status(const QString &path)
    {
        struct stat result
        {
        };
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &result), 0) << path.toStdString();
        return result;
    }

    QTemporaryDir m_root;
    QString m_source;
    QString m_folder;
};

// Same-file staging makes a hard link: the staged path shares the source's inode. The folder ends
// up with mode 0700.
TEST_F(DragExportStagingTest, LinksTheSourceIntoAPrivateFolder)
{
    const QString staged =
        DragExport::stagedFile(picture(ClipKind::image, u"Plan"_qs), m_source, m_folder);
    EXPECT_EQ(staged, m_folder + u"/Plan.png"_qs);
    EXPECT_EQ(contents(staged), "first picture");
    EXPECT_EQ(status(staged).st_ino, status(m_source).st_ino);
    EXPECT_EQ(status(m_folder).st_mode & 07777, 0700u);
}

// Staging the same name three times leaves one file. It always holds the latest source's bytes,
// and the earlier source is left untouched.
TEST_F(DragExportStagingTest, AnotherDragOfTheSameNameReplacesTheFile)
{
    const ClipItem item = picture(ClipKind::image, u"Plan"_qs);
    DragExport::stagedFile(item, m_source, m_folder);
    DragExport::stagedFile(item, m_source, m_folder);
    const QString other = writeFile(m_root.filePath(u"Images/other.png"_qs), "second picture");
    const QString staged = DragExport::stagedFile(item, other, m_folder);
    EXPECT_EQ(contents(staged), "second picture");
    EXPECT_EQ(contents(m_source), "first picture");
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files), QStringList({ u"Plan.png"_qs }));
}

// A symlink planted at the destination must be replaced by a regular file. The file it pointed at
// must keep its content.
TEST_F(DragExportStagingTest, PlantedLinkAtTheDestinationIsReplacedNotFollowed)
{
    const QString victim = writeFile(m_root.filePath(u"victim"_qs), "keep me");
    QDir().mkpath(m_folder);
    ASSERT_TRUE(QFile::link(victim, m_folder + u"/Plan.png"_qs));
    const QString staged =
        DragExport::stagedFile(picture(ClipKind::image, u"Plan"_qs), m_source, m_folder);
    EXPECT_TRUE(S_ISREG(status(staged).st_mode));
    EXPECT_EQ(contents(staged), "first picture");
    EXPECT_EQ(contents(victim), "keep me");
}

// A failing step throws DragExportError with the errno and path of that step. A missing source
// leaves no partial file behind.
TEST_F(DragExportStagingTest, FailuresThrowTheStepsError)
{
    const ClipItem item = picture(ClipKind::image, u"Plan"_qs);
    {
        SCOPED_TRACE("SourceGone");
        try {
            DragExport::stagedFile(item, m_root.filePath(u"Images/gone.png"_qs), m_folder);
            ADD_FAILURE() << "no error";
        } catch (const DragExportError &error) {
            EXPECT_EQ(error.errorNumber(), ENOENT);
            EXPECT_EQ(error.path(), m_root.filePath(u"Images/gone.png"_qs));
        }
        EXPECT_FALSE(QFileInfo::exists(m_folder + u"/Plan.png"_qs));
    }
    {
        SCOPED_TRACE("FolderAtTheDestination");
        // A directory squatting on the destination name cannot be replaced by a file, so staging
        // must throw.
        QDir().mkpath(m_folder + u"/Plan.png"_qs);
        EXPECT_THROW(DragExport::stagedFile(item, m_source, m_folder), DragExportError);
    }
    {
        SCOPED_TRACE("StagingFolderIsAFile");
        const QString file = writeFile(m_root.filePath(u"plain"_qs), "x");
        EXPECT_THROW(DragExport::stagedFile(item, m_source, file), DragExportError);
    }
}

// A staging folder reached through a symlink is refused, and nothing is written into the link's
// target.
TEST_F(DragExportStagingTest, RefusesAStagingFolderSomeoneElseControls)
{
    const ClipItem item = picture(ClipKind::image, u"Plan"_qs);
    const QString elsewhere = m_root.filePath(u"elsewhere"_qs);
    QDir().mkpath(elsewhere);
    const QString linked = m_root.filePath(u"linked"_qs);
    ASSERT_TRUE(QFile::link(elsewhere, linked));
    EXPECT_THROW(DragExport::stagedFile(item, m_source, linked), DragExportError);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // Changing a folder's owner needs root, so the ownership half is skipped for ordinary users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root to make";
    const QString foreign = m_root.filePath(u"foreign"_qs);
    QDir().mkpath(foreign);
    // The folder is handed to another uid and gid, so the staging call must find it foreign and
    // throw.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_THROW(DragExport::stagedFile(item, m_source, foreign), DragExportError);
    EXPECT_TRUE(QDir(foreign).isEmpty());
}

// A folder the user already owns but left open to everyone is narrowed to 0700 rather than
// refused.
TEST_F(DragExportStagingTest, OpenFolderOfTheUserIsMadePrivate)
{
    QDir().mkpath(m_folder);
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0777), 0);
    DragExport::stagedFile(picture(ClipKind::image, u"Plan"_qs), m_source, m_folder);
    EXPECT_EQ(status(m_folder).st_mode & 07777, 0700u);
}

// Forty joined sequences plus ".jpeg" would exceed the file system's usual 255-byte name limit
// unless the name is cut first.
TEST_F(DragExportStagingTest, LongNamesStillMakeAFile)
{
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;
    const QString staged = DragExport::stagedFile(
        picture(ClipKind::image, family.repeated(40), u"h.jpeg"_qs), m_source, m_folder);
    EXPECT_EQ(contents(staged), "first picture");
    EXPECT_LE(QFileInfo(staged).fileName().toUtf8().size(), 255);
}

// Pictures live in the data folder and the staging folder in the temporary folder; they are
// often on different file systems, where no hard link can be made.
TEST_F(DragExportStagingTest, CopiesAcrossFileSystems)
{
    QString otherFileSystem;
    // Looks for a writable folder on a different device than the temporary root, where a hard link
    // fails and staging must copy.
    for (const QString &candidate : { u"/dev/shm"_qs, u"/run/user/%1"_qs.arg(::getuid()) }) {
        struct stat candidateStatus
        {
        };
        if (::stat(QFile::encodeName(candidate).constData(), &candidateStatus) == 0
            && candidateStatus.st_dev != status(m_root.path()).st_dev
            && QFileInfo(candidate).isWritable()) {
            otherFileSystem = candidate;
            break;
        }
    }
    if (otherFileSystem.isEmpty())
        GTEST_SKIP() << "no writable folder on another file system";
    QTemporaryDir sourceDir(otherFileSystem + u"/quillet-drag-test-XXXXXX"_qs);
    ASSERT_TRUE(sourceDir.isValid());
    const QString source = writeFile(sourceDir.filePath(u"src.png"_qs), "far picture");
    // The source is made group- and world-readable on purpose, to show the copy does not inherit
    // those bits and gets 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);

    const QString staged =
        DragExport::stagedFile(picture(ClipKind::image, u"Plan"_qs), source, m_folder);
    EXPECT_EQ(contents(staged), "far picture");
    // Different devices prove a copy was made rather than a link.
    EXPECT_NE(status(staged).st_dev, status(source).st_dev);
    EXPECT_EQ(status(staged).st_mode & 07777, 0600u);

    // Replacing a copied file works the same way.
    writeFile(source, "far picture, edited");
    // The second staging rereads the edited source and overwrites the earlier copy at the same
    // path.
    DragExport::stagedFile(picture(ClipKind::image, u"Plan"_qs), source, m_folder);
    EXPECT_EQ(contents(staged), "far picture, edited");
}

} // namespace
