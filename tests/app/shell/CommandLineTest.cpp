// The read-only command line against real history files in a temporary data folder.
#include "app/shell/CommandLine.h"

#include "core/store/ClipStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Output
{
    // -1 marks a run that never set the code; the run itself returns 0 on success, 1 for something
    // not found and 2 for refused input.
    int exitCode = -1;
    QString out;
    QString err;
};

Output runCommand(const QStringList &arguments)
{
    Output output;
    QTextStream out(&output.out);
    QTextStream err(&output.err);
    // The command runs in the test's own process, writing into the two strings through
    // QTextStreams.
    output.exitCode = CommandLine::run(arguments, out, err);
    // QTextStream buffers its writes, so without these flushes the strings could miss the last
    // output.
    out.flush();
    err.flush();
    return output;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, the same as an empty file; the tests check
    // existence separately.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates, so the file holds exactly the given bytes even if it existed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString hashOf(const QByteArray &seed)
{
    // A distinct hex SHA-256 per seed. Upserting the same hash again counts as another copy of an
    // existing clip, not a new one.
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex());
}

// A history of five clips and two groups.
class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        dataDir = m_dir.filePath(u"data"_qs);
        databasePath = dataDir + u"/clips.sqlite"_qs;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Opening on disk creates the data folder and the database file that the commands will
        // read.
        auto store = ClipStore::onDisk(databasePath);

        // The report has plain text with a line break, RTF and HTML flavours, a source
        // application, and a source page with a title.
        ClassifiedContent report { ClipKind::text, u"Quarterly report\ndraft two"_qs,
                                   QByteArray("{\\rtf1 report}"), u"<b>report</b>"_qs };
        reportId = *store
                        ->upsert(ClipItem::make(
                            report, hashOf("report"),
                            SourceApp { u"firefox.desktop"_qs, u"Firefox"_qs, 1 },
                            SourceInfo { QUrl(u"https://www.example.com/q"_qs), u"Plans"_qs },
                            now.addSecs(-300)))
                        .id;
        ClassifiedContent link { ClipKind::link, u"https://github.com/quillet"_qs };
        linkId = *store
                      ->upsert(ClipItem::make(link, hashOf("link"), std::nullopt, std::nullopt,
                                              now.addSecs(-7200)))
                      .id;
        // The same hash a second time: link stays one clip with a copy count of 2, so it wins
        // mostCopied. Its last use moves to an hour ago while its first copy stays two hours back.
        store->upsert(
            ClipItem::make(link, hashOf("link"), std::nullopt, std::nullopt, now.addSecs(-3600)));
        // 5000 bytes of image data make the screenshot the largest clip, ahead of the report.
        ClassifiedContent shot { ClipKind::screenshot, std::nullopt, std::nullopt, std::nullopt,
                                 QByteArray(5000, 'p') };
        ClipItem shotItem =
            ClipItem::make(shot, hashOf("shot"), std::nullopt, std::nullopt, now.addDays(-3));
        shotItem.imagePath = hashOf("shot") + u".png"_qs;
        shotItem.imageWidth = 1440;
        shotItem.imageHeight = 900;
        shotId = *store->upsert(shotItem).id;
        // Escape, bell and bidirectional control characters in both the text and the application
        // name feed the terminal-cleaning checks.
        ClassifiedContent hostile { ClipKind::text, u"red \x1b[31malert\x07 done"_qs };
        hostileId = *store
                         ->upsert(ClipItem::make(
                             hostile, hashOf("hostile"),
                             SourceApp { std::nullopt, u"\u202Etxt.exe\u2066x\u2069"_qs, 0 },
                             std::nullopt, now.addDays(-10)))
                         .id;
        ClassifiedContent pinned { ClipKind::text, u"kept forever"_qs };
        pinnedId = *store
                        ->upsert(ClipItem::make(pinned, hashOf("pinned"), std::nullopt,
                                                std::nullopt, now.addDays(-40)))
                        .id;
        // The pinned clip also gets a keyword, so it answers both the pinned and the snippets
        // filters.
        store->setPinned(pinnedId, true);
        store->setKeyword(pinnedId, u";kf"_qs);

        // Two groups, one of them left empty. Design receives link first and report ten seconds
        // later.
        designId = *store->createCollection(u"Design"_qs, now).id;
        emptyGroupId = *store->createCollection(u"Empty"_qs, now).id;
        store->addToCollection(linkId, designId, now.addSecs(-10));
        store->addToCollection(reportId, designId, now);
    }

    Output run(QStringList arguments)
    {
        // Prepended in reverse so the list starts "--data-dir dataDir", pointing every fixture
        // command at the temporary history.
        arguments.prepend(dataDir);
        arguments.prepend(u"--data-dir"_qs);
        return runCommand(arguments);
    }

    // Ids of the clips listed, from the first column of the plain output.
    static QList<qint64> listedIds(const Output &output)
    {
        // Takes the first space-separated field of each non-empty line. SkipEmpty skips any
        // padding before a right-aligned id; a line that is not a number gives 0.
        QList<qint64> ids;
        for (const QString &line : output.out.split(u'\n', Qt::SkipEmptyParts))
            ids << line.section(u' ', 0, 0, QString::SectionSkipEmpty).toLongLong();
        return ids;
    }

    QString dataDir;
    QString databasePath;
    qint64 reportId = 0, linkId = 0, shotId = 0, hostileId = 0, pinnedId = 0;
    qint64 designId = 0, emptyGroupId = 0;

