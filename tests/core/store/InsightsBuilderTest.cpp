/*
 * Checks InsightsBuilder::build, which turns the clips in a ClipStore into an Insights value:
 * totals, weekly counts, per-kind, per-application, per-site and per-hour figures, the most reused
 * clips and the bytes in image folders. Every build uses a fixed current moment and the Berlin
 * time zone, so window edges and hour buckets stay reproducible. The fixture's add builds each
 * clip with unique content and an explicit creation time relative to that moment, and setCopyCount
 * changes copyCount through raw SQL, since the test uses no store method for it.
 */
#include "core/store/InsightsBuilder.h"

#include "core/store/ClipStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Count = Insights::Count;

const QTimeZone berlin("Europe/Berlin");
const QDateTime now(QDate(2024, 3, 20), QTime(18, 0), QTimeZone::utc());

// Fractional days are allowed; daysAgo(6.9) lies 2.4 hours inside a seven-day week.
QDateTime daysAgo(double days)
{
    return now.addSecs(qint64(-days * 24 * 3600));
}

// Fields are in aggregate-initialisation order, so tests can give only the leading ones; the
// default is a text clip one day old with no app and no URL.
struct NewClip
{
    ClipKind kind = ClipKind::text;
    QDateTime createdAt = daysAgo(1);
    std::optional<QString> bundleID;
    std::optional<QString> appName;
    std::optional<QString> url;
};

class InsightsBuilderTest : public ::testing::Test
{
protected:
    qint64 add(const NewClip &clip)
    {
        // The counter makes the content and the hash of each added clip different from every
        // other.
        const QByteArray unique = QByteArray::number(++m_counter);
        ClassifiedContent content;
        content.kind = clip.kind;
        // Text and link kinds carry text; every other kind gets the counter bytes as pngData.
        if (clip.kind == ClipKind::text || clip.kind == ClipKind::link)
            content.text = u"clip "_qs + QString::fromLatin1(unique);
        else
            content.pngData = unique;
        std::optional<SourceApp> app;
        // A SourceApp is made only when a bundle ID or a name is given, so an empty call records
        // no application.
        if (clip.bundleID || clip.appName)
            app = SourceApp { clip.bundleID, clip.appName, 0 };
        std::optional<SourceInfo> source;
        if (clip.url)
            source = SourceInfo { QUrl(*clip.url), std::nullopt };
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(unique, QCryptographicHash::Sha256).toHex());
        // The id in upsert's result is dereferenced and returned to the caller.
        return *store->upsert(ClipItem::make(content, hash, app, source, clip.createdAt)).id;
    }

    void setCopyCount(qint64 id, int count)
    {
        store->write([&](Connection &db) {
            db.prepare(u"UPDATE clip SET copyCount = ? WHERE id = ?").bindAll(count, id).execute();
        });
    }

    // No image folders are passed, so imageBytes stays 0 in these builds.
    Insights build() { return InsightsBuilder::build(*store, QStringList(), now, berlin); }

    std::shared_ptr<ClipStore> store = ClipStore::inMemory();

private:
    int m_counter = 0;
};

TEST_F(InsightsBuilderTest, EmptyHistoryGivesEmptyFigures)
{
    const Insights insights = build();
    EXPECT_EQ(insights, Insights());
    // The window is 30 days even when there is nothing in it.
    EXPECT_EQ(insights.windowDays, 30);
    EXPECT_EQ(insights.busiestHour(), std::nullopt);
}

