/*
 * Checks the link cleaner against one shared table of addresses. Each row goes through the text
 * path, which must return the surviving characters exactly as written. Rows that QUrl accepts in
 * strict mode and that have a host also go through the QUrl path, whose result must equal the
 * expected address parsed the same way. The same table fixes isTracked: a row counts as tracked
 * exactly when its expected text differs from its input. Separate tests cover an invalid URL, an
 * untracked one, and text that QUrl rejects.
 */
#include "core/paste/LinkCleaner.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// One table row: a label for failure traces, the text handed to the cleaner, and the text it must
// return. All three are UTF-8 literals.
struct CleanCase
{
    const char *name;
    const char *input;
    const char *expected;
};

// Every row goes through the text path (cleanedString), which must keep each surviving
// character exactly as written.
const CleanCase cleanCases[] = {
    { "NoQueryOrdinaryHost", "https://example.com/a/b", "https://example.com/a/b" },
    { "OnlyTrackingQueryRemoved", "https://example.com/p?utm_source=x&fbclid=abc",
      "https://example.com/p" },
    { "BareQuestionMarkRemoved", "https://example.com/p?", "https://example.com/p" },
    { "NamesComparedLowerCased", "https://example.com/?UTM_Campaign=x&Keep=Yes%2f",
      "https://example.com/?Keep=Yes%2f" },
    { "OrderAndEncodingKept", "https://example.com/?b=%7e1&gclid=1&a=x+y&c",
      "https://example.com/?b=%7e1&a=x+y&c" },
    { "EveryPrefix",
      "https://e.com/?gad_x=1&hsa_a=1&pk_b=1&piwik_c=1&mtm_d=1&matomo_e=1"
      "&fb_f=1&trk_g=1&vero_h=1&oly_i=1&_hsenc=1&ok=1",
      "https://e.com/?ok=1" },
    { "PrefixOnlyAtStartOfName", "https://e.com/?xutm_a=1", "https://e.com/?xutm_a=1" },
    { "KeywordKeptOnOrdinaryAddress", "https://shop.example/?keyword=shoes",
      "https://shop.example/?keyword=shoes" },
    { "KeywordRemovedWithGclid", "https://shop.example/?keyword=shoes&gclid=1",
      "https://shop.example/" },
    { "KeywordRemovedWithGadSource", "https://shop.example/?gad_source=1&keyword=shoes&q=2",
      "https://shop.example/?q=2" },
    { "KeywordRemovedWithUtmSourceGoogle", "https://shop.example/?keyword=shoes&utm_source=Google",
      "https://shop.example/" },
    { "UtmSourceOtherValueIsNoAdClick", "https://shop.example/?keyword=shoes&utm_source=news",
      "https://shop.example/?keyword=shoes" },
    { "UtmSourceWithoutValueIsNoAdClick", "https://shop.example/?keyword=shoes&utm_source",
      "https://shop.example/?keyword=shoes" },
    { "TagRemovedOnAmazon", "https://www.amazon.co.uk/dp/X?tag=abc&th=1",
      "https://www.amazon.co.uk/dp/X?th=1" },
    { "TagRemovedOnAmazonLabelAnywhere", "https://amazon.example.org/?tag=abc",
      "https://amazon.example.org/" },
    { "TagKeptOnAmazonaws", "https://s3.amazonaws.com/b?tag=abc",
      "https://s3.amazonaws.com/b?tag=abc" },
    { "TagKeptElsewhere", "https://example.com/?tag=abc", "https://example.com/?tag=abc" },
    { "AmazonHostUpperCase", "https://WWW.AMAZON.DE/dp/X/ref=a?tag=1",
      "https://WWW.AMAZON.DE/dp/X" },
    { "AmazonRefSegmentDropped", "https://www.amazon.com/dp/B000123/ref=sr_1_1",
      "https://www.amazon.com/dp/B000123" },
    { "AmazonTrailingSlashSurvives", "https://www.amazon.com/gp/product/X/ref=a/",
      "https://www.amazon.com/gp/product/X/" },
    { "AmazonCapitalRefKept", "https://www.amazon.com/dp/X/Ref=x",
      "https://www.amazon.com/dp/X/Ref=x" },
    { "AmazonEmptySegmentsKept", "https://www.amazon.com//a//ref=b", "https://www.amazon.com//a/" },
    { "AmazonUserAndPortIgnoredForHost", "https://user@amazon.com:8443/ref=x?tag=1",
      "https://user@amazon.com:8443" },
    { "FragmentAfterQueryKept", "https://example.com/p?utm_medium=x&id=3#utm_source=frag",
      "https://example.com/p?id=3#utm_source=frag" },
    { "QuestionMarkInFragmentIsNoQuery", "https://example.com/p#a?utm_source=x",
      "https://example.com/p#a?utm_source=x" },
    { "EmptyParametersKept", "https://example.com/?a=1&&si=2", "https://example.com/?a=1&" },
    { "LoneEmptyParameterLeavesNoQuestionMark", "https://example.com/?utm_x=1&#f",
      "https://example.com/#f" },
    { "ValueWithEqualsKept", "https://example.com/?q=a=b&_ga=1", "https://example.com/?q=a=b" },
    { "UnicodeInValueKept", "https://example.com/?q=caf%C3%A9&igsh=1",
      "https://example.com/?q=caf%C3%A9" },
    { "NonAsciiTextKeptAsWritten", "https://example.com/שלום/😀?q=é&utm_term=x#ñ",
      "https://example.com/שלום/😀?q=é#ñ" },
    { "PlainTextUnchanged", "just some words?utm_source=x", "just some words?utm_source=x" },
    { "HostWithoutSchemeUnchanged", "example.com/?utm_source=x", "example.com/?utm_source=x" },
    { "MailtoUnchanged", "mailto:a@b.c?utm_source=x", "mailto:a@b.c?utm_source=x" },
    { "EmptyTextUnchanged", "", "" },
};

