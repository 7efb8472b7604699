/*
 * Checks the helpers that guard the history database: folder and file permissions, the message
 * shown when the history cannot be written, and the wording for failures raised while saving. Each
 * test builds its own files in a QTemporaryDir, sets permissions or the umask itself, calls one
 * static HistoryFile function and inspects the result. The tests therefore share no state and can
 * run in any order.
 */
#include "app/shell/HistoryFile.h"

#include "core/store/DatabaseError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ::testing::HasSubstr;

// Keeps only the permission bits of st_mode (owner, group and other rwx plus setuid, setgid and
// sticky), dropping the file-type bits so the result compares directly with values like 0700. A
// path that stat cannot read yields 0, which no expectation here equals.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The data folder ends up user-only whatever it was before and whatever the umask.
TEST(HistoryFile, DataFolderIsUserOnlyWhateverExistedBefore)
{
    // The rows cover a folder that is absent, folders more open than wanted, and one too closed
    // (0500 lacks owner write), so prepareFolder has to both remove and add bits whatever the
    // umask.
    const struct
    {
        const char *name;
        std::optional<mode_t> existing; // nullopt: the folder is missing
        mode_t umask;
    } rows[] = {
        { "Missing", std::nullopt, 022 }, { "MissingWithOpenUmask", std::nullopt, 0 },
        { "OpenFolder", 0755, 022 },      { "WorldWritable", 0777, 0 },
        { "TooClosed", 0500, 077 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        // In the Missing rows the parent "share" is absent too, so prepareFolder has to create
        // more than one level.
        const QString folder = root.filePath(QStringLiteral("share/Tolva"));
        if (row.existing) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ::chmod(QFile::encodeName(folder).constData(), *row.existing);
        }
        // The umask is process-wide, so it is changed only around the call and restored right
        // after, leaving later rows and tests unaffected.
        const mode_t saved = ::umask(row.umask);
        HistoryFile::prepareFolder(folder);
        ::umask(saved);
        EXPECT_EQ(modeOf(folder), mode_t(0700));
    }
}

TEST(HistoryFile, DatabaseFilesAreUserOnly)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("clips.sqlite"));
    // Creates the main file and its "-wal" and "-shm" companions, each group-writable (0664), so
    // the test shows that restrictFiles narrows all three to 0600 and not only the main file.
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        QFile file(database + suffix);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ::chmod(QFile::encodeName(database + suffix).constData(), 0664);
    }
    HistoryFile::restrictFiles(database);
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        EXPECT_EQ(modeOf(database + suffix), mode_t(0600)) << suffix.toStdString();
}

TEST(HistoryFile, WriteProblemsNameTheFolderOrFile)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("clips.sqlite"));
    // A file that does not exist yet in a writable folder counts as no problem, and so does an
    // existing writable file.
    EXPECT_EQ(HistoryFile::writeProblem(database), std::nullopt);
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(HistoryFile::writeProblem(database), std::nullopt);

    // Permission bits do not stop root, so the chmod-based checks below would report no problem
    // and fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root (the end-to-end case read_only_history "
                        "covers it with immutable files)";
    ::chmod(QFile::encodeName(database).constData(), 0400);
    EXPECT_THAT(HistoryFile::writeProblem(database).value_or(QString()).toStdString(),
                HasSubstr("The history file " + database.toStdString() + " cannot be written"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
    EXPECT_THAT(HistoryFile::writeProblem(database).value_or(QString()).toStdString(),
                HasSubstr("The history folder " + dir.path().toStdString() + " cannot be written"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

TEST(HistoryFile, WriteFailureTextSaysWhatHappened)
{
    // The path is only text and nothing is created there; the ReadOnly row expects it verbatim in
    // the message.
    const QString path = QStringLiteral("/home/me/.local/share/Tolva/clips.sqlite");
    const struct
    {
        const char *name;
        // Each row throws its error so WriteFailure::from receives it as a caught exception.
        // DatabaseError carries an SQLite result code, while the last row is a plain
        // std::runtime_error whose text the message is expected to quote in parentheses.
        std::function<void()> raise;
        const char *says;
    } rows[] = {
        { "DiskFull",
          [] { throw DatabaseError(SQLITE_FULL, QStringLiteral("database or disk is full")); },
          "is full. New copies are not saved until there is space again." },
        { "ReadOnly",
          [] {
              throw DatabaseError(SQLITE_READONLY,
                                  QStringLiteral("attempt to write a readonly database"));
          },
          "cannot write to its history at /home/me/.local/share/Tolva/clips.sqlite (attempt to "
          "write a readonly database)" },
        { "PictureNotWritten", [] { throw std::runtime_error("No space left on device"); },
          "(No space left on device). New copies are not saved" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.raise();
        } catch (const std::exception &error) {
            EXPECT_THAT(HistoryFile::writeFailureText(HistoryFile::WriteFailure::from(error), path)
                            .toStdString(),
                        HasSubstr(row.says));
        }
    }
}

} // namespace
