/*
 * Exercises ClipStore::fetch and the searches behind it on in-memory stores. A table of queries
 * runs against one shared fixture of twelve clips, built once for the suite, with labels mapped to
 * ids so expectations read as clip names in listing order. Further tests check how search text
 * becomes a full-text pattern, that any text can be searched without error, and that filters and
 * sort orders survive their strings. On larger generated stores, they check that every search path
 * and listing order agrees with an order computed in C++. The last tests cover stored timestamps
 * in several forms, one-character searches for whole graphemes, and a live observation following
 * new copies.
 */
#include "core/store/ClipStore.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QMap>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace storetest;

// Compact description of one fixture clip; the fields after minute have defaults, so rows only
// spell out what they need.
struct FixtureClip
{
    QString label;
    ClipKind kind;
    std::optional<QString> text;
    std::optional<QString> ocrText;
    int minute; // lastUsedAt and createdAt, minutes after the base time
    std::optional<QString> appName = {};
    std::optional<QString> bundleID = {};
    std::optional<QString> url = {};
    std::optional<QString> title = {};
    int copyCount = 1;
    bool pinned = false;
    std::optional<QString> keyword = {};
    // Size of the PNG data given to clips without text; the image row uses 5000 so that it is the
    // largest clip.
    int pngBytes = 10;
};

// Minutes are distinct, so last-use order is fully fixed. The pinned clip sits thirty days before
// the base time, making it the oldest yet listed first under pin-aware orders. The pairs
// cafeAccent/cafePlain and percent/lookalike differ only in an accent or in '%' and '_', showing
// that accents fold while those two characters match literally.
const QList<FixtureClip> fixture {
    { u"report"_qs,
      ClipKind::text,
      u"numbers for march"_qs,
      {},
      1,
      u"Firefox"_qs,
      u"org.mozilla.firefox"_qs,
      u"https://www.Example.com/q"_qs,
      u"Quarterly Report"_qs,
      3 },
    { u"ocr"_qs, ClipKind::screenshot, {}, u"represent the margins x"_qs, 2 },
    { u"prep"_qs, ClipKind::text, u"prep work"_qs, {}, 3 },
    { u"cafeAccent"_qs, ClipKind::text, QString::fromUtf8("caf\u00E9 au lait"), {}, 4 },
    { u"cafePlain"_qs, ClipKind::text, u"cafe latte"_qs, {}, 5, u"Kate"_qs, u"org.kde.kate"_qs },
    { u"percent"_qs, ClipKind::text, u"100% sure_thing"_qs, {}, 6 },
    { u"lookalike"_qs, ClipKind::text, u"100 percent sureXthing"_qs, {}, 7 },
    { u"link"_qs, ClipKind::link, u"https://kde.org/x"_qs, {}, 8 },
    { u"image"_qs, ClipKind::image, {}, {}, 9, {}, {}, {}, {}, 1, false, {}, 5000 },
    { u"pinned"_qs,
      ClipKind::text,
      u"old pinned note"_qs,
      {},
      -30 * 24 * 60,
      {},
      {},
      {},
      {},
      1,
      true },
    { u"snippet"_qs,
      ClipKind::text,
      u"signature block"_qs,
      {},
      10,
      {},
      {},
      {},
      {},
      1,
      false,
      u";sig"_qs },
    { u"bang"_qs, ClipKind::text, u"wow!!"_qs, {}, 11 },
};