TEST(LinkCleanerTest, CleanedStringKeepsSurvivorsExactly)
{
    for (const CleanCase &row : cleanCases) {
        // The row's name is attached to any failure in this iteration, so the loop can run every
        // row and still say which one failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LinkCleaner::cleanedString(QString::fromUtf8(row.input)),
                  QString::fromUtf8(row.expected));
    }
}

TEST(LinkCleanerTest, CleanOnUrlsMatchesTextPath)
{
    for (const CleanCase &row : cleanCases) {
        SCOPED_TRACE(row.name);
        // Strict mode makes QUrl refuse text it would otherwise repair, so such rows count as
        // invalid and are skipped below.
        const QUrl url(QString::fromUtf8(row.input), QUrl::StrictMode);
        // Rows that fail to parse or have no host are checked only on the text path above. These
        // are the plain text, the host without a scheme, mailto and the empty text.
        if (!url.isValid() || url.host().isEmpty())
            continue;
        const QUrl cleaned = LinkCleaner::clean(url);
        // The expected text is parsed with the same mode, so the two sides are compared as QUrl
        // values rather than as strings.
        EXPECT_EQ(cleaned, QUrl(QString::fromUtf8(row.expected), QUrl::StrictMode));
        // isTracked must be true exactly when a row's expected text differs from its input. For
        // example, TagKeptElsewhere has equal strings, so its URL must not count as tracked.
        EXPECT_EQ(LinkCleaner::isTracked(url), qstrcmp(row.input, row.expected) != 0);
    }
}

TEST(LinkCleanerTest, CleanKeepsInvalidAndUntrackedUrls)
{
    // The unclosed IPv6 bracket makes the URL invalid. The assertion guards that premise before
    // the check that an invalid URL is never reported as tracked.
    const QUrl invalid(u"http://[::1"_qs, QUrl::StrictMode);
    ASSERT_FALSE(invalid.isValid());
    EXPECT_FALSE(LinkCleaner::isTracked(invalid));

    const QUrl plain(u"https://example.com/a?b=1#c"_qs);
    // None of these query names is a tracking one, so clean must hand back a URL equal to the
    // input.
    EXPECT_EQ(LinkCleaner::clean(plain), plain);
    EXPECT_FALSE(LinkCleaner::isTracked(plain));
}

TEST(LinkCleanerTest, CleanedStringLeavesTextThatWouldBecomeInvalid)
{
    // Only path segments can be dropped, so an authority-bearing address stays valid; a text
    // that QUrl rejects must never be altered at all.
    EXPECT_EQ(LinkCleaner::cleanedString(u"https://exa mple.com/?utm_source=1"_qs),
              u"https://exa mple.com/?utm_source=1"_qs);
}

} // namespace