private:
    QTemporaryDir m_dir;
};

TEST(CommandLineHandles, TakesOnlyTheReadOnlyCommands)
{
    // Only the read-only commands, help and version are handled here. "--data-dir list" uses
    // "list" as the folder, leaving no command. Links and stack are for the running program.
    const struct
    {
        QStringList arguments;
        bool handled;
    } rows[] = {
        { { u"list"_qs }, true },
        { { u"search"_qs, u"x"_qs }, true },
        { { u"show"_qs, u"4"_qs }, true },
        { { u"count"_qs }, true },
        { { u"stats"_qs, u"--json"_qs }, true },
        { { u"groups"_qs }, true },
        { { u"--help"_qs }, true },
        { { u"--data-dir"_qs, u"/tmp/x"_qs, u"count"_qs }, true },
        { { u"--data-dir=/tmp/x"_qs, u"list"_qs }, true },
        { { u"--data-dir"_qs, u"list"_qs }, false }, // "list" is the folder here
        { {}, false },
        { { u"open"_qs, u"tolva://paste"_qs }, false },
        { { u"tolva://paste"_qs }, false },
        { { u"stack"_qs, u"1"_qs }, false }, // for the running program
        { { u"--data-dir"_qs, u"/tmp/x"_qs }, false },
        { { u"frobnicate"_qs }, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        EXPECT_EQ(CommandLine::handles(row.arguments), row.handled);
    }
}

TEST_F(CommandLineTest, RefusesBadInputWithOneLineNamingWhatIsAccepted)
{
    // Each refusal exits with 2, writes one line to err and nothing to out. --limit accepts 1 to
    // 2147483647, the largest 32-bit int; a clip id accepts 1 to 9223372036854775807, the largest
    // 64-bit int.
    const struct
    {
        QStringList arguments;
        const char *says;
    } rows[] = {
        { { u"list"_qs, u"--filter"_qs, u"photos"_qs },
          "expected one of all, text, links, images, screenshots, snippets, pinned" },
        { { u"list"_qs, u"--sort=newest"_qs },
          "one of lastCopied, firstCopied, mostCopied, largest" },
        { { u"list"_qs, u"--limit"_qs, u"ten"_qs }, "'ten' for --limit" },
        { { u"list"_qs, u"--limit"_qs, u"0"_qs }, "whole number from 1 to 2147483647" },
        { { u"list"_qs, u"--limit"_qs, u"-5"_qs }, "whole number from 1 to 2147483647" },
        { { u"list"_qs, u"--limit"_qs, u"2147483648"_qs },
          "Invalid value '2147483648' for --limit: expected a whole number from 1 to 2147483647" },
        { { u"list"_qs, u"--limit"_qs, u"99999999999999999999"_qs },
          "whole number from 1 to 2147483647" },
        { { u"show"_qs, u"9223372036854775808"_qs },
          "expected a whole number from 1 to 9223372036854775807" },
        { { u"list"_qs, u"--limit"_qs }, "--limit needs a value" },
        { { u"list"_qs, u"--group"_qs, u"design"_qs }, "a group id" },
        { { u"list"_qs, u"--colour"_qs }, "Unknown option '--colour' for list" },
        { { u"list"_qs, u"--json=yes"_qs }, "--json takes no value" },
        { { u"show"_qs }, "show needs a clip id" },
        { { u"show"_qs, u"abc"_qs }, "Invalid clip id 'abc'" },
        { { u"show"_qs, u"1"_qs, u"2"_qs }, "show takes one clip id" },
        { { u"show"_qs, u"--limit"_qs, u"3"_qs, u"1"_qs }, "Unknown option '--limit' for show" },
        { { u"count"_qs, u"extra"_qs }, "count takes no arguments" },
        { { u"frobnicate"_qs }, "Unknown command 'frobnicate'. Commands: list, search, show" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        const Output output = run(row.arguments);
        EXPECT_EQ(output.exitCode, 2);
        EXPECT_THAT(output.err.toStdString(), HasSubstr(row.says));
        EXPECT_EQ(output.err.count(u'\n'), 1);
        EXPECT_TRUE(output.out.isEmpty());
    }
}

TEST_F(CommandLineTest, ListsOneReadableLinePerClipNewestFirstPinnedOnTop)
{
    const Output output = run({ u"list"_qs });
    ASSERT_EQ(output.exitCode, 0) << output.err.toStdString();
    // Pinned first, then newest last use first: report (5 minutes), link (1 hour), shot (3 days),
    // hostile (10 days).
    EXPECT_EQ(listedIds(output), (QList<qint64> { pinnedId, reportId, linkId, shotId, hostileId }));

    const QStringList lines = output.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    // Expects the id, the kind, then a star marking the pinned clip, then the text.
    const QRegularExpression pinnedLine(u"^\\s*\\d+  text\\s+\\*  \\S+.*kept forever"_qs);
    EXPECT_TRUE(pinnedLine.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_THAT(lines[1].toStdString(), HasSubstr("5m ago"));
    EXPECT_THAT(lines[1].toStdString(), HasSubstr("Quarterly report draft two"));
    // The source application and the page's host appear in brackets after the text.
    EXPECT_THAT(lines[1].toStdString(), HasSubstr("(Firefox · example.com)"));
    EXPECT_THAT(lines[3].toStdString(), HasSubstr("Screenshot 1440 × 900"));
    // Escape sequences, bells and bidirectional overrides from clip text never reach the
    // terminal; each shows as a replacement character.
    for (const char16_t control : { 0x1b, 0x07, 0x202E, 0x2066, 0x2069 })
        EXPECT_FALSE(output.out.contains(QChar(control))) << int(control);
    EXPECT_THAT(output.out.toStdString(), HasSubstr("done  (\uFFFDtxt.exe\uFFFDx\uFFFD)"));
}

TEST_F(CommandLineTest, SearchWordsGoThroughTheQueryLanguage)
{
    const struct
    {
        QStringList arguments;
        QStringList listed; // clip names, in order
    } rows[] = {
        { { u"list"_qs, u"report"_qs }, { u"report"_qs } },
        { { u"search"_qs, u"quart"_qs, u"draft"_qs }, { u"report"_qs } },
        { { u"list"_qs, u"from:FIREFOX"_qs }, { u"report"_qs } },
        { { u"list"_qs, u"site:example.com"_qs }, { u"report"_qs } },
        { { u"list"_qs, u"type:shots"_qs }, { u"shot"_qs } },
        { { u"list"_qs, u"today"_qs, u"--sort"_qs, u"firstCopied"_qs },
          { u"report"_qs, u"link"_qs } },
        { { u"list"_qs, u"nothing-like-this"_qs }, {} },
        { { u"list"_qs, u"--"_qs, u"-x"_qs }, {} },
        { { u"list"_qs, u"--filter"_qs, u"pinned"_qs }, { u"pinned"_qs } },
        { { u"list"_qs, u"--filter=images"_qs }, { u"shot"_qs } },
        { { u"list"_qs, u"--filter"_qs, u"snippets"_qs }, { u"pinned"_qs } },
        { { u"list"_qs, u"--sort"_qs, u"mostCopied"_qs, u"--limit"_qs, u"1"_qs }, { u"link"_qs } },
        { { u"list"_qs, u"--sort"_qs, u"largest"_qs, u"--limit"_qs, u"2"_qs },
          { u"shot"_qs, u"report"_qs } },
        { { u"list"_qs, u"--group"_qs, u"DESIGN"_qs }, { u"report"_qs, u"link"_qs } },
        { { u"list"_qs, u"--group"_qs, u"EMPTY"_qs }, {} },
    };
    const QHash<QString, qint64> ids { { u"report"_qs, reportId },
                                       { u"link"_qs, linkId },
                                       { u"shot"_qs, shotId },
                                       { u"hostile"_qs, hostileId },
                                       { u"pinned"_qs, pinnedId } };
    for (const auto &row : rows) {
        QStringList arguments = row.arguments;
        // Group ids are known only after SetUp, so the placeholders are swapped in here.
        arguments.replaceInStrings(u"DESIGN"_qs, QString::number(designId));
        arguments.replaceInStrings(u"EMPTY"_qs, QString::number(emptyGroupId));
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Output output = run(arguments);
        ASSERT_EQ(output.exitCode, 0) << output.err.toStdString();
        QList<qint64> expected;
        for (const QString &name : row.listed)
            expected << ids.value(name);
        EXPECT_EQ(listedIds(output), expected);
    }
}

TEST_F(CommandLineTest, ListJsonUsesTheRecordsFieldNames)
{
    const Output output = run({ u"list"_qs, u"--json"_qs, u"report"_qs });
    ASSERT_EQ(output.exitCode, 0) << output.err.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(document.array().size(), 1);
    const QJsonObject clip = document.array().first().toObject();

    QStringList expectedKeys;
    // The JSON keys are exactly the record's column names. Both lists are sorted because
    // QJsonObject::keys returns its keys in sorted order.
    for (QLatin1StringView column : ClipItem::columnNames)
        expectedKeys << QString(column);
    expectedKeys.sort();
    EXPECT_EQ(clip.keys(), expectedKeys);

    EXPECT_EQ(clip[u"id"_qs].toInteger(), reportId);
    EXPECT_EQ(clip[u"kind"_qs].toString(), u"text"_qs);
    EXPECT_EQ(clip[u"text"_qs].toString(), u"Quarterly report\ndraft two"_qs);
    // Binary flavours are base64 strings, unset fields are null, and instants keep the stored
    // "YYYY-MM-DD HH:MM:SS.mmm" form.
    EXPECT_EQ(QByteArray::fromBase64(clip[u"rtf"_qs].toString().toLatin1()),
              QByteArray("{\\rtf1 report}"));
    EXPECT_EQ(clip[u"isPinned"_qs], QJsonValue(false));
    EXPECT_TRUE(clip[u"keyword"_qs].isNull());
    EXPECT_TRUE(clip[u"imageWidth"_qs].isNull());
    EXPECT_EQ(clip[u"copyCount"_qs].toInt(), 1);
    const QRegularExpression storedInstant(
        u"^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"_qs);
    EXPECT_TRUE(storedInstant.match(clip[u"createdAt"_qs].toString()).hasMatch());
    EXPECT_TRUE(storedInstant.match(clip[u"lastUsedAt"_qs].toString()).hasMatch());

    const Output shown = run({ u"show"_qs, QString::number(reportId), u"--json"_qs });
    ASSERT_EQ(shown.exitCode, 0);
    // show --json prints the same object that list --json gives for that clip.
    EXPECT_EQ(QJsonDocument::fromJson(shown.out.toUtf8()).object(), clip);
}

TEST_F(CommandLineTest, ShowPrintsTheWholeClip)
{
    const Output output = run({ u"show"_qs, QString::number(reportId) });
    ASSERT_EQ(output.exitCode, 0) << output.err.toStdString();
    // Labels are padded to one column, and the whole text follows after a blank line.
    for (const char *expected : { "Kind:         text", "Application:  Firefox (firefox.desktop)",
                                  "Source:       https://www.example.com/q", "Title:        Plans",
                                  "Groups:       Design", "\nQuarterly report\ndraft two\n" })
        EXPECT_THAT(output.out.toStdString(), HasSubstr(expected));

    const Output hostile = run({ u"show"_qs, QString::number(hostileId) });
    EXPECT_FALSE(hostile.out.contains(QChar(0x1b)));
    // Only the escape character itself is replaced; the rest of the sequence prints as plain text.
    EXPECT_THAT(hostile.out.toStdString(), HasSubstr("[31malert"));
}

TEST_F(CommandLineTest, UnknownClipOrGroupIsNotFound)
{
    const Output clip = run({ u"show"_qs, u"999"_qs });
    // Not found exits with 1, apart from the 2 used for refused input.
    EXPECT_EQ(clip.exitCode, 1);
    EXPECT_EQ(clip.err, u"No clip with id 999\n"_qs);
    const Output group = run({ u"list"_qs, u"--group"_qs, u"999"_qs });
    EXPECT_EQ(group.exitCode, 1);
    EXPECT_THAT(group.err.toStdString(), HasSubstr("No group with id 999"));
}

TEST_F(CommandLineTest, CountPrintsTheNumberAlone)
{
    const Output output = run({ u"count"_qs });
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, u"5\n"_qs);
    EXPECT_TRUE(output.err.isEmpty());
}

TEST_F(CommandLineTest, StatsJsonUsesTheInsightsFieldNames)
{
    const Output output = run({ u"stats"_qs, u"--json"_qs });
    ASSERT_EQ(output.exitCode, 0) << output.err.toStdString();
    const QJsonObject stats = QJsonDocument::fromJson(output.out.toUtf8()).object();
    QStringList keys = { u"totalItems"_qs, u"itemsThisWeek"_qs, u"screenshotsThisWeek"_qs,
                         u"pinned"_qs,     u"snippets"_qs,      u"byApp"_qs,
                         u"bySite"_qs,     u"byKind"_qs,        u"byHour"_qs,
                         u"mostReused"_qs, u"imageBytes"_qs,    u"windowDays"_qs,
                         u"busiestHour"_qs };
    keys.sort();
    EXPECT_EQ(stats.keys(), keys);
    // Five clips, one pinned. byHour has 24 slots; the top application and the most reused clip
    // (link, copied twice) come first.
    EXPECT_EQ(stats[u"totalItems"_qs].toInteger(), 5);
    EXPECT_EQ(stats[u"pinned"_qs].toInteger(), 1);
    EXPECT_EQ(stats[u"byHour"_qs].toArray().size(), 24);
    EXPECT_EQ(stats[u"byKind"_qs].toObject()[u"screenshot"_qs].toInteger(), 1);
    EXPECT_EQ(stats[u"byApp"_qs].toArray().first().toObject()[u"label"_qs].toString(),
              u"Firefox"_qs);
    EXPECT_EQ(stats[u"mostReused"_qs].toArray().first().toObject()[u"id"_qs].toInteger(), linkId);

    const Output plain = run({ u"stats"_qs });
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_THAT(plain.out.toStdString(), HasSubstr("Clips:            5"));
}

TEST_F(CommandLineTest, GroupsListsNamesAndSizes)
{
    const Output plain = run({ u"groups"_qs });
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Each group shows its clip count, including zero.
    EXPECT_THAT(plain.out.toStdString(), HasSubstr("Design  (2 clips)"));
    EXPECT_THAT(plain.out.toStdString(), HasSubstr("Empty  (0 clips)"));

    const Output json = run({ u"groups"_qs, u"--json"_qs });
    const QJsonArray groups = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(groups.size(), 2);
    const QJsonObject design = groups.first().toObject();
    EXPECT_EQ(design.keys(),
              (QStringList { u"createdAt"_qs, u"id"_qs, u"name"_qs, u"sortOrder"_qs }));
    EXPECT_EQ(design[u"id"_qs].toInteger(), designId);
    EXPECT_EQ(design[u"name"_qs].toString(), u"Design"_qs);
    // Design's position in the group order is 1.
    EXPECT_EQ(design[u"sortOrder"_qs].toInt(), 1);
}

TEST_F(CommandLineTest, HelpAndVersionNeedNoHistory)
{
    // --help works even with a data folder that does not exist. --version also wins when it
    // follows a command.
    const Output output = runCommand({ u"--data-dir"_qs, u"/nonexistent"_qs, u"--help"_qs });
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_THAT(output.out.toStdString(), HasSubstr("Usage: quillet"));

    for (const QStringList &arguments :
         { QStringList { u"--version"_qs }, QStringList { u"list"_qs, u"--version"_qs } }) {
        const Output version = runCommand(arguments);
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, u"quillet 1.0.1\n"_qs);
        EXPECT_TRUE(version.err.isEmpty());
    }
    EXPECT_TRUE(CommandLine::handles({ u"--version"_qs }));
}

TEST_F(CommandLineTest, ADataFolderThatIsAFileIsNamedAsSuch)
{
    // A path naming a file gets its own message, exit 2, telling the user to give the folder
    // instead.
    const Output output = runCommand({ u"--data-dir"_qs, databasePath, u"count"_qs });
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(output.err,
              QString(u"quillet: "_qs + databasePath
                      + u" is a file, not a data folder; give the folder that holds "
                        u"clips.sqlite (--data-dir DIR)\n"_qs));
}

// Files that hold no readable history are reported and left exactly as they were.
TEST(CommandLineFiles, ReportsUnreadableHistoriesAndLeavesThemAlone)
{
    // 300 clips of 20 repeats each fill many pages. With no -wal file left after closing, the file
    // alone holds all the data.
    QByteArray damaged;
    {
        QTemporaryDir scratch;
        const QString path = scratch.filePath(u"clips.sqlite"_qs);
        {
            auto store = ClipStore::onDisk(path);
            for (int i = 0; i < 300; ++i) {
                ClassifiedContent content { ClipKind::text,
                                            QString(u"clip number %1 "_qs).arg(i).repeated(20) };
                store->upsert(ClipItem::make(content, hashOf(QByteArray::number(i)), std::nullopt,
                                             std::nullopt, QDateTime::currentDateTimeUtc()));
            }
        }
        damaged = fileBytes(path);
        EXPECT_FALSE(QFile::exists(path + u"-wal"_qs));
        // Keep the header and the schema page; scribble over the pages that hold the rows.
        for (qsizetype at = 8192; at + 4096 < damaged.size(); at += 4096 * 3)
            damaged.replace(at, 512, QByteArray(512, '\xA5'));
    }

    QByteArray foreign;
    {
        QTemporaryDir scratch;
        const QString path = scratch.filePath(u"other.sqlite"_qs);
        {
            Connection db(path, Connection::Mode::readWriteCreate);
            // A valid SQLite file with an unrelated table, to be reported as holding no history.
            db.executeScript(u"CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');"_qs);
        }
        foreign = fileBytes(path);
    }

    const struct
    {
        const char *name;
        std::optional<QByteArray> bytes; // nullopt: no file at all
        const char *says;
    } rows[] = {
        { "Missing", std::nullopt, "No history at " },
        { "Empty", QByteArray(), "No history at " },
        { "Text", QByteArray("These are my notes, not a database.\n").repeated(200),
          "is not a history database" },
        { "Garbage", QByteArray(8192, '\xFF'), "is not a history database" },
        { "Damaged", damaged, "damaged" },
        { "OtherDatabase", foreign, "holds no clipboard history" },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"clips.sqlite"_qs);
        if (row.bytes)
            writeFile(path, *row.bytes);
        // Each command must refuse with exit 2, name the cause and the path, and print nothing on
        // out.
        for (const QString &command : { u"count"_qs, u"list"_qs, u"stats"_qs }) {
            const Output output = runCommand({ u"--data-dir"_qs, dir.path(), command });
            EXPECT_EQ(output.exitCode, 2) << command.toStdString();
            EXPECT_THAT(output.err.toStdString(), HasSubstr(row.says));
            EXPECT_THAT(output.err.toStdString(), HasSubstr(path.toStdString()));
            EXPECT_TRUE(output.out.isEmpty());
        }
        // The file exists only if the row wrote one, and its bytes are unchanged.
        EXPECT_EQ(QFile::exists(path), row.bytes.has_value());
        if (row.bytes) {
            EXPECT_EQ(fileBytes(path), *row.bytes);
        }
        // The folder holds only that file, so no journal or other side file was left behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), row.bytes ? 1 : 0);
    }
}

