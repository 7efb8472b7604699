/*
 * Tests RelativeTime::string, which labels a past moment relative to now. Anything under a minute
 * old, or in the future, reads "just now". Older times show whole minutes, hours or days,
 * truncated, and from seven days on a medium date appears, formatted for the locale and taken in
 * the given zone.
 */
#include "core/browse/RelativeTime.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Noon UTC, so the day-level cases can shift by hours without crossing into another date by
// accident.
const QDateTime now(QDate(2026, 12, 13), QTime(12, 0), QTimeZone::utc());

TEST(RelativeTimeTest, ShortLabels)
{
    struct Case
    {
        const char *name;
        qint64 elapsedMs;
        const char *expected;
    };
    // Each boundary is checked one step below the next unit. 59.9 s is still "just now", 119 s
    // truncates to "1m ago", and 604'799'000 ms, one second short of seven days, is the last "6d
    // ago".
    const Case cases[] = {
        { "Zero", 0, "just now" },
        { "JustUnderAMinute", 59'900, "just now" },
        { "FutureDate", -3'600'000, "just now" },
        { "OneMinute", 60'000, "1m ago" },
        { "MinutesTruncate", 119'000, "1m ago" },
        { "LastMinute", 3'599'000, "59m ago" },
        { "OneHour", 3'600'000, "1h ago" },
        { "LastHour", 86'399'000, "23h ago" },
        { "OneDay", 86'400'000, "1d ago" },
        { "LastDay", 604'799'000, "6d ago" },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The elapsed time is subtracted from now, so a negative value, as in FutureDate, yields a
        // time after now.
        EXPECT_EQ(RelativeTime::string(now.addMSecs(-row.elapsedMs), now, QLocale(u"en_US"_qs),
                                       QTimeZone::utc()),
                  QString::fromUtf8(row.expected));
    }
}

TEST(RelativeTimeTest, OlderDatesInTheUsersLocale)
{
    // Exactly seven days back is the first age shown as a date rather than "Nd ago".
    const QDateTime sevenDaysAgo = now.addSecs(-604'800); // 6 December 2026, 12:00 UTC
    struct Case
    {
        const char *name;
        const char *locale;
        QTimeZone zone;
        const char *expected;
    };
    // Kiritimati is UTC+14, so 12:00 UTC on 6 December is already 02:00 on the 7th there; the "C"
    // locale must format exactly like en_US.
    const Case cases[] = {
        { "AmericanEnglish", "en_US", QTimeZone::utc(), "Dec 6, 2026" },
        { "BritishEnglish", "en_GB", QTimeZone::utc(), "6 Dec 2026" },
        { "German", "de_DE", QTimeZone::utc(), "6. Dez. 2026" },
        { "ZoneDecidesTheDay", "en_US", QTimeZone("Pacific/Kiritimati"), "Dec 7, 2026" },
        { "CLocaleReadsAsEnglish", "C", QTimeZone::utc(), "Dec 6, 2026" },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RelativeTime::string(sevenDaysAgo, now, QLocale(QString::fromUtf8(row.locale)),
                                       row.zone),
                  QString::fromUtf8(row.expected));
    }
}

} // namespace
