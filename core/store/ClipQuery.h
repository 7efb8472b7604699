#pragma once

// Internal to the store: turning a ClipStore::Query into SQL and running it.

#include "core/store/ClipStore.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class Connection;

// Searches are answered one of three ways, whichever is cheapest for what is searched:
//   - a walk: the listing's own order (an index) is read from the top and each row is tested
//     by a function (SearchIndex), until the limit is reached — for words and characters
//     found in many clips: a sample of the listing's top decides whether the matches are
//     dense enough, and the walk gives up after a bounded number of tested rows;
//   - the index: the full-text index (words) or the character index (one character) gives
//     every matching id, and those rows are sorted — for rarer matches;
//   - a scan of `text` with LIKE — for text without a full-text pattern (punctuation); one
//     character in a history without the character index (read-only, older schema) is a walk
//     that does not give up.
// All three return the same rows in the same order.
//
// Thread: the connection's. Errors: DatabaseError.
namespace ClipQuery {

QList<ClipItem> fetch(Connection &db, const ClipStore::Query &query);

// See ClipStore::fullTextPattern.
std::optional<QString> fullTextPattern(Connection &db, QStringView text);

// A walk tests at most this many rows per row of the limit before the index answers.
inline constexpr qint64 walkBudgetPerRow = 60;

} // namespace ClipQuery