class QueryFixture
{
public:
    // Builds each clip through ClipItem::make, then overrides the fields make() leaves at their
    // defaults (OCR text, copy count, pin and keyword) before upserting, and records the id in
    // both maps. Afterwards three clips join one collection at increasing times, in the order
    // prep, report, bang.
    QueryFixture()
    {
        for (const FixtureClip &clip : fixture) {
            ClassifiedContent content;
            content.kind = clip.kind;
            content.text = clip.text;
            // Clips without text carry PNG data so that they still get a byte size.
            if (!clip.text)
                content.pngData = QByteArray(clip.pngBytes, 'p');
            std::optional<SourceApp> app;
            // An app is recorded only when a name is given; a bundle ID alone is dropped.
            if (clip.appName)
                app = SourceApp { clip.bundleID, clip.appName, 1 };
            std::optional<SourceInfo> source;
            // A source is built when either an address or a title exists, with a missing address
            // passed as nullopt.
            if (clip.url || clip.title)
                source =
                    SourceInfo { clip.url ? std::optional<QUrl>(QUrl(*clip.url)) : std::nullopt,
                                 clip.title };
            ClipItem item = ClipItem::make(content, hashOf(clip.label), app, source,
                                           minutesAfterBase(clip.minute));
            item.ocrText = clip.ocrText;
            item.copyCount = clip.copyCount;
            item.isPinned = clip.pinned;
            item.keyword = clip.keyword;
            // upsert() returns the stored item with its id set. Labels are unique, so each map
            // entry is written once.
            const qint64 id = *store->upsert(item).id;
            ids.insert(clip.label, id);
            labels.insert(id, clip.label);
        }
        // The real collection id. Query rows set a placeholder collection, and the test body swaps
        // this id in.
        group = *store->createCollection(u"Research"_qs, baseTime).id;
        store->addToCollection(ids[u"prep"_qs], group, minutesAfterBase(100));
        store->addToCollection(ids[u"report"_qs], group, minutesAfterBase(101));
        store->addToCollection(ids[u"bang"_qs], group, minutesAfterBase(102));
    }

    // Maps fetched items back to labels in listing order. An id not in the map yields an empty
    // label, so a stray clip still shows up in the failure.
    QStringList labelsOf(const QList<ClipItem> &items) const
    {
        QStringList out;
        for (const ClipItem &item : items)
            out.append(labels.value(*item.id));
        return out;
    }

    std::shared_ptr<ClipStore> store = ClipStore::inMemory();
    QMap<QString, qint64> ids;
    QMap<qint64, QString> labels;
    qint64 group = 0;
};

struct QueryCase
{
    const char *name;
    // Adjusts a default query; the expected labels are compared in order.
    std::function<void(ClipStore::Query &)> setUp;
    QStringList expected; // labels, in order
};

// The fixture is built once for the whole suite and shared by every row, so no row may change the
// store.
class ClipStoreQueryTest : public ::testing::TestWithParam<QueryCase>
{
protected:
    static void SetUpTestSuite() { data = new QueryFixture; }
    static void TearDownTestSuite()
    {
        delete data;
        data = nullptr;
    }
    static QueryFixture *data;
};

QueryFixture *ClipStoreQueryTest::data = nullptr;

TEST_P(ClipStoreQueryTest, listsTheExpectedClipsInOrder)
{
    ClipStore::Query query;
    GetParam().setUp(query);
    // Any collection a row sets is only a marker; it is replaced by the id the fixture created,
    // which the rows cannot know.
    if (query.collection)
        query.collection = data->group;
    EXPECT_EQ(data->labelsOf(data->store->fetch(query)), GetParam().expected);
}

// Default listing: the pinned clip first despite being the oldest, then the rest by last use, from
// minute 11 down to minute 1.
const QStringList byLastUse { u"pinned"_qs,     u"bang"_qs,      u"snippet"_qs, u"image"_qs,
                              u"link"_qs,       u"lookalike"_qs, u"percent"_qs, u"cafePlain"_qs,
                              u"cafeAccent"_qs, u"prep"_qs,      u"ocr"_qs,     u"report"_qs };