TEST(CommandLineFiles, NeverCreatesAMissingDataFolder)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"not/yet"_qs);
    const Output output = runCommand({ u"--data-dir"_qs, missing, u"list"_qs });
    EXPECT_EQ(output.exitCode, 2);
    EXPECT_EQ(output.err, QString(u"No history at "_qs + missing + u"/clips.sqlite\n"_qs));
    // A missing folder is reported and not created, not even its parent.
    EXPECT_FALSE(QDir(dir.filePath(u"not"_qs)).exists());
}

TEST(CommandLineFiles, DefaultsToTheTolvaDataFolder)
{
    // A private XDG_DATA_HOME, so that no real history is ever touched.
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // Pointing XDG_DATA_HOME at a temporary folder keeps the default path away from any real
    // history.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const QString folder = home.path() + u"/Tolva"_qs;

    EXPECT_EQ(runCommand({ u"count"_qs }).err,
              QString(u"No history at "_qs + folder + u"/clips.sqlite\n"_qs));
    // Creates an empty history at the default place and closes it at once, so count then prints 0.
    ClipStore::onDisk(folder + u"/clips.sqlite"_qs).reset();
    const Output output = runCommand({ u"count"_qs });
    EXPECT_EQ(output.exitCode, 0);
    EXPECT_EQ(output.out, u"0\n"_qs);

    // An unset variable is unset again rather than set to empty.
    if (previous.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
}

#ifdef QUILLET_BINARY
// The program itself hands these commands to the command line before it needs a display.
TEST_F(CommandLineTest, TheProgramRunsTheCommandWithoutADisplay)
{
    QProcess program;
    // With DISPLAY and WAYLAND_DISPLAY removed, a successful count shows the binary answered
    // without connecting to a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_qs);
    environment.remove(u"WAYLAND_DISPLAY"_qs);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUILLET_BINARY), { u"--data-dir"_qs, dataDir, u"count"_qs });
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray("5\n"));

    // The same process object and environment are reused; a bad --sort value is refused with exit
    // 2, and the message names the option.
    program.start(QStringLiteral(QUILLET_BINARY), { u"list"_qs, u"--sort"_qs, u"oldest"_qs });
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_THAT(program.readAllStandardError().toStdString(), HasSubstr("--sort"));
}

