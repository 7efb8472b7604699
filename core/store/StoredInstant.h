#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The one text form of instants in the history database: UTC "yyyy-MM-dd HH:mm:ss.SSS", so that
// text order is time order. Pure functions, usable from any thread.
namespace StoredInstant {

// `instant` converted to UTC and cut to whole milliseconds. An invalid instant gives "".
QString format(const QDateTime &instant);

// Reads the stored form back as a UTC instant. Also accepts the forms older writers used
// ("yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", a "T" separator, a trailing "Z"); anything else
// gives nullopt.
std::optional<QDateTime> parse(QStringView text);

// `instant` in UTC, milliseconds kept and anything finer dropped (QDateTime keeps ms already;
// this only makes it UTC). Records built in memory compare equal to the same records read back
// from the database when their instants went through this.
QDateTime normalized(const QDateTime &instant);

} // namespace StoredInstant
