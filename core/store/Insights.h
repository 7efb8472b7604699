#pragma once

#include "core/store/ClipItem.h"

#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <optional>

// The figures of the statistics page: totals, the busiest applications and sites, kinds and
// hours of the past 30 days, the most reused clips and the space taken by pictures. A plain
// value (built by InsightsBuilder), usable from any thread; compared field by field.
struct Insights
{
    // One row of a ranking.
    struct Count
    {
        QString key; // what is counted (bundle id or name, host)
        QString label; // what to show
        qint64 count = 0;

        friend bool operator==(const Count &, const Count &) = default;
    };

    qint64 totalItems = 0; // clips in the history
    qint64 itemsThisWeek = 0; // clips last used in the past 7 × 24 hours
    qint64 screenshotsThisWeek = 0; // screenshots first recorded in the past 7 × 24 hours
    qint64 pinned = 0;
    qint64 snippets = 0; // clips with a snippet keyword
    QList<Count> byApp; // top applications in the window, at most 6
    QList<Count> bySite; // top web sites in the window, at most 6
    QMap<ClipKind, qint64> byKind; // clips per kind in the window; kinds without clips absent
    std::array<qint64, 24> byHour {}; // clips per local hour of the day in the window
    QList<ClipItem> mostReused; // copied more than once, most copies first, at most 5
    qint64 imageBytes = 0; // bytes of picture and thumbnail files
    int windowDays = 30; // length of the window, in days

    // Index of the largest value of byHour (the earliest among equals); nullopt when all are 0.
    std::optional<int> busiestHour() const;

    friend bool operator==(const Insights &, const Insights &) = default;
};
