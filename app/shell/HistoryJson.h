#pragma once

#include "core/store/ClipCollection.h"
#include "core/store/ClipItem.h"
#include "core/store/Insights.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// JSON forms of history records for the command line: every field under its own name, absent
// values as null, instants in the database's text form ("yyyy-MM-dd HH:mm:ss.SSS", UTC), rich
// text in base64. Pure; any thread; never throws.
namespace HistoryJson {

QJsonObject clip(const ClipItem &item);
QJsonArray clips(const QList<ClipItem> &items);
QJsonObject collection(const ClipCollection &group);
QJsonArray collections(const QList<ClipCollection> &groups);
// Every Insights field, plus the derived busiestHour (null when there is none).
QJsonObject insights(const Insights &figures);

} // namespace HistoryJson
