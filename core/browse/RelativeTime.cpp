#include "core/browse/RelativeTime.h"

#include <memory>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

namespace RelativeTime {
namespace {

using DateFormat = std::unique_ptr<UDateFormat, decltype(&udat_close)>;

// A formatter of month abbreviation, day and year in the order and with the punctuation of
// `localeId`, as ICU's pattern generator derives it from the skeleton "yMMMd", over wall times
// given in UTC (so that ICU needs no zone database lookups). Null should ICU fail.
DateFormat openAbbreviatedFormat(const QByteArray &localeId)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateTimePatternGenerator, decltype(&udatpg_close)> generator(
        udatpg_open(localeId.constData(), &status), &udatpg_close);
    if (U_FAILURE(status))
        return DateFormat(nullptr, &udat_close);
    const QString skeleton = u"yMMMd"_qs;
    UChar pattern[128];
    const int32_t patternLength =
        udatpg_getBestPattern(generator.get(), reinterpret_cast<const UChar *>(skeleton.utf16()),
                              int32_t(skeleton.size()), pattern, 128, &status);
    if (U_FAILURE(status))
        return DateFormat(nullptr, &udat_close);
    const QString utc = u"UTC"_qs;
    DateFormat format(udat_open(UDAT_PATTERN, UDAT_PATTERN, localeId.constData(),
                                reinterpret_cast<const UChar *>(utc.utf16()), int32_t(utc.size()),
                                pattern, patternLength, &status),
                      &udat_close);
    if (U_FAILURE(status))
        return DateFormat(nullptr, &udat_close);
    return format;
}

// Month abbreviation, day and year in the order and with the punctuation of `locale`. Falls
// back to Qt's own abbreviated month pattern should ICU fail.
QString abbreviatedDate(const QDateTime &date, const QLocale &locale, const QTimeZone &zone)
{
    const QDateTime local = date.toTimeZone(zone.isValid() ? zone : QTimeZone::utc());
    // The "C" locale has no calendar texts of its own; it reads as American English.
    const QByteArray localeId =
        locale.language() == QLocale::C ? QByteArray("en_US") : locale.name().toUtf8();
    // Making the generator costs far more than formatting (it loads the locale's calendar data),
    // and a list draws many dates in one locale: one formatter per thread, kept for its locale.
    // A UDateFormat must not be shared between threads.
    thread_local QByteArray cachedLocale;
    thread_local DateFormat cachedFormat(nullptr, &udat_close);
    if (!cachedFormat || cachedLocale != localeId) {
        cachedFormat = openAbbreviatedFormat(localeId);
        cachedLocale = localeId;
    }
    if (cachedFormat) {
        const QDateTime wall(local.date(), local.time(), QTimeZone::utc());
        UErrorCode status = U_ZERO_ERROR;
        UChar out[128];
        const int32_t length = udat_format(cachedFormat.get(), UDate(wall.toMSecsSinceEpoch()),
                                           out, 128, nullptr, &status);
        if (U_SUCCESS(status) && length > 0)
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(out), length);
    }
    return locale.toString(local.date(), u"MMM d, yyyy"_qs);
}

} // namespace

QString string(const QDateTime &date, const QDateTime &now)
{
    return string(date, now, QLocale::system(), QTimeZone::systemTimeZone());
}

QString string(const QDateTime &date, const QDateTime &now, const QLocale &locale,
               const QTimeZone &zone)
{
    const double elapsed = double(date.msecsTo(now)) / 1000.0;
    if (elapsed < 60)
        return u"just now"_qs;
    if (elapsed < 3600)
        return QString::number(qint64(elapsed / 60)) + u"m ago";
    if (elapsed < 86400)
        return QString::number(qint64(elapsed / 3600)) + u"h ago";
    if (elapsed < 604800)
        return QString::number(qint64(elapsed / 86400)) + u"d ago";
    return abbreviatedDate(date, locale, zone);
}

} // namespace RelativeTime
