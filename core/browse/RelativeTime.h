#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// The short "how long ago" label of a history row: "just now", "5m ago", "3h ago", "2d ago",
// and from seven days on the date alone in the user's locale with an abbreviated month
// ("Dec 13, 2026", "13. Dez. 2026"). Pure apart from reading the system locale and time zone in
// the two-argument form; any thread; never throws.
namespace RelativeTime {

// Label for `date` seen at `now`, with the system locale and time zone.
QString string(const QDateTime &date, const QDateTime &now);

// The same with an explicit locale and time zone (the zone picks the calendar day shown).
QString string(const QDateTime &date, const QDateTime &now, const QLocale &locale,
               const QTimeZone &zone);

} // namespace RelativeTime