// Search words match as prefixes of any word in text, OCR text or title, ignoring case and
// accents: 'rep' finds 'represent' and 'Report' but not 'prep'. Punctuation-only text falls back
// to a literal substring, so '!!' finds only 'wow!!', and '%' and '_' are never wildcards. The
// quoted text finds nothing, since every word must match and no clip has a word starting with
// 'or'. The images filter also takes screenshots, and app and site conditions ignore case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipStoreQueryTest,
    ::testing::Values(
        QueryCase { "blankTextListsEverything", [](auto &q) { q.text = u" \n\t"_qs; }, byLastUse },
        QueryCase {
            "limitCutsTheList", [](auto &q) { q.limit = 2; }, { u"pinned"_qs, u"bang"_qs } },
        QueryCase { "prefixAcrossColumnsIgnoringCase",
                    [](auto &q) { q.text = u"rep"_qs; },
                    { u"ocr"_qs, u"report"_qs } },
        QueryCase { "everyWordMustMatchSomewhere",
                    [](auto &q) { q.text = u"Quarterly NUMBERS"_qs; },
                    { u"report"_qs } },
        QueryCase { "plainFindsAccented",
                    [](auto &q) { q.text = u"cafe"_qs; },
                    { u"cafePlain"_qs, u"cafeAccent"_qs } },
        QueryCase { "accentedFindsPlain",
                    [](auto &q) { q.text = QString::fromUtf8("Caf\u00E9"); },
                    { u"cafePlain"_qs, u"cafeAccent"_qs } },
        QueryCase { "oneCharacterLooksAtTextOnly",
                    [](auto &q) { q.text = u"x"_qs; },
                    { u"link"_qs, u"lookalike"_qs } },
        QueryCase {
            "punctuationFallsBackToSubstring", [](auto &q) { q.text = u"!!"_qs; }, { u"bang"_qs } },
        QueryCase { "percentIsLiteral", [](auto &q) { q.text = u"%"_qs; }, { u"percent"_qs } },
        QueryCase { "underscoreIsLiteral", [](auto &q) { q.text = u" _ "_qs; }, { u"percent"_qs } },
        QueryCase { "quotesInSearchAreHarmless", [](auto &q) { q.text = u"\"margins OR"_qs; }, {} },
        QueryCase { "imagesFilterTakesScreenshots",
                    [](auto &q) { q.filter = ClipStore::Filter::images; },
                    { u"image"_qs, u"ocr"_qs } },
        QueryCase { "screenshotsFilter",
                    [](auto &q) { q.filter = ClipStore::Filter::screenshots; },
                    { u"ocr"_qs } },
        QueryCase { "snippetsFilter",
                    [](auto &q) { q.filter = ClipStore::Filter::snippets; },
                    { u"snippet"_qs } },
        QueryCase { "pinnedFilter",
                    [](auto &q) { q.filter = ClipStore::Filter::pinned; },
                    { u"pinned"_qs } },
        QueryCase {
            "linksFilter", [](auto &q) { q.filter = ClipStore::Filter::links; }, { u"link"_qs } },
        QueryCase { "textFilterWithSearch",
                    [](auto &q) {
                        // With the text filter, the one-character search keeps lookalike but drops
                        // the link clip that also contains 'x'.
                        q.filter = ClipStore::Filter::text;
                        q.text = u"x"_qs;
                    },
                    { u"lookalike"_qs } },
        QueryCase {
            "appMatchesNameOrBundle", [](auto &q) { q.app = u"org.kde"_qs; }, { u"cafePlain"_qs } },
        QueryCase { "appByName", [](auto &q) { q.app = u"firefox"_qs; }, { u"report"_qs } },
        QueryCase { "appUnderscoreIsLiteral", [](auto &q) { q.app = u"_"_qs; }, {} },
        QueryCase { "emptyAppNeedsAnApp",
                    [](auto &q) { q.app = QString(u""_qs); },
                    { u"cafePlain"_qs, u"report"_qs } },
        QueryCase {
            "siteIgnoresCase", [](auto &q) { q.site = u"example.com"_qs; }, { u"report"_qs } },
        QueryCase { "kindCondition", [](auto &q) { q.kind = ClipKind::link; }, { u"link"_qs } },
        QueryCase { "sinceInclusiveUntilExclusive",
                    [](auto &q) {
                        // since is inclusive and until exclusive: minutes 5, 6 and 7 match, while
                        // 8 does not.
                        q.since = minutesAfterBase(5);
                        q.until = minutesAfterBase(8);
                    },
                    { u"lookalike"_qs, u"percent"_qs, u"cafePlain"_qs } },
        QueryCase { "mostCopiedIgnoresPins",
                    [](auto &q) {
                        // Highest copy count first, with no pin priority: report (3) leads, then
                        // equal counts by last use, bang (minute 11) before snippet (minute 10).
                        q.sort = ClipStore::SortOrder::mostCopied;
                        q.limit = 3;
                    },
                    { u"report"_qs, u"bang"_qs, u"snippet"_qs } },
        QueryCase { "largestFirst",
                    [](auto &q) {
                        // image has 5000 bytes; lookalike's 22-character text is the longest among
                        // the text clips.
                        q.sort = ClipStore::SortOrder::largest;
                        q.limit = 2;
                    },
                    { u"image"_qs, u"lookalike"_qs } },
        QueryCase { "firstCopiedKeepsPinsOnTop",
                    [](auto &q) {
                        // First-copied order still lists pins first, then the newest creation,
                        // bang at minute 11.
                        q.sort = ClipStore::SortOrder::firstCopied;
                        q.limit = 2;
                    },
                    { u"pinned"_qs, u"bang"_qs } },
        QueryCase { "groupInOrderOfAddition",
                    [](auto &q) {
                        // The placeholder is replaced by the real id in the test body. Inside the
                        // collection, clips come latest addition first (bang, report, prep), even
                        // though largest is requested.
                        q.collection = 1;
                        q.sort = ClipStore::SortOrder::largest;
                    },
                    { u"bang"_qs, u"report"_qs, u"prep"_qs } },
        QueryCase { "groupWithSearch",
                    [](auto &q) {
                        // A search inside the collection narrows to its members; 'work' matches
                        // only prep.
                        q.collection = 1;
                        q.text = u"work"_qs;
                    },
                    { u"prep"_qs } }),
    [](const auto &row) { return std::string(row.param.name); });

