/*
 * Computes the figures for the statistics page. build runs every database count and ranking inside
 * one store.read callback, so they all see the same snapshot, then adds the sizes of the picture
 * folders outside it. Each helper prepares one query bound to the start of the window and folds
 * its rows into one Insights field. Sites and hours are tallied in C++ because the host and the
 * local hour are derived row by row. The ImageStore overload only turns the store into a list of
 * folders for the second overload.
 */
#include "core/store/InsightsBuilder.h"

#include "core/store/ClipStore.h"
#include "core/store/ImageStore.h"
#include "core/store/StoredInstant.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

#include <algorithm>

namespace InsightsBuilder {

namespace {

// The scans that visit rows one by one (sites, hours) read at most this many.
constexpr int scanCap = 5000;
// topApps writes its limit of 6 into its SQL; topSites trims to this after sorting.
constexpr int topCount = 6;
constexpr int mostReusedCount = 5;

// since is bound to the first placeholder only when given, so queries without a placeholder pass
// none.
qint64 countWith(Connection &db, QStringView sql, const std::optional<QDateTime> &since = {})
{
    Statement statement = db.prepare(sql);
    if (since)
        statement.bind(1, *since);
    return statement.scalarInt64();
}

QList<Insights::Count> topApps(Connection &db, const QDateTime &windowStart)
{
    // Rows group by bundle id, or by name when the bundle id is null; MAX picks one name as the
    // label. Rows without a name are left out, and equal counts order by name.
    Statement statement = db.prepare(
        u"SELECT COALESCE(sourceAppBundleID, sourceAppName) AS key, MAX(sourceAppName) AS name, "
        u"COUNT(*) AS n\nFROM clip WHERE createdAt >= ? AND sourceAppName IS NOT NULL\n"
        u"GROUP BY key ORDER BY n DESC, name ASC LIMIT 6");
    statement.bind(1, windowStart);
    QList<Insights::Count> apps;
    while (statement.step())
        apps.append({ statement.text(0), statement.text(1), statement.int64(2) });
    return apps;
}

QList<Insights::Count> topSites(Connection &db, const QDateTime &windowStart)
{
    // Only the first 5000 matching rows (scanCap) are tallied, so counts can fall short in a busy
    // window.
    Statement statement = db.prepare(
        u"SELECT sourceURL FROM clip WHERE createdAt >= ? AND sourceURL LIKE 'http%' LIMIT 5000");
    statement.bind(1, windowStart);
    QHash<QString, qint64> counts;
    while (statement.step()) {
        const QUrl url(statement.text(0));
        // Invalid URLs and URLs without a host give an empty host and are skipped.
        QString host = url.isValid() ? url.host().toLower() : QString();
        if (host.isEmpty())
            continue;
        if (host.startsWith(u"www."))
            host.remove(0, 4);
        ++counts[host];
    }
    QList<Insights::Count> sites;
    sites.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sites.append({ it.key(), it.key(), it.value() });
    // Counts sort in descending order and ties sort by host, so equal counts come out in the same
    // order each time.
    std::sort(sites.begin(), sites.end(), [](const Insights::Count &a, const Insights::Count &b) {
        return a.count != b.count ? a.count > b.count : a.key < b.key;
    });
    if (sites.size() > topCount)
        sites.resize(topCount);
    return sites;
}

QMap<ClipKind, qint64> kindsIn(Connection &db, const QDateTime &windowStart)
{
    Statement statement =
        db.prepare(u"SELECT kind, COUNT(*) AS n FROM clip WHERE createdAt >= ? GROUP BY kind");
    statement.bind(1, windowStart);
    QMap<ClipKind, qint64> kinds;
    while (statement.step()) {
        // Kinds that clipKindFromString rejects are dropped, so the sum of byKind can be lower
        // than the window's clip count.
        if (const auto kind = clipKindFromString(statement.text(0)))
            kinds.insert(*kind, statement.int64(1));
    }
    return kinds;
}

std::array<qint64, 24> hoursIn(Connection &db, const QDateTime &windowStart, const QTimeZone &zone)
{
    Statement statement = db.prepare(u"SELECT createdAt FROM clip WHERE createdAt >= ? LIMIT 5000");
    statement.bind(1, windowStart);
    std::array<qint64, 24> hours {};
    while (statement.step()) {
        // Rows whose stored time does not parse add to no hour.
        const auto instant = StoredInstant::parse(statement.text(0));
        if (!instant)
            continue;
        // The hour is read in zone: an instant at 23:30 UTC counts under hour 1 in a zone at
        // UTC+2.
        const int hour = instant->toTimeZone(zone).time().hour();
        if (hour >= 0 && hour < 24)
            ++hours[size_t(hour)];
    }
    return hours;
}

QList<ClipItem> mostReused(Connection &db)
{
    // Not limited to the window; among equal copy counts the clip used most recently comes first.
    Statement statement = db.prepare(u"SELECT clip.* FROM clip WHERE copyCount > 1 "
                                     u"ORDER BY copyCount DESC, lastUsedAt DESC LIMIT 5");
    QList<ClipItem> items;
    while (statement.step())
        items.append(ClipStore::decodeClip(statement));
    return items;
}

} // namespace

Insights build(const ClipStore &store, const ImageStore *images, const QDateTime &now,
               const QTimeZone &zone)
{
    QStringList folders;
    if (images)
        folders << images->imagesDirectory() << images->thumbsDirectory();
    return build(store, folders, now, zone);
}

Insights build(const ClipStore &store, const QStringList &pictureFolders, const QDateTime &now,
               const QTimeZone &zone)
{
    // Fixed spans of seconds: weekStart is now minus 604800 seconds, whatever the calendar does.
    const QDateTime weekStart = now.addSecs(-weekSeconds);
    const QDateTime windowStart = now.addSecs(-windowSeconds);

    Insights insights = store.read([&](Connection &db) {
        Insights figures;
        figures.totalItems = countWith(db, u"SELECT COUNT(*) FROM clip");
        figures.itemsThisWeek =
            countWith(db, u"SELECT COUNT(*) FROM clip WHERE lastUsedAt >= ?", weekStart);
        figures.screenshotsThisWeek =
            countWith(db, u"SELECT COUNT(*) FROM clip WHERE kind = 'screenshot' AND createdAt >= ?",
                      weekStart);
        figures.pinned = countWith(db, u"SELECT COUNT(*) FROM clip WHERE isPinned = 1");
        figures.snippets = countWith(db, u"SELECT COUNT(*) FROM clip WHERE keyword IS NOT NULL");
        figures.byApp = topApps(db, windowStart);
        figures.bySite = topSites(db, windowStart);
        figures.byKind = kindsIn(db, windowStart);
        figures.byHour = hoursIn(db, windowStart, zone);
        figures.mostReused = mostReused(db);
        return figures;
    });

    // Folder sizes are read after the snapshot, so they can differ from the database counts.
    for (const QString &folder : pictureFolders)
        insights.imageBytes += directorySize(folder);
    return insights;
}

qint64 directorySize(const QString &path)
{
    const QDir folder(path);
    // An empty path or a missing folder gives 0 without listing anything.
    if (path.isEmpty() || !folder.exists())
        return 0;
    qint64 total = 0;
    // Hidden and system entries are included, and . and .. are skipped; subfolders are listed but
    // add nothing.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        if (!entry.isDir())
            total += std::max<qint64>(entry.size(), 0);
    }
    return total;
}

} // namespace InsightsBuilder