TEST_F(InsightsBuilderTest, CountsTheWeekByLastUseAndScreenshotsByFirstRecording)
{
    const qint64 reused = add({ ClipKind::text, daysAgo(8) });
    store->touch(reused, daysAgo(2));
    add({ ClipKind::text, daysAgo(9) }); // neither recorded nor used this week
    const qint64 oldShot = add({ ClipKind::screenshot, daysAgo(8) });
    store->touch(oldShot, daysAgo(1));
    add({ ClipKind::screenshot, daysAgo(6.9) });
    const qint64 pinned = add({ ClipKind::text, daysAgo(40) });
    store->setPinned(pinned, true);
    store->setKeyword(pinned, u";sig"_qs);

    // Worked through: this week counts by last use, giving the text clip used 2 days ago, the
    // screenshot used 1 day ago and the screenshot recorded 6.9 days ago, so 3. Only that last one
    // counts as a screenshot this week, since the other was first recorded 8 days ago. The
    // 40-day-old pinned clip falls outside byKind.
    const Insights insights = build();
    EXPECT_EQ(insights.totalItems, 5);
    EXPECT_EQ(insights.itemsThisWeek, 3);
    EXPECT_EQ(insights.screenshotsThisWeek, 1);
    EXPECT_EQ(insights.pinned, 1);
    EXPECT_EQ(insights.snippets, 1);
    // Clips recorded before the 30-day window count in the totals only.
    EXPECT_EQ(insights.byKind,
              (QMap<ClipKind, qint64> { { ClipKind::text, 2 }, { ClipKind::screenshot, 2 } }));
}

TEST_F(InsightsBuilderTest, RanksApplicationsByBundleOrNameWithinTheWindow)
{
    add({ ClipKind::text, daysAgo(1), u"org.gnome.TextEditor"_qs, u"Text Editor"_qs });
    add({ ClipKind::text, daysAgo(2), u"org.gnome.TextEditor"_qs, u"gedit"_qs });
    add({ ClipKind::text, daysAgo(3), u"org.gnome.TextEditor"_qs, u"Text Editor"_qs });
    add({ ClipKind::text, daysAgo(1), std::nullopt, u"xterm"_qs });
    add({ ClipKind::text, daysAgo(1), std::nullopt, u"xterm"_qs });
    add({ ClipKind::text, daysAgo(1), u"no.name.App"_qs, std::nullopt }); // no name: left out
    add({ ClipKind::text, daysAgo(31), u"old.App"_qs, u"Old"_qs }); // before the window

    // Clips are grouped by bundle ID when there is one and by name otherwise; a clip with a bundle
    // ID but no name is not counted, and a 31-day-old clip is outside the window. The first field
    // is the grouping key and the second the displayed label.
    EXPECT_EQ(build().byApp,
              (QList<Count> { { u"org.gnome.TextEditor"_qs, u"gedit"_qs, 3 },
                              { u"xterm"_qs, u"xterm"_qs, 2 } }));
}

TEST_F(InsightsBuilderTest, KeepsSixApplicationsInLabelOrderOnEqualCounts)
{
    // Seven apps with one clip each tie; only six are kept, ordered by label, and lower-case
    // "alpha" sorts after every upper-case label, so it is the one dropped.
    for (const char *name : { "Gamma", "alpha", "Beta", "Delta", "Zeta", "Eta", "Epsilon" })
        add({ ClipKind::text, daysAgo(1), std::nullopt, QString::fromLatin1(name) });

    QStringList labels;
    for (const Count &app : build().byApp)
        labels << app.label;
    // SQLite's default text order: upper case before lower case.
    EXPECT_EQ(labels,
              (QStringList { u"Beta"_qs, u"Delta"_qs, u"Epsilon"_qs, u"Eta"_qs, u"Gamma"_qs,
                             u"Zeta"_qs }));
}

