/*
 * Tests SearchSyntax::parse, which splits search text into free text, app, site and kind keys, and
 * since/until date bounds. The first suite runs a ParseCase table against a fixed Berlin time;
 * midnight() turns each case's Day into the UTC instant the bound should equal. The second suite
 * varies zone and time, checking that date words follow local calendar days across zones and
 * daylight-saving changes and that since comes back in UTC. Each suite names its tests after the
 * case's name field.
 */
#include "core/browse/SearchSyntax.h"

#include <QTimeZone>

#include <gtest/gtest.h>
#include <optional>

namespace {

using SearchSyntax::Parsed;

// Which midnight a date bound should land on, counted in the test's time zone.
enum class Day { None, Today, Yesterday, WeekAgo };

// Fields after query default to empty or absent, so each case spells out fields only up to the
// last one it checks.
struct ParseCase
{
    const char *name;
    QString query;
    QString text;
    std::optional<QString> app;
    std::optional<QString> site;
    std::optional<ClipKind> kind;
    Day since = Day::None;
    Day until = Day::None;
};

// Berlin is UTC+1 in early March, so a local midnight falls at 23:00 UTC on the day before.
const QTimeZone berlin("Europe/Berlin");
// 14:07 local time, one hour ahead of UTC.
const QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), berlin);

// Today is 5 March 00:00 local, which is 23:00 UTC on 4 March; Yesterday is one day earlier.
// WeekAgo is 27 February, seven calendar days before today in this leap year.
std::optional<QDateTime> midnight(Day day)
{
    switch (day) {
    case Day::None:
        return std::nullopt;
    case Day::Today:
        return QDateTime(QDate(2024, 3, 4), QTime(23, 0), QTimeZone::utc());
    case Day::Yesterday:
        return QDateTime(QDate(2024, 3, 3), QTime(23, 0), QTimeZone::utc());
    case Day::WeekAgo:
        return QDateTime(QDate(2024, 2, 26), QTime(23, 0), QTimeZone::utc());
    }
    // Reached only for a value outside the enum; it lets every path return.
    return std::nullopt;
}

class SearchSyntaxParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(SearchSyntaxParse, TakesTheQueryApart)
{
    const ParseCase &row = GetParam();
    const Parsed parsed = SearchSyntax::parse(row.query, now, berlin);
    // Compared as std::string so that gtest prints readable text when the comparison fails.
    EXPECT_EQ(parsed.text.toStdString(), row.text.toStdString());
    EXPECT_EQ(parsed.app, row.app);
    EXPECT_EQ(parsed.site, row.site);
    EXPECT_EQ(parsed.kind, row.kind);
    EXPECT_EQ(parsed.since, midnight(row.since));
    EXPECT_EQ(parsed.until, midnight(row.until));
}

const QString tab = QStringLiteral("\t");

