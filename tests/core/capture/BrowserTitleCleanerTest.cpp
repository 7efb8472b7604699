#include "core/capture/BrowserTitleCleaner.h"

#include "tests/core/capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct TitleCase
{
    const char *name;
    QString title;
    QString expected;
};

class BrowserTitle : public testing::TestWithParam<TitleCase>
{
};

TEST_P(BrowserTitle, Cleans)
{
    EXPECT_EQ(BrowserTitleCleaner::clean(GetParam().title), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, BrowserTitle,
    testing::Values(
        TitleCase { "ChromeSuffix", QStringLiteral("Release notes - Google Chrome"),
                    QStringLiteral("Release notes") },
        TitleCase { "InnerEnDashKeptBeforeEdgeSuffix",
                    QStringLiteral("Budget \u2013 2024 \u2013 Microsoft Edge"),
                    QStringLiteral("Budget \u2013 2024") },
        TitleCase { "FirefoxEmDash", QStringLiteral("Docs \u2014 Mozilla Firefox"),
                    QStringLiteral("Docs") },
        TitleCase { "Incognito", QStringLiteral("Search (Incognito)"), QStringLiteral("Search") },
        TitleCase { "PrivateTwice", QStringLiteral("Mail - Private - Private"),
                    QStringLiteral("Mail") },
        TitleCase { "MixedPrivateMarkers", QStringLiteral("Bank (Private Browsing) \u2014 Private"),
                    QStringLiteral("Bank") },
        TitleCase { "EarlierOfTwoSeparatorsWins",
                    QStringLiteral("A - Firefox and B - Google Chrome"), QStringLiteral("A") },
        TitleCase { "SeparatorIsCaseSensitive", QStringLiteral("Notes - google chrome"),
                    QStringLiteral("Notes - google chrome") },
        TitleCase { "OnlySpacesAndTabsTrimmed", QStringLiteral(" \t Report\n \t"),
                    QStringLiteral("Report\n") },
        TitleCase { "PlainTitle", QStringLiteral("Untitled document"),
                    QStringLiteral("Untitled document") },
        TitleCase { "OnlyBrowserName", QStringLiteral(" - Chromium"), QString() }),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
