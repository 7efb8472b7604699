// The search field's text, turned into a store query, against a small real history.
#include "core/browse/SearchSyntax.h"
#include "core/store/ClipStore.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

const QTimeZone berlin("Europe/Berlin");
// Fixed zone and time; every date word and every fixture time is counted from here.
const QDateTime now(QDate(2024, 3, 5), QTime(14, 7), berlin);

// A wall-clock time on a day counted back in Berlin, returned in UTC; for example, local(1, 23,
// 30) is 4 March 23:30 in Berlin, which is 22:30 UTC.
QDateTime local(int daysAgo, int hour, int minute = 0)
{
    return QDateTime(now.date().addDays(-daysAgo), QTime(hour, minute), berlin).toUTC();
}

// One history entry; an unset bundle and app name give no source app, and an unset url gives no
// source info.
struct Fixture
{
    const char *name;
    ClipKind kind;
    QString text;
    std::optional<QString> bundleID;
    std::optional<QString> appName;
    std::optional<QString> url;
    QDateTime usedAt;
    std::optional<QString> ocrText;
};

// The times straddle the date bounds. earlyToday sits just after today's midnight and
// lateYesterday just before it. shot is three days back, inside the week, and old is twenty days
// back, outside it. shot has no text, so it can only be found through its OCR text.
const Fixture fixtures[] = {
    { "report", ClipKind::text, u"Quarterly Report draft"_qs, u"firefox.desktop"_qs, u"Firefox"_qs,
      u"https://www.Example.com/plans"_qs, local(0, 10) },
    { "earlyToday", ClipKind::text, u"first coffee"_qs, std::nullopt, std::nullopt, std::nullopt,
      local(0, 0, 30) },
    { "lateYesterday", ClipKind::text, u"late note"_qs, std::nullopt, std::nullopt, std::nullopt,
      local(1, 23, 30) },
    { "link", ClipKind::link, u"https://github.com/quillet/issues"_qs, u"org.chromium.Chromium"_qs,
      u"Chromium"_qs, u"https://github.com/"_qs, local(1, 12) },
    { "shot", ClipKind::screenshot, QString(), std::nullopt, std::nullopt, std::nullopt,
      local(3, 9), u"Invoice 2024-117"_qs },
    { "old", ClipKind::text, u"ancient notes"_qs, std::nullopt, u"xterm"_qs, std::nullopt,
      local(20, 8) },
};

class SearchQuery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = ClipStore::inMemory();
        for (const Fixture &fixture : fixtures) {
            // Text clips get their text; the screenshot, having none, gets its fixture name as PNG
            // bytes.
            ClassifiedContent content;
            content.kind = fixture.kind;
            if (!fixture.text.isEmpty())
                content.text = fixture.text;
            else
                content.pngData = QByteArray(fixture.name);
            // The hash is SHA-256 of the fixture name, so each entry gets a distinct hash.
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(fixture.name, QCryptographicHash::Sha256).toHex());
            std::optional<SourceApp> app;
            if (fixture.bundleID || fixture.appName)
                app = SourceApp { fixture.bundleID, fixture.appName, 1 };
            std::optional<SourceInfo> source;
            if (fixture.url)
                source = SourceInfo { QUrl(*fixture.url), std::nullopt };
            ClipItem item = ClipItem::make(content, hash, app, source, fixture.usedAt);
            if (fixture.kind == ClipKind::screenshot)
                item.imagePath = hash + u".png"_qs;
            // The item returned by upsert is kept, because its id keys both setOCRText and the
            // names map.
            item = store->upsert(item);
            if (fixture.ocrText)
                store->setOCRText(*item.id, fixture.ocrText);
            names[*item.id] = fixture.name;
        }
    }

    // Runs text through SearchSyntax::query with the same now and zone, the filter all, a limit of
    // 200 and no collection. It returns fixture names as a set, so results compare without regard
    // to order.
    std::set<std::string> search(const QString &text)
    {
        const ClipStore::Query query =
            SearchSyntax::query(text, ClipStore::Filter::all, 200, std::nullopt,
                                ClipStore::SortOrder::lastCopied, now, berlin);
        std::set<std::string> found;
        for (const ClipItem &item : store->fetch(query))
            found.insert(names.at(*item.id));
        return found;
    }

    std::shared_ptr<ClipStore> store;
    std::map<qint64, std::string> names;
};

TEST_F(SearchQuery, FindsWhatTheSearchFieldAsksFor)
{
    const struct
    {
        QString search;
        std::set<std::string> expected;
    } rows[] = {
        { u""_qs, { "report", "earlyToday", "lateYesterday", "link", "shot", "old" } },
        { u"from:FIREFOX"_qs, { "report" } },
        { u"from:org.chromium"_qs, { "link" } },
        { u"site:example.com"_qs, { "report" } },
        { u"type:shots"_qs, { "shot" } },
        { u"invoice type:screenshot"_qs, { "shot" } },
        { u"today"_qs, { "report", "earlyToday" } },
        { u"yesterday"_qs, { "lateYesterday", "link" } },
        { u"week"_qs, { "report", "earlyToday", "lateYesterday", "link", "shot" } },
        { u"from:chromium type:link yesterday"_qs, { "link" } },
        { u"notes from:xterm"_qs, { "old" } },
        { u"type:pdf"_qs, {} },
        { u"rep"_qs, { "report" } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.search.toStdString());
        EXPECT_EQ(search(row.search), row.expected);
    }
}

TEST(SearchSyntaxQuery, CopiesTheParsedFieldsAndTheArguments)
{
    // Covers every field at once: keys in any case, a quoted value, a kind, a date word and free
    // text with a double space.
    const ClipStore::Query query = SearchSyntax::query(
        u"From:Mail site:\"A B\" type:image yesterday Hello  World"_qs, ClipStore::Filter::pinned,
        42, 7, ClipStore::SortOrder::largest, now, berlin);
    ClipStore::Query expected;
    expected.text = u"Hello World"_qs;
    expected.filter = ClipStore::Filter::pinned;
    expected.limit = 42;
    // Values are lower-cased: "Mail" becomes "mail" and the quoted "A B" becomes "a b".
    expected.app = u"mail"_qs;
    expected.site = u"a b"_qs;
    expected.kind = ClipKind::image;
    // yesterday sets since to yesterday's midnight and until to today's midnight, both local to
    // Berlin and expressed in UTC.
    expected.since = local(1, 0);
    expected.until = local(0, 0);
    // filter, limit, collection and sort are passed through unchanged from the arguments.
    expected.collection = 7;
    expected.sort = ClipStore::SortOrder::largest;
    EXPECT_EQ(query, expected);
}

} // namespace