// fullTextPattern lowercases the words, splits at every character that is not a letter or digit,
// and appends * to each word for prefix matching; text with no word gives nullopt. AND, OR and NOT
// come back as lowercased prefixes, and quotes vanish, so search text cannot form query syntax.
// Accented letters stay inside their word.
TEST(FullTextPatternTest, splitsLikeTheAsciiTokenizer)
{
    // The pattern is computed through read() because fullTextPattern needs a Connection.
    auto store = ClipStore::inMemory();
    struct Case
    {
        const char *name;
        QString text;
        std::optional<QString> pattern;
    };
    const Case cases[] = {
        { "wordsAndDigits", QString::fromUtf8("Caf\u00E9 2024 report"),
          QString::fromUtf8("caf\u00E9* 2024* report*") },
        { "punctuationSeparates", u"invoice#2024-117"_qs, u"invoice* 2024* 117*"_qs },
        { "onlyPunctuation", u"!!"_qs, std::nullopt },
        { "operatorsLoseTheirMeaning", u"a AND b OR NOT \"c\""_qs, u"a* and* b* or* not* c*"_qs },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            store->read([&](Connection &db) { return ClipStore::fullTextPattern(db, c.text); }),
            c.pattern);
    }
}

// Each text is tried as search text, app and site together, then as search text alone. No fetch
// may throw, and the final count shows that no search changed the stored clips.
TEST(SearchTextTest, anyTextIsSearchedWithoutError)
{
    auto store = ClipStore::inMemory();
    store->upsert(textClip(u"plain words here"_qs));
    const QString texts[] = {
        u"\"unbalanced"_qs,
        u"NEAR(a b)"_qs,
        u"a* OR b*"_qs,
        u"^start -minus +plus"_qs,
        u"col:value {a b}:c"_qs,
        u"()"_qs,
        u"\\%_'; DROP TABLE clip; --"_qs,
        QString(u"nul\0inside"_qs),
        QString::fromUtf8("\u00AB\u2014\u00BB"),
        QString::fromUtf8("\U0001F600 \u0645\u0631\u062D\u0628\u0627"),
        QString(5000, u'w'),
    };
    for (const QString &text : texts) {
        // Only the first 40 characters go into the trace, which keeps the 5000-character case
        // readable.
        SCOPED_TRACE(text.left(40).toStdString());
        ClipStore::Query query;
        query.text = text;
        query.app = text;
        query.site = text;
        EXPECT_NO_THROW(store->fetch(query));
        query.app.reset();
        query.site.reset();
        EXPECT_NO_THROW(store->fetch(query));
    }
    EXPECT_EQ(store->count(), 1);
}

// Filters and sort orders survive their strings case-sensitively, titles read as words, and
// queries compare and hash by every field, collection included.
TEST(QueryValueTest, enumerationsRoundTripAndQueriesCompare)
{
    for (ClipStore::Filter filter : ClipStore::allFilters)
        EXPECT_EQ(ClipStore::filterFromString(toString(filter)), filter);
    for (ClipStore::SortOrder order : ClipStore::allSortOrders)
        EXPECT_EQ(ClipStore::sortOrderFromString(toString(order)), order);
    EXPECT_FALSE(ClipStore::filterFromString(u"All"_qs).has_value());
    EXPECT_FALSE(ClipStore::sortOrderFromString(u"newest"_qs).has_value());
    EXPECT_EQ(ClipStore::title(ClipStore::SortOrder::mostCopied), u"Most copied"_qs);

    ClipStore::Query a;
    a.text = u"x"_qs;
    ClipStore::Query b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.collection = 3;
    EXPECT_NE(a, b);
}

