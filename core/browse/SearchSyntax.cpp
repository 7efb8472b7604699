#include "core/browse/SearchSyntax.h"

#include <QList>
#include <QRegularExpression>

namespace SearchSyntax {

namespace {

// Unicode-aware word boundaries and white space, so that a value stops at any space
// character the word splitter below also splits on. The keys ignore ASCII case only: with
// Unicode case folding "ſite:" (long s) would be a key too. One compiled
// copy per thread: a shared QRegularExpression is reentrant, not thread-safe.
const QRegularExpression &tokenPattern()
{
    thread_local const QRegularExpression pattern(
        QStringLiteral(R"re(\b([Ff][Rr][Oo][Mm]|[Ss][Ii][Tt][Ee]|[Tt][Yy][Pp][Ee]):)re"
                       R"re((?:"([^"]*)"|(\S+)))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QStringList splitWords(const QString &text)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

QDateTime startOfLocalDay(const QDate &day, const QTimeZone &zone)
{
    return day.startOfDay(zone).toUTC();
}

} // namespace

const QHash<QString, ClipKind> &kinds()
{
    static const QHash<QString, ClipKind> table {
        { QStringLiteral("text"), ClipKind::text },
        { QStringLiteral("texts"), ClipKind::text },
        { QStringLiteral("link"), ClipKind::link },
        { QStringLiteral("links"), ClipKind::link },
        { QStringLiteral("url"), ClipKind::link },
        { QStringLiteral("urls"), ClipKind::link },
        { QStringLiteral("image"), ClipKind::image },
        { QStringLiteral("images"), ClipKind::image },
        { QStringLiteral("picture"), ClipKind::image },
        { QStringLiteral("pictures"), ClipKind::image },
        { QStringLiteral("screenshot"), ClipKind::screenshot },
        { QStringLiteral("screenshots"), ClipKind::screenshot },
        { QStringLiteral("shot"), ClipKind::screenshot },
        { QStringLiteral("shots"), ClipKind::screenshot },
    };
    return table;
}

Parsed parse(const QString &query, const QDateTime &now, const QTimeZone &zone)
{
    Parsed parsed;
    QString working = query;

    QList<QRegularExpressionMatch> matches;
    for (auto it = tokenPattern().globalMatch(query); it.hasNext();)
        matches.append(it.next());

    // Backwards, so that cutting a match leaves the positions of earlier ones valid and the
    // first token of each key is the one that stays assigned.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const QString key = match->captured(1).toLower(); // ASCII letters only
        const QString value =
            (match->hasCaptured(2) ? match->captured(2) : match->captured(3)).toLower();
        if (key == u"from") {
            parsed.app = value;
        } else if (key == u"site") {
            parsed.site = value;
        } else if (key == u"type") {
            const auto kind = kinds().constFind(value);
            if (kind == kinds().cend())
                continue; // searched as ordinary text
            parsed.kind = *kind;
        }
        working.remove(match->capturedStart(0), match->capturedLength(0));
    }

    const QDate today = now.toTimeZone(zone).date();
    QStringList kept;
    for (const QString &word : splitWords(working)) {
        const QString lower = word.toLower();
        if (lower == u"today") {
            parsed.since = startOfLocalDay(today, zone);
        } else if (lower == u"yesterday") {
            parsed.since = startOfLocalDay(today.addDays(-1), zone);
            parsed.until = startOfLocalDay(today, zone);
        } else if (lower == u"week" || lower == u"thisweek" || lower == u"this-week") {
            parsed.since = startOfLocalDay(today.addDays(-7), zone);
        } else {
            kept.append(word);
        }
    }
    parsed.text = kept.join(QLatin1Char(' '));
    return parsed;
}

ClipStore::Query query(const QString &searchText, ClipStore::Filter filter, int limit,
                       std::optional<qint64> collection, ClipStore::SortOrder sort,
                       const QDateTime &now, const QTimeZone &zone)
{
    Parsed parsed = parse(searchText, now, zone);
    ClipStore::Query result;
    result.text = std::move(parsed.text);
    result.filter = filter;
    result.limit = limit;
    result.app = std::move(parsed.app);
    result.site = std::move(parsed.site);
    result.kind = parsed.kind;
    result.since = std::move(parsed.since);
    result.until = std::move(parsed.until);
    result.collection = collection;
    result.sort = sort;
    return result;
}

} // namespace SearchSyntax
