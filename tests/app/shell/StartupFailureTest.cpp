/*
 * Tests the two helpers used when startup fails. informativeText joins an error message and the
 * database path with a blank line, and falls back to "Unknown error" when the message is absent or
 * empty. moveAside renames a database and its -wal and -shm companions, giving all of them one
 * .broken-<stamp> suffix. Each move test creates files in a temporary folder and calls moveAside
 * once. It then checks each of the three names: the old path is gone, the new name exists with
 * unchanged content only if the file existed, and the returned list names it.
 */
#include "app/shell/StartupFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct TextCase
{
    const char *name;
    // Absent and empty both mean no message, and the EmptyError row shows they give the same text.
    std::optional<QString> error;
    QString expected;
};

class InformativeTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(InformativeTextTest, NamesTheErrorAndThePath)
{
    EXPECT_EQ(
        StartupFailure::informativeText(GetParam().error, QStringLiteral("/h/Tolva/clips.sqlite")),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, InformativeTextTest,
    ::testing::Values(
        TextCase { "WithError", QStringLiteral("file is not a database"),
                   QStringLiteral("file is not a database\n\n/h/Tolva/clips.sqlite") },
        TextCase { "WithoutError", std::nullopt,
                   QStringLiteral("Unknown error\n\n/h/Tolva/clips.sqlite") },
        TextCase { "EmptyError", QString(),
                   QStringLiteral("Unknown error\n\n/h/Tolva/clips.sqlite") }),
    [](const auto &row) { return std::string(row.param.name); });

struct MoveCase
{
    const char *name;
    QStringList present; // suffixes of the files that exist before
};

class MoveAsideTest : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(MoveAsideTest, RenamesWhateverExistsWithOneStamp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString database = dir.filePath(QStringLiteral("clips.sqlite"));
    for (const QString &suffix : GetParam().present) {
        QFile file(database + suffix);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file's content carries its own suffix, so a rename onto the wrong target would show
        // up as wrong content.
        file.write(("content" + suffix).toUtf8());
    }
    // A -journal file is not one of the three names, so it must survive untouched; the last check
    // confirms it.
    QFile unrelated(dir.filePath(QStringLiteral("clips.sqlite-journal")));
    ASSERT_TRUE(unrelated.open(QIODevice::WriteOnly));
    unrelated.close();

    // The call uses one stamp for every file, so each renamed file ends in .broken-1700000000.
    const QStringList moved = StartupFailure::moveAside(database, 1700000000);

    QStringList expected;
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString renamed = database + suffix + QStringLiteral(".broken-1700000000");
        // Every original name must be gone afterwards, including names that never existed.
        EXPECT_FALSE(QFile::exists(database + suffix)) << qPrintable(suffix);
        // A name that was absent before the move must not appear renamed, and must not be in the
        // returned list.
        if (!GetParam().present.contains(suffix)) {
            EXPECT_FALSE(QFile::exists(renamed));
            continue;
        }
        expected << renamed;
        QFile file(renamed);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), ("content" + suffix).toUtf8());
    }
    // The returned list holds only the files actually moved, in database, -wal, -shm order. The
    // Nothing case expects an empty list.
    EXPECT_EQ(moved, expected);
    EXPECT_TRUE(QFile::exists(unrelated.fileName()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, MoveAsideTest,
    ::testing::Values(MoveCase { "DatabaseOnly", { QString() } },
                      MoveCase { "DatabaseWalAndShm",
                                 { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") } },
                      MoveCase { "CompanionsWithoutDatabase",
                                 { QStringLiteral("-wal"), QStringLiteral("-shm") } },
                      MoveCase { "Nothing", {} }),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
