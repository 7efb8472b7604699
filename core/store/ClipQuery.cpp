#include "core/store/ClipQuery.h"

#include "core/store/ClipRows.h"
#include "core/store/Connection.h"
#include "core/store/DatabaseError.h"
#include "core/store/SearchIndex.h"
#include "core/store/StoredInstant.h"

#include <sqlite3.h>
#include <variant>

namespace ClipQuery {

namespace {

using Argument = std::variant<QString, qint64>;

struct Condition
{
    QString sql;
    QList<Argument> arguments;
};

QString escapedLike(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

QString filterCondition(ClipStore::Filter filter)
{
    switch (filter) {
    case ClipStore::Filter::all:
        return {};
    case ClipStore::Filter::text:
        return QStringLiteral("clip.kind = 'text'");
    case ClipStore::Filter::links:
        return QStringLiteral("clip.kind = 'link'");
    case ClipStore::Filter::images:
        return QStringLiteral("clip.kind IN ('image', 'screenshot')");
    case ClipStore::Filter::screenshots:
        return QStringLiteral("clip.kind = 'screenshot'");
    case ClipStore::Filter::snippets:
        return QStringLiteral("clip.keyword IS NOT NULL");
    case ClipStore::Filter::pinned:
        return QStringLiteral("clip.isPinned = 1");
    }
    return {};
}

QString orderingClause(ClipStore::SortOrder order)
{
    switch (order) {
    case ClipStore::SortOrder::lastCopied:
        return QStringLiteral(" ORDER BY clip.isPinned DESC, clip.lastUsedAt DESC LIMIT ?");
    case ClipStore::SortOrder::firstCopied:
        return QStringLiteral(" ORDER BY clip.isPinned DESC, clip.createdAt DESC LIMIT ?");
    case ClipStore::SortOrder::mostCopied:
        return QStringLiteral(" ORDER BY clip.copyCount DESC, clip.lastUsedAt DESC LIMIT ?");
    case ClipStore::SortOrder::largest:
        return QStringLiteral(" ORDER BY clip.byteSize DESC, clip.lastUsedAt DESC LIMIT ?");
    }
    return {};
}

// Everything but the search: filter bar, query-language keys, dates, group, and rows of kinds
// this version does not know (written by a newer one), which are never listed.
QList<Condition> filterConditions(const ClipStore::Query &query)
{
    QList<Condition> conditions;
    if (const QString condition = filterCondition(query.filter); !condition.isEmpty())
        conditions.append({ condition, {} });
    if (query.app)
        conditions.append({ QStringLiteral("(LOWER(clip.sourceAppName) LIKE ? ESCAPE '\\' OR "
                                           "LOWER(clip.sourceAppBundleID) LIKE ? ESCAPE '\\')"),
                            { escapedLike(*query.app), escapedLike(*query.app) } });
    if (query.site)
        conditions.append({ QStringLiteral("LOWER(clip.sourceURL) LIKE ? ESCAPE '\\'"),
                            { escapedLike(*query.site) } });
    if (query.kind)
        conditions.append({ QStringLiteral("clip.kind = ?"), { toString(*query.kind) } });
    if (query.since)
        conditions.append(
            { QStringLiteral("clip.lastUsedAt >= ?"), { StoredInstant::format(*query.since) } });
    if (query.until)
        conditions.append(
            { QStringLiteral("clip.lastUsedAt < ?"), { StoredInstant::format(*query.until) } });
    if (query.collection)
        // The group's members come from the membership key (collectionId, clipId) directly.
        conditions.append(
            { QStringLiteral("clip.id IN (SELECT clipId FROM collectionItem WHERE collectionId = ?)"),
              { *query.collection } });
    // The "+" keeps the planner from reading the kind index for it.
    conditions.append({ u"+clip.kind IN " + ClipRows::knownKinds, {} });
    return conditions;
}

QList<ClipItem> run(Connection &db, const ClipStore::Query &query, const QString &join,
                    const QList<Condition> &conditions)
{
    QString sql = QStringLiteral("SELECT clip.* FROM clip") + join;
    QList<Argument> arguments;
    QStringList terms;
    for (const Condition &condition : conditions) {
        terms.append(condition.sql);
        arguments += condition.arguments;
    }
    if (!terms.isEmpty())
        sql += u" WHERE " + terms.join(QStringLiteral(" AND "));
    if (query.collection) {
        sql += QStringLiteral(" ORDER BY (SELECT ci.addedAt FROM collectionItem ci WHERE "
                              "ci.clipId = clip.id AND ci.collectionId = ?) DESC LIMIT ?");
        arguments.append(*query.collection);
    } else {
        sql += orderingClause(query.sort);
    }
    arguments.append(qint64(query.limit));

    Statement statement = db.prepare(sql);
    int index = 0;
    for (const Argument &argument : std::as_const(arguments)) {
        ++index;
        if (const auto *text = std::get_if<QString>(&argument))
            statement.bind(index, *text);
        else
            statement.bind(index, std::get<qint64>(argument));
    }
    QList<ClipItem> items;
    while (statement.step())
        items.append(ClipRows::decodeClip(statement));
    return items;
}

// Reads the listing from the top, testing each row with `test` (last, after the cheap
// conditions), and stops at the limit. Gives up after `budget` tested rows: nullopt, and
// `hits` tells how many rows passed the test until then.
std::optional<QList<ClipItem>> walk(Connection &db, const ClipStore::Query &query,
                                    const Condition &test, qint64 budget, qint64 &hits)
{
    QList<Condition> conditions = filterConditions(query);
    conditions.append(test);
    struct BudgetGuard
    {
        Connection &db;
        ~BudgetGuard() { SearchIndex::setWalkBudget(db, -1); }
    } guard { db };
    SearchIndex::setWalkBudget(db, budget);
    try {
        return run(db, query, QString(), conditions);
    } catch (const DatabaseError &) {
        if (!SearchIndex::walkBudgetExhausted(db))
            throw;
        hits = SearchIndex::walkHits(db);
        return std::nullopt;
    }
}

// A short walk first: when the sample finds the limit, that is the answer; when it finds
// matches in at least one row of forty, a longer walk will, and is cheaper than collecting
// every match from the index. Otherwise the index answers (nullopt).
std::optional<QList<ClipItem>> walkIfDense(Connection &db, const ClipStore::Query &query,
                                           const Condition &test)
{
    if (query.limit < 0 || query.collection)
        return std::nullopt;
    const qint64 sample = 5 * qint64(query.limit) + 100;
    qint64 hits = 0;
    if (auto rows = walk(db, query, test, sample, hits))
        return rows;
    if (hits * 40 < sample)
        return std::nullopt;
    return walk(db, query, test, walkBudgetPerRow * qint64(query.limit) + 100, hits);
}

// Above this many index matches the listing's index is read and each row looked up among the
// matching ids, so the statement stops at the limit; up to it, the matching rows are fetched
// and sorted.
constexpr qint64 manyMatches = 5000;

bool matchesMany(Connection &db, const QString &table, const QString &match)
{
    Statement probe = db.prepare(u"SELECT COUNT(*) FROM (SELECT rowid FROM " + table + u" WHERE "
                                 + table + u" MATCH ? LIMIT ?)");
    probe.bind(1, match);
    probe.bind(2, manyMatches + 1);
    return probe.scalarInt64() > manyMatches;
}

QList<ClipItem> fromIndex(Connection &db, const ClipStore::Query &query, const QString &table,
                          const QString &match)
{
    QList<Condition> conditions;
    QString join;
    if (matchesMany(db, table, match)) {
        // The "+" keeps SQLite from driving the statement by the id set.
        conditions.append({ u"+clip.id IN (SELECT rowid FROM " + table + u" WHERE " + table
                                + u" MATCH ?)",
                            { match } });
    } else {
        join = u" JOIN " + table + u" ON " + table + u".rowid = clip.id";
        conditions.append({ table + u" MATCH ?", { match } });
    }
    conditions += filterConditions(query);
    return run(db, query, join, conditions);
}

QList<ClipItem> fromTextScan(Connection &db, const ClipStore::Query &query, const QString &text)
{
    QList<Condition> conditions { { QStringLiteral("clip.text LIKE ? ESCAPE '\\'"),
                                    { escapedLike(text) } } };
    conditions += filterConditions(query);
    return run(db, query, QString(), conditions);
}

} // namespace

QList<ClipItem> fetch(Connection &db, const ClipStore::Query &query)
{
    const QString t = query.text.trimmed();
    if (t.isEmpty())
        return run(db, query, QString(), filterConditions(query));

    if (const std::optional<QString> key = SearchIndex::singleCharacterKey(t)) {
        const Condition test { QStringLiteral("quillet_has_char(clip.text, ?)"), { *key } };
        if (!SearchIndex::hasCharacterIndex(db)) {
            // A history from before the index (read-only): every text is tested.
            qint64 hits = 0;
            return *walk(db, query, test, -1, hits);
        }
        if (auto walked = walkIfDense(db, query, test))
            return *walked;
        return fromIndex(db, query, QStringLiteral("clip_chars"),
                         u'"' + SearchIndex::token(*key) + u'"');
    }

    const std::optional<QString> pattern = fullTextPattern(db, t);
    if (!pattern)
        return fromTextScan(db, query, t);
    if (SearchIndex::canTestRowByRow(db, *pattern)) {
        const Condition words { QStringLiteral(
                                    "quillet_words(?, clip.text, clip.sourceTitle, clip.sourceURL, "
                                    "clip.sourceAppName, clip.ocrText, clip.name)"),
                                { *pattern } };
        if (auto walked = walkIfDense(db, query, words))
            return *walked;
    }
    return fromIndex(db, query, QStringLiteral("clip_ft"), *pattern);
}

std::optional<QString> fullTextPattern(Connection &db, QStringView text)
{
    // SQLite's own "ascii" tokenizer splits the text, so the pattern agrees with FTS5's notion
    // of a bareword.
    fts5_api *api = nullptr;
    {
        Statement statement = db.prepare(u"SELECT fts5(?1)");
        sqlite3_bind_pointer(statement.handle(), 1, &api, "fts5_api_ptr", nullptr);
        statement.execute();
    }
    if (!api)
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("FTS5 is not available"));
    void *userData = nullptr;
    fts5_tokenizer tokenizer {};
    if (api->xFindTokenizer(api, "ascii", &userData, &tokenizer) != SQLITE_OK)
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("the ascii tokenizer is not available"));
    Fts5Tokenizer *instance = nullptr;
    if (tokenizer.xCreate(userData, nullptr, 0, &instance) != SQLITE_OK)
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("cannot create the ascii tokenizer"));

    QStringList tokens;
    const QByteArray utf8 = text.toUtf8();
    const int rc = tokenizer.xTokenize(
        instance, &tokens, FTS5_TOKENIZE_QUERY, utf8.constData(), int(utf8.size()),
        [](void *context, int flags, const char *token, int size, int, int) -> int {
            if (!(flags & FTS5_TOKEN_COLOCATED))
                static_cast<QStringList *>(context)->append(QString::fromUtf8(token, size));
            return SQLITE_OK;
        });
    tokenizer.xDelete(instance);
    if (rc != SQLITE_OK || tokens.isEmpty())
        return std::nullopt;

    QString pattern;
    for (const QString &token : std::as_const(tokens)) {
        if (!pattern.isEmpty())
            pattern += u' ';
        pattern += token + u'*';
    }

    // Let FTS5 itself judge the pattern against a scratch table of this connection.
    auto probe = [&] {
        Statement check =
            db.prepare(u"SELECT 1 FROM temp.fts_pattern_check WHERE fts_pattern_check MATCH ?");
        check.bind(1, pattern);
        check.execute();
    };
    try {
        try {
            probe();
        } catch (const DatabaseError &e) {
            if (!e.message().contains(QLatin1StringView("no such table")))
                throw;
            db.executeScript(QStringLiteral(
                "CREATE VIRTUAL TABLE IF NOT EXISTS temp.fts_pattern_check USING fts5(x)"));
            probe();
        }
    } catch (const DatabaseError &) {
        return std::nullopt;
    }
    return pattern;
}

} // namespace ClipQuery
