#pragma once

#include "core/store/ClipItem.h"
#include "core/store/ClipStore.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <optional>

// The search field's small query language: free words, `from:APP`, `site:HOST`, `type:KIND`
// (values may be in double quotes) and the date words `today`, `yesterday`, `week`.
//
// Pure functions without state: callable from any thread, never throw. Every input string
// yields a result; tokens that are not understood stay in the free text.
namespace SearchSyntax {

// The search field taken apart.
struct Parsed
{
    // Free words in the order and letter case typed, joined by single spaces.
    QString text;
    // Lower-cased value of the first `from:` token; present but empty for `from:""`.
    std::optional<QString> app;
    // Lower-cased value of the first `site:` token.
    std::optional<QString> site;
    // Kind named by the first `type:` token whose value is a known word.
    std::optional<ClipKind> kind;
    // Inclusive lower bound on the last use, in UTC.
    std::optional<QDateTime> since;
    // Exclusive upper bound on the last use, in UTC.
    std::optional<QDateTime> until;

    friend bool operator==(const Parsed &, const Parsed &) = default;
};

// The words `type:` understands, lower case, mapped to the kind they name.
const QHash<QString, ClipKind> &kinds();

// Takes the search text apart. Date words count days in `zone` (the user's local time zone):
// `today` starts at the local midnight of `now`, `yesterday` is the local day before it and
// `week` reaches back seven local days, so a daylight-saving change in between still lands
// on midnight.
Parsed parse(const QString &query, const QDateTime &now, const QTimeZone &zone);

// The store query for what the search field holds: `searchText` goes through parse() and its
// six fields are copied into the query; the other arguments are copied unchanged.
ClipStore::Query query(const QString &searchText, ClipStore::Filter filter, int limit,
                       std::optional<qint64> collection, ClipStore::SortOrder sort,
                       const QDateTime &now, const QTimeZone &zone);

} // namespace SearchSyntax
