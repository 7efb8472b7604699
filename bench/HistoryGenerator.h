#pragma once

#include <QDateTime>
#include <QString>

class Connection;

// Deterministic, realistic clipboard histories for the store benchmarks: prose in several
// languages with diacritics, links with tracking and query parameters, code, a few long texts,
// images and screenshots (rows only, no files), sources from browsers, editors and terminals,
// a few pinned clips, snippets and groups. The same size always gives the same rows.
//
// Thread: any, one call at a time per file. Errors: DatabaseError, std::runtime_error.
namespace HistoryGenerator {

// Bump when the generated content changes, so cached files are made again.
inline constexpr int version = 1;

// The instant generated histories end at (clips are spread over the two years before it).
QDateTime referenceNow();

// Path of a generated history of `clips` clips under `folder`, made on first use and kept
// (named after the size and the generator version).
QString cachedHistory(const QString &folder, qint64 clips);

// Writes a new history of `clips` clips at `path` (replacing any file there).
void generate(const QString &path, qint64 clips);

// Appends `count` more clips (numbered from `first`, for unique content) to an open history,
// inside the caller's transaction. Their last use lies between `from` and `to`.
void appendClips(Connection &db, qint64 first, qint64 count, const QDateTime &from,
                 const QDateTime &to);

} // namespace HistoryGenerator
