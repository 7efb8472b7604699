#pragma once

#include "core/store/Insights.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

class ClipStore;
class ImageStore;

// Computes Insights from the history on demand; nothing is cached.
//
// Thread: any (it blocks on database reads, so the interface calls it off the main thread).
// Errors: DatabaseError from any of its queries; then no figures are returned at all.
namespace InsightsBuilder {

// Seconds in the "this week" and window spans (7 and 30 times 24 hours, not calendar days).
inline constexpr qint64 weekSeconds = 7 * 24 * 3600;
inline constexpr qint64 windowSeconds = 30 * 24 * 3600;

// The figures as of `now`. All database figures come from one read snapshot, so they agree
// with each other while capture goes on. Hours of the day are counted in `zone`. `images` may
// be null: imageBytes then stays 0; otherwise it is the size of its images and thumbnails
// folders, measured after the snapshot.
Insights build(const ClipStore &store, const ImageStore *images, const QDateTime &now,
               const QTimeZone &zone);

// The same, with imageBytes summed over `pictureFolders` (for callers that must not create
// the image store's folders, such as the command line).
Insights build(const ClipStore &store, const QStringList &pictureFolders, const QDateTime &now,
               const QTimeZone &zone);

// Total size of the files directly inside `path` (hidden ones included; subfolders and their
// contents count 0). Unreadable entries count 0; a folder that cannot be listed gives 0. Never
// fails.
qint64 directorySize(const QString &path);

} // namespace InsightsBuilder