// A word in more clips than the full-text search reads one by one takes another statement (the
// listing order's index drives it); it must list the same clips in the same order.
TEST(ManyMatchesTest, commonWordKeepsEveryListingOrder)
{
    auto store = ClipStore::inMemory();
    QList<ClipItem> all;
    {
        // 7 and 11 share no factor with 1300, so (i*7)%1300 and (i*11)%1300 give every clip
        // distinct last-use and creation minutes. Pins (every 97th, 14 clips), copy counts 1 to 5
        // and sizes all repeat, since sizes depend on i%13 and the digits.
        for (int i = 0; i < 1300; ++i) {
            // Distinct last uses in shuffled order; pins, counts and sizes repeat.
            ClipItem item =
                textClip(u"common word "_qs + QString(i % 13 + 1, u'w') + QString::number(i),
                         minutesAfterBase((i * 7) % 1300));
            item.createdAt = minutesAfterBase((i * 11) % 1300);
            item.isPinned = i % 97 == 0;
            item.copyCount = i % 5 + 1;
            all.append(store->upsert(item));
        }
    }
    // A newer clip without the word; it must never appear in any result.
    all.append(store->upsert(textClip(u"unrelated"_qs, minutesAfterBase(5000))));

    using Key = std::function<std::tuple<qint64, QDateTime>(const ClipItem &)>;
    // Each sort key as the store should apply it. The two time orders key on pin, then time. The
    // others key on count or size, then last use, so pins do not lead there. Last-use times are
    // distinct, so every key fixes a full order.
    const struct
    {
        ClipStore::SortOrder order;
        Key key;
    } rows[] = {
        { ClipStore::SortOrder::lastCopied,
          [](const ClipItem &c) { return std::tuple(qint64(c.isPinned), c.lastUsedAt); } },
        { ClipStore::SortOrder::firstCopied,
          [](const ClipItem &c) { return std::tuple(qint64(c.isPinned), c.createdAt); } },
        { ClipStore::SortOrder::mostCopied,
          [](const ClipItem &c) { return std::tuple(qint64(c.copyCount), c.lastUsedAt); } },
        { ClipStore::SortOrder::largest,
          [](const ClipItem &c) { return std::tuple(qint64(c.byteSize), c.lastUsedAt); } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(toString(row.order).toStdString());
        QList<ClipItem> expected;
        for (const ClipItem &item : std::as_const(all))
            if (item.text->startsWith(u"common"))
                expected.append(item);
        // Descending by key, the order in which the store lists.
        std::stable_sort(
            expected.begin(), expected.end(),
            [&](const ClipItem &a, const ClipItem &b) { return row.key(a) > row.key(b); });
        QList<qint64> wanted;
        // Only the first 40 are compared, matching the query limit.
        for (const ClipItem &item : expected.first(40))
            wanted.append(*item.id);

        ClipStore::Query query;
        // A mixed-case prefix of 'common', which every generated clip contains.
        query.text = u"Commo"_qs;
        query.limit = 40;
        query.sort = row.order;
        QList<qint64> got;
        for (const ClipItem &item : store->fetch(query))
            got.append(*item.id);
        EXPECT_EQ(got, wanted);
    }
}

// Rows read back keep their instants whatever form an earlier writer stored them in.
TEST(StoredInstantReadTest, everyStoredFormReadsBack)
{
    // Text forms a row may hold. The millisecond, second-only and ISO forms read as UTC. An
    // impossible day or hour, or a comma before the milliseconds, reads as a null QDateTime
    // instead of failing the read.
    const struct
    {
        const char *stored;
        QDateTime expected;
    } rows[] = {
        { "2024-03-05 14:07:09.250", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), Qt::UTC) },
        { "2024-03-05 14:07:09", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC) },
        { "2024-03-05T14:07:09.007Z", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 7), Qt::UTC) },
        { "2024-02-30 14:07:09.250", QDateTime() },
        { "2024-03-05 25:07:09.250", QDateTime() },
        { "2024-03-05 14:07:09,250", QDateTime() },
    };
    auto store = ClipStore::inMemory();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored);
        // The clip text is just the stored form, which only labels the row.
        const qint64 id = *store->upsert(textClip(QString::fromLatin1(row.stored))).id;
        // Raw SQL overwrites the column, so the value bypasses StoredInstant::format.
        store->write([&](Connection &db) {
            db.prepareUncached(u"UPDATE clip SET lastUsedAt = ? WHERE id = ?")
                .bind(1, QString::fromLatin1(row.stored))
                .bind(2, id)
                .execute();
            // The write callback must return a value; it is ignored here.
            return 0;
        });
        EXPECT_EQ(store->item(id)->lastUsedAt, row.expected);
    }
}