// Arguments the program refuses are named before it looks for a display.
TEST(ProgramArguments, RefusalsSayWhatWasWrong)
{
    const struct
    {
        QStringList arguments;
        const char *firstLine;
    } rows[] = {
        { { u"open"_qs, u"a"_qs, u"b"_qs, u"c"_qs },
          "quillet: open takes at most one link (tolva://... or quillet://...), got 3" },
        { { u"open"_qs, u"tolva://paste"_qs, u"extra"_qs },
          "quillet: open takes at most one link (tolva://... or quillet://...), got 2" },
        { { u"frobnicate"_qs }, "quillet: unknown command: frobnicate" },
    };
    // Every bad stack line gets this same first line, with usage starting on the second.
    const char *const stackUsage =
        "quillet: stack takes one or more positions in the history (1 is "
        "the first clip), e.g. quillet stack 3 2 1";
    // No position at all, zero, a negative number, a non-number and a value too large.
    const QList<QStringList> badStacks {
        { u"stack"_qs },
        { u"stack"_qs, u"0"_qs },
        { u"stack"_qs, u"2"_qs, u"-1"_qs },
        { u"stack"_qs, u"two"_qs },
        { u"stack"_qs, u"99999999999"_qs },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        QProcess program;
        program.start(QStringLiteral(QUILLET_BINARY), row.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 2);
        const QList<QByteArray> lines = program.readAllStandardError().split('\n');
        EXPECT_EQ(lines.value(0).toStdString(), row.firstLine);
        EXPECT_TRUE(lines.value(1).startsWith("usage: quillet"));
    }
    // Checked before anything else: no running program is asked.
    for (const QStringList &arguments : badStacks) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess program;
        program.start(QStringLiteral(QUILLET_BINARY), arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), 2);
        EXPECT_EQ(program.readAllStandardError().split('\n').value(0).toStdString(), stackUsage);
    }
}
#endif

} // namespace