// A second from: is dropped, while a type: with an unknown word stays in the text and a later
// known type is still taken. A key needs a word boundary before it, which "(" gives but a letter
// does not. Keys match only in ASCII, so "ſ" and "İ" never make "site". Values take full Unicode
// lower case. An unclosed quote takes the run of non-space that follows, quote included. Of the
// date words, the last one sets since. "yesterday" also sets until to today's midnight, and a
// later "today" keeps it. "this week" takes only "week".
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchSyntaxParse,
    ::testing::Values(
        ParseCase { "Empty", u""_qs, u""_qs },
        ParseCase { "OnlyWhitespace", u" \t\n  \u2028"_qs, u""_qs },
        ParseCase { "FreeWordsKeepCaseAndOrder", u"Invoice März 2024"_qs, u"Invoice März 2024"_qs },
        ParseCase { "WhitespaceRunsBecomeOneSpace", u"  alpha \t\n beta\r\ngamma  "_qs,
                    u"alpha beta gamma"_qs },
        ParseCase { "NoBreakSpaceSeparatesWords", u"alpha\u00a0beta"_qs, u"alpha beta"_qs },
        ParseCase { "KeyAndQuotedValueLowerCased", u"From:\"Safari\" Notes"_qs, u"Notes"_qs,
                    u"safari"_qs },
        ParseCase { "FirstFromWins", u"from:safari from:mail x"_qs, u"x"_qs, u"safari"_qs },
        ParseCase { "QuotedValueWithSpaces", u"site:\"Docs Example\" plan"_qs, u"plan"_qs,
                    std::nullopt, u"docs example"_qs },
        ParseCase { "UnknownTypeStaysInText", u"type:pdf report"_qs, u"type:pdf report"_qs },
        ParseCase { "FirstKnownTypeWins", u"type:pdf type:link"_qs, u"type:pdf"_qs, std::nullopt,
                    std::nullopt, ClipKind::link },
        ParseCase { "TypeWordsAnyCase", u"TYPE:Shots"_qs, u""_qs, std::nullopt, std::nullopt,
                    ClipKind::screenshot },
        ParseCase { "TypePictures", u"type:pictures cat"_qs, u"cat"_qs, std::nullopt, std::nullopt,
                    ClipKind::image },
        ParseCase { "TypeUrls", u"type:urls"_qs, u""_qs, std::nullopt, std::nullopt,
                    ClipKind::link },
        ParseCase { "TypeTexts", u"type:texts"_qs, u""_qs, std::nullopt, std::nullopt,
                    ClipKind::text },
        ParseCase { "SpaceAfterColonIsNoToken", u"from: safari"_qs, u"from: safari"_qs },
        ParseCase { "EmptyQuotedValue", u"from:\"\""_qs, u""_qs, u""_qs },
        ParseCase { "UnclosedQuoteTakesRunOfNonSpace", u"from:\"safari web"_qs, u"web"_qs,
                    u"\"safari"_qs },
        ParseCase { "TokenNeedsWordBoundary", u"notesfrom:x"_qs, u"notesfrom:x"_qs },
        ParseCase { "TokenAfterParenthesis", u"(from:x)"_qs, u"("_qs, u"x)"_qs },
        ParseCase { "TokenInsideWordsLeavesSpaces", u"a site:Example.COM b"_qs, u"a b"_qs,
                    std::nullopt, u"example.com"_qs },
        ParseCase { "AllThreeKeys", u"site:github.com from:Firefox type:link pull request"_qs,
                    u"pull request"_qs, u"firefox"_qs, u"github.com"_qs, ClipKind::link },
        ParseCase { "LongSIsNoSiteKey", u"ſite:links"_qs, u"ſite:links"_qs },
        ParseCase { "DottedCapitalIIsNoSiteKey", u"sİte:x"_qs, u"sİte:x"_qs },
        ParseCase { "ValueFullUnicodeLowerCase", u"from:ÉCRIRE"_qs, u""_qs, u"écrire"_qs },
        ParseCase { "Today", u"today invoice"_qs, u"invoice"_qs, std::nullopt, std::nullopt,
                    std::nullopt, Day::Today },
        ParseCase { "DateWordAnyCase", u"Today"_qs, u""_qs, std::nullopt, std::nullopt,
                    std::nullopt, Day::Today },
        ParseCase { "Yesterday", u"yesterday"_qs, u""_qs, std::nullopt, std::nullopt, std::nullopt,
                    Day::Yesterday, Day::Today },
        ParseCase { "YesterdayThenToday", u"yesterday today"_qs, u""_qs, std::nullopt, std::nullopt,
                    std::nullopt, Day::Today, Day::Today },
        ParseCase { "TodayThenYesterday", u"today yesterday"_qs, u""_qs, std::nullopt, std::nullopt,
                    std::nullopt, Day::Yesterday, Day::Today },
        ParseCase { "ThisWeekAsTwoWords", u"this week"_qs, u"this"_qs, std::nullopt, std::nullopt,
                    std::nullopt, Day::WeekAgo },
        ParseCase { "ThisWeekHyphen", u"this-week"_qs, u""_qs, std::nullopt, std::nullopt,
                    std::nullopt, Day::WeekAgo },
        ParseCase { "ThisWeekJoined", u"THISWEEK"_qs, u""_qs, std::nullopt, std::nullopt,
                    std::nullopt, Day::WeekAgo },
        ParseCase { "QuotedDateWordIsText", u"\"today\""_qs, u"\"today\""_qs },
        ParseCase { "DateWordInsideTokenValueIsNoDate", u"from:today"_qs, u""_qs, u"today"_qs },
        ParseCase { "DateWordAfterCutToken", u"from:x\ttoday"_qs, u""_qs, u"x"_qs, std::nullopt,
                    std::nullopt, Day::Today }),
    [](const ::testing::TestParamInfo<ParseCase> &row) { return std::string(row.param.name); });