// A one-character search looks for one user-perceived character of the text, ignoring case:
// an emoji, a flag, a letter with its combining mark, a character beyond the BMP.
TEST(CharacterSearchTest, findsWholeCharactersOfTheText)
{
    auto store = ClipStore::inMemory();
    QMap<qint64, QString> labels;
    const struct
    {
        const char *label;
        QString text;
    } clips[] = {
        { "precomposed", u"na\u00efve"_qs },
        { "decomposed", u"nai\u0308ve"_qs },
        { "plainI", u"Ii"_qs },
        { "flag", u"la \U0001F1EB\U0001F1F7!"_qs },
        { "lonelyIndicator", u"only \U0001F1EB"_qs },
        { "man", u"man \U0001F468"_qs },
        { "family", u"fam \U0001F468\u200D\U0001F469\u200D\U0001F467"_qs },
        { "math", u"let \U0001D4B3 be"_qs },
        { "parrot", u"\U0001F99C"_qs },
    };
    // Each clip is one minute newer than the one before, so newest first reverses the table.
    int minute = 0;
    for (const auto &clip : clips)
        labels.insert(*store->upsert(textClip(clip.text, minutesAfterBase(minute++))).id,
                      QString::fromLatin1(clip.label));
    // Newest of all, so it would lead any result it wrongly joined.
    auto picture = pictureClip(u"shot"_qs, u"\U0001F99C and \u00ef"_qs, minutesAfterBase(99));
    store->upsert(picture); // recognised text is not searched by one character

    const struct
    {
        const char *name;
        QString search;
        QStringList expected; // newest first
    } rows[] = {
        { "letterWithMarkEitherForm", u"\u00ef"_qs, { u"decomposed"_qs, u"precomposed"_qs } },
        { "decomposedQueryFindsBoth", u"i\u0308"_qs, { u"decomposed"_qs, u"precomposed"_qs } },
        { "upperCaseFindsBoth", u"\u00cf"_qs, { u"decomposed"_qs, u"precomposed"_qs } },
        { "bareLetterIsNotTheMarkedOne", u"I"_qs, { u"plainI"_qs } },
        { "flagIsOneCharacter", u" \U0001F1EB\U0001F1F7 "_qs, { u"flag"_qs } },
        { "halfAFlagIsAnotherCharacter", u"\U0001F1EB"_qs, { u"lonelyIndicator"_qs } },
        { "personIsNotTheFamily", u"\U0001F468"_qs, { u"man"_qs } },
        { "familyIsOneCharacter",
          u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs,
          { u"family"_qs } },
        { "beyondTheBasicPlane", u"\U0001D4B3"_qs, { u"math"_qs } },
        { "textOnlyNotRecognisedText", u"\U0001F99C"_qs, { u"parrot"_qs } },
        { "missFindsNothing", u"\u00a7"_qs, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Limit 1 checks that the cut keeps the newest match, not just any one.
        for (int limit : { 200, 1 }) {
            ClipStore::Query query;
            query.text = row.search;
            query.limit = limit;
            QStringList got;
            for (const ClipItem &item : store->fetch(query))
                got.append(labels.value(*item.id, u"?"_qs));
            EXPECT_EQ(got, row.expected.mid(0, limit));
        }
    }
}

// Dense matches are found by walking the listing, sparse ones through an index: both must give
// the clips a plain scan would, in listing order, and never a deleted clip.
TEST(SearchPathsTest, everyDensityListsWhatAScanWould)
{
    auto store = ClipStore::inMemory();
    // 7 shares no factor with 1500, so last-use minutes are all distinct; every 250th clip, 6 in
    // all, is pinned.
    constexpr int count = 1500;
    QList<ClipItem> all;
    auto textOf = [](int i) {
        QString text = u"clip "_qs + QString::number(i);
        if (i % 2 == 0)
            text += u" alpha"_qs;
        if (i % 40 == 0)
            text += u" Beta\u0301"_qs; // an accented word, only through the tokenizer
        if (i == 7 || i == 1200)
            text += u" gamma"_qs;
        if (i % 3 == 0)
            text += u" \U0001F99C"_qs;
        if (i % 5 == 0)
            text += u" \u00abD\u00c9J\u00c0vu\u00bb"_qs; // letters with accents inside a word
        if (i % 7 == 0)
            text += u" de\u0301ja\u0300"_qs; // combining marks, and no "vu"
        if (i == 11 || i == 1111)
            text += u" \U0001F1EB\U0001F1F7"_qs;
        return text;
    };
    for (int i = 0; i < count; ++i) {
        ClipItem item = textClip(textOf(i), minutesAfterBase((i * 7) % count));
        item.isPinned = i % 250 == 0;
        all.append(store->upsert(item));
    }
    const qint64 deleted = *all.at(1200).id; // sparse "gamma", leaves entries behind
    store->deleteClip(deleted);
    // Clip 1111 holds the second flag, so the flag search must end with clip 11 alone.
    store->deleteClip(*all.at(1111).id);

    // 'alph' matches every even clip, and 'BETA' every 40th despite case and the combining accent.
    // 'alpha beta' needs both words, which every 40th clip has. 'dejav' reaches into «DÉJÀvu» by
    // folding accents, and 'DEJA' also finds the spelling with combining marks. Expected sets
    // exclude the two deleted clips.
    const struct
    {
        const char *name;
        QString search;
        std::function<bool(int)> matches;
    } rows[] = {
        { "denseWord", u"alph"_qs, [](int i) { return i % 2 == 0; } },
        { "sparseWord", u"BETA"_qs, [](int i) { return i % 40 == 0; } },
        { "rareWord", u"gamma"_qs, [](int i) { return i == 7; } },
        { "twoWords", u"alpha beta"_qs, [](int i) { return i % 40 == 0; } },
        { "accentsInsideTheWord", u"dejav"_qs, [](int i) { return i % 5 == 0; } },
        { "marksInsideTheWord", u"DEJA"_qs, [](int i) { return i % 5 == 0 || i % 7 == 0; } },
        { "denseCharacter", u"\U0001F99C"_qs, [](int i) { return i % 3 == 0; } },
        { "rareCharacter", u"\U0001F1EB\U0001F1F7"_qs, [](int i) { return i == 11; } },
    };
    for (const auto &row : rows) {
        // Two limits per row, so a short cut is checked as well as a longer run.
        for (int limit : { 50, 5 }) {
            SCOPED_TRACE(std::string(row.name) + " limit " + std::to_string(limit));
            QList<ClipItem> expected;
            for (int i = 0; i < count; ++i) {
                if (row.matches(i) && i != 1200 && i != 1111)
                    expected.append(all.at(i));
            }
            // The default listing order: pinned clips first, then the newest last use.
            std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
                return std::tuple(a.isPinned, a.lastUsedAt) > std::tuple(b.isPinned, b.lastUsedAt);
            });
            QList<qint64> wanted;
            for (const ClipItem &item : expected.mid(0, limit))
                wanted.append(*item.id);
            ClipStore::Query query;
            query.text = row.search;
            query.limit = limit;
            QList<qint64> got;
            for (const ClipItem &item : store->fetch(query))
                got.append(*item.id);
            EXPECT_EQ(got, wanted);
        }
    }
}

