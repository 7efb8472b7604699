#include "core/store/StoredInstant.h"

namespace StoredInstant {

QString format(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QDateTime> parse(QStringView text)
{
    QString s = text.trimmed().toString();
    if (s.endsWith(u'Z'))
        s.chop(1);
    if (s.size() < 16 || (s.at(10) != u' ' && s.at(10) != u'T'))
        return std::nullopt;
    // Date and time are read apart and joined in UTC: reading them as one local time would
    // shift instants that fall into a daylight-saving gap.
    const QDate date = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    const QString clock = s.mid(11);
    static const QString patterns[] = {
        QStringLiteral("HH:mm:ss.zzz"),
        QStringLiteral("HH:mm:ss"),
        QStringLiteral("HH:mm"),
    };
    if (!date.isValid())
        return std::nullopt;
    for (const QString &pattern : patterns) {
        const QTime time = QTime::fromString(clock, pattern);
        if (time.isValid())
            return QDateTime(date, time, Qt::UTC);
    }
    return std::nullopt;
}

QDateTime normalized(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    return QDateTime::fromMSecsSinceEpoch(instant.toMSecsSinceEpoch(), Qt::UTC);
}

} // namespace StoredInstant