// Date words count local days: midnight in the zone given, and whole calendar days across a
// daylight-saving change.
struct ZoneCase
{
    const char *name;
    QTimeZone zone;
    QDateTime now;
    QString query;
    QDateTime since;
    // Absent except for yesterday, the only date word that also sets an upper bound.
    std::optional<QDateTime> until;
};

class SearchSyntaxDates : public ::testing::TestWithParam<ZoneCase>
{
};

TEST_P(SearchSyntaxDates, CountsLocalDays)
{
    const ZoneCase &row = GetParam();
    const Parsed parsed = SearchSyntax::parse(row.query, row.now, row.zone);
    // ASSERT rather than EXPECT, so the dereferences below never run on an empty optional.
    ASSERT_TRUE(parsed.since.has_value());
    EXPECT_EQ(parsed.since->toUTC(), row.since);
    EXPECT_EQ(parsed.until, row.until);
    // since must carry UTC as its time spec, not merely stand for the right instant.
    EXPECT_EQ(parsed.since->timeSpec(), Qt::UTC);
}

QDateTime utc(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// 23:30 UTC on 5 March is 08:30 on the 6th in Tokyo, so today begins at 15:00 UTC on the 5th. On 2
// April, the week reaches back to 26 March 00:00 in Berlin's winter time, which is 23:00 UTC on
// the 25th. On 1 April, yesterday runs from 23:00 UTC on 30 March to 22:00 UTC on 31 March, a span
// of 23 hours. In Santiago, 01:00 local on 8 September, at UTC−3, is 04:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchSyntaxDates,
    ::testing::Values(
        // 23:30 UTC is already the next morning in Tokyo.
        ZoneCase { "TodayStartsAtLocalMidnight", QTimeZone("Asia/Tokyo"), utc(2024, 3, 5, 23, 30),
                   u"today"_qs, utc(2024, 3, 5, 15) },
        ZoneCase { "TodayInUtc", QTimeZone::utc(), utc(2024, 3, 5, 23, 30), u"today"_qs,
                   utc(2024, 3, 5, 0) },
        // Berlin moved to summer time on 31 March 2024: the week reaches back to a winter
        // midnight, one hour earlier in UTC than seven times 24 hours would give.
        ZoneCase { "WeekAcrossDaylightSaving", QTimeZone("Europe/Berlin"), utc(2024, 4, 2, 8),
                   u"week"_qs, utc(2024, 3, 25, 23) },
        ZoneCase { "YesterdayAcrossDaylightSaving", QTimeZone("Europe/Berlin"), utc(2024, 4, 1, 8),
                   u"yesterday"_qs, utc(2024, 3, 30, 23), utc(2024, 3, 31, 22) },
        // Santiago skips from 00:00 to 01:00 on 8 September 2024: that day starts at 01:00.
        ZoneCase { "DayWithoutMidnight", QTimeZone("America/Santiago"), utc(2024, 9, 8, 18),
                   u"today"_qs, utc(2024, 9, 8, 4) }),
    [](const ::testing::TestParamInfo<ZoneCase> &row) { return std::string(row.param.name); });

} // namespace