// The one-character search of a live list follows new copies like any other.
TEST(CharacterSearchTest, observationFollowsNewCopies)
{
    // Stored before observing, so the first delivery lists exactly this clip.
    auto store = ClipStore::inMemory();
    store->upsert(textClip(u"first \U0001F99C"_qs, minutesAfterBase(1)));
    ClipStore::Query query;
    query.text = u"\U0001F99C"_qs;
    query.limit = 10;
    // The observation emits delivered with the current list; results keeps every delivery in
    // arrival order.
    auto observation = store->observe(query);
    QList<QList<ClipItem>> results;
    QObject::connect(observation.get(), &ClipListObservation::delivered,
                     [&](const QList<ClipItem> &items) { results.append(items); });
    // Waits for the first delivery before adding more clips.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results.last().size(), 1);
    store->upsert(textClip(u"second \U0001F99C"_qs, minutesAfterBase(2)));
    // Added last and newest of all, but without the parrot, so the later delivery must still hold
    // only the two parrot clips.
    store->upsert(textClip(u"no bird"_qs, minutesAfterBase(3)));
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty() && results.last().size() == 2; }));
    // Newest first, so the second parrot clip leads.
    EXPECT_EQ(results.last().first().text, u"second \U0001F99C"_qs);
}

} // namespace