TEST_F(InsightsBuilderTest, RanksSitesByLowerCaseHostWithoutWww)
{
    const char *urls[] = {
        "https://WWW.Example.COM/a",
        "http://example.com/b",
        "https://www.example.com/c?q=1",
        "https://docs.qt.io/x",
        "https://docs.qt.io/y",
        "https://b.org/",
        "https://a.org/",
        "file:///home/me/notes.txt",
        "ftp://example.com/file",
        "https://",
        "httpnothing",
    };
    for (const char *url : urls)
        add({ ClipKind::text, daysAgo(1), std::nullopt, std::nullopt, QString::fromLatin1(url) });
    add({ ClipKind::text, daysAgo(31), std::nullopt, std::nullopt, u"https://old.net/"_qs });

    EXPECT_EQ(build().bySite,
              (QList<Count> { { u"example.com"_qs, u"example.com"_qs, 3 },
                              { u"docs.qt.io"_qs, u"docs.qt.io"_qs, 2 },
                              { u"a.org"_qs, u"a.org"_qs, 1 },
                              { u"b.org"_qs, u"b.org"_qs, 1 } }));
}

TEST_F(InsightsBuilderTest, CountsHoursInTheCalendarsTimeZone)
{
    // 14:00 to 14:59 in Berlin, which is 13:xx in UTC in March.
    for (int minute : { 0, 20, 59 })
        add({ ClipKind::text, QDateTime(QDate(2024, 3, 18), QTime(14, minute), berlin) });
    add({ ClipKind::text, QDateTime(QDate(2024, 3, 17), QTime(9, 30), berlin) });

    const Insights insights = build();
    // byHour is indexed by the hour in the given zone, so the three clips land in 14, not in the
    // UTC hour 13.
    EXPECT_EQ(insights.byHour[14], 3);
    EXPECT_EQ(insights.byHour[9], 1);
    EXPECT_EQ(insights.byHour[13], 0);
    EXPECT_EQ(insights.busiestHour(), 14);
}

TEST(InsightsBusiestHour, TakesTheEarliestOfEqualMaxima)
{
    // A default Insights starts with every hour at zero; 7 and 20 tie at 4, and the earlier hour
    // wins.
    Insights insights;
    insights.byHour[20] = 4;
    insights.byHour[7] = 4;
    insights.byHour[3] = 1;
    EXPECT_EQ(insights.busiestHour(), 7);
}

TEST_F(InsightsBuilderTest, ListsTheFiveMostReusedClipsOverTheWholeHistory)
{
    // A new clip keeps its initial copy count, which this test expects to leave it off the list.
    add({ ClipKind::text, daysAgo(1) }); // copied once: never listed
    std::vector<qint64> ids;
    for (int count = 2; count <= 7; ++count) {
        // These clips are 100 days old, outside the 30-day window, yet are still ranked: the list
        // covers the whole history. Six candidates (2 to 7) are cut to the top five.
        ids.push_back(add({ ClipKind::text, daysAgo(100) }));
        setCopyCount(ids.back(), count);
    }

    QList<int> counts;
    for (const ClipItem &item : build().mostReused)
        counts << item.copyCount;
    EXPECT_EQ(counts, (QList<int> { 7, 6, 5, 4, 3 }));
}

TEST(InsightsDirectorySize, AddsTheFilesDirectlyInTheFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto write = [](const QString &path, int bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
    };
    QDir(root.path()).mkpath(u"Images/nested"_qs);
    write(root.filePath(u"Images/a.png"_qs), 100);
    write(root.filePath(u"Images/.hidden"_qs), 20);
    write(root.filePath(u"Images/nested/deep.png"_qs), 1000);

    // Only regular files directly inside count, hidden ones included: 100 + 20 = 120, with the
    // nested 1000 bytes left out; a missing folder counts as 0.
    EXPECT_EQ(InsightsBuilder::directorySize(root.filePath(u"Images"_qs)), 120);
    EXPECT_EQ(InsightsBuilder::directorySize(root.filePath(u"missing"_qs)), 0);

    auto store = ClipStore::inMemory();
    const Insights insights = InsightsBuilder::build(
        *store, QStringList { root.filePath(u"Images"_qs), root.filePath(u"Thumbs"_qs) }, now,
        berlin);
    // build adds the sizes of the folders it is given; the missing Thumbs folder adds nothing.
    EXPECT_EQ(insights.imageBytes, 120);
}

} // namespace
