#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class Connection;

// What the store's searches need beyond SQL: user-perceived characters as search keys, the
// character index that finds them, and two SQL functions that test one row the way the
// indexes would, so that a search can walk the listing order and stop at its limit.
//
// Character keys: a text is split into grapheme clusters (an emoji, a flag, a letter with its
// combining marks is one); each cluster is brought to NFC and case-folded. Two texts share a
// key exactly when they show the same character ignoring case.
//
// The character index is the FTS5 table clip_chars (contentless, no positions): one row per
// clip with text, rowid = clip.id, holding the hexadecimal UTF-8 of each distinct key as an
// "ascii" token. The store adds a clip's row when it inserts the clip (no trigger, so any SQLite
// client can still write the history; a clip another program inserts is not found by
// one-character searches). Deleting a clip leaves its entries behind: they no longer join to a
// clip (ids are never reused), cost a few dozen bytes each, and go when the whole history is
// cleared or a prune removes more clips than it keeps (the index is then built again).
// Removing entries one by one would need exactly the tokens once inserted, and FTS5 reports
// a damaged index when given others (a clip inserted by another program, or keys that changed
// with a newer Unicode version).
//
// Thread: the functions over a Connection follow its rules; the pure ones are reentrant.
// Errors: DatabaseError.
namespace SearchIndex {

// The distinct character keys of `text`, in order of first appearance; white space is no key.
QStringList characterKeys(QStringView text);
// The key of `text` when it is exactly one user-perceived character (after trimming white
// space), else nullopt.
std::optional<QString> singleCharacterKey(QStringView text);
// The index token of a key: lower-case hexadecimal of its UTF-8 bytes.
QString token(const QString &key);
// The index row of a text: the tokens of its keys separated by spaces.
QString indexRow(QStringView text);

// Creates clip_chars and fills it from every clip with text (the schema migration).
void createCharacterIndex(Connection &db);
// Keeps clip_chars in step; each does nothing when `db` has no clip_chars (an older schema).
void indexClip(Connection &db, qint64 id, QStringView text);
void unindexAll(Connection &db);
// Empties clip_chars and fills it again from the clips that exist.
void rebuildCharacterIndex(Connection &db);

// One small step of merging the segments of both full-text indexes (which do not merge inside
// ordinary writes from "v7" on); returns whether more is left to merge. Inside the caller's
// write transaction; a few milliseconds.
bool mergeStep(Connection &db);
inline constexpr int mergePagesPerStep = 8;
bool hasCharacterIndex(Connection &db);

// Registers, on `db`, the row tests used by walking searches:
//   quillet_has_char(text, key)  — 1 when `text` holds the character key `key`;
//   quillet_words(pattern, c1, …) — 1 when every term of the full-text pattern (as made by
//     ClipStore::fullTextPattern, "term* term* …") is the start of a word of some column,
//     with the full-text index's own tokenizer, so the result equals MATCH on clip_ft.
// Both count the rows they test against the budget set by setWalkBudget.
void install(Connection &db);

// Whether `pattern` can be tested row by row with quillet_words (every term is one word of the
// full-text tokenizer); other patterns (a term the tokenizer splits or drops) go to MATCH.
bool canTestRowByRow(Connection &db, const QString &pattern);

// Rows a walking search may test on `db` before it gives up (the statement then fails and
// walkBudgetExhausted() tells so); negative: unlimited. Reset by every call.
void setWalkBudget(Connection &db, qint64 rows);
bool walkBudgetExhausted(Connection &db);
// Rows the functions accepted since the budget was last set.
qint64 walkHits(Connection &db);

} // namespace SearchIndex
