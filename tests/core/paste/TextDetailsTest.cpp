/*
 * Checks TextDetails::detect, which takes a text and a region code. It reports whether the text
 * looks like code, the email addresses and phone numbers it holds in text order, and a colour when
 * the whole sample is one colour value. Only a leading sample is examined. The cases show that the
 * sample holds 2000 characters, that an emoji with its modifier or a letter with its combining
 * mark counts as one, and that a match running past the sample is dropped.
 */
#include "core/paste/TextDetails.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase
{
    const char *name;
    const char *text;
    bool isCode;
};

// The rows show the code rule. One line is never enough, blank lines are not counted, and at least
// half the remaining lines need a code sign, so 1 of 2 passes while 1 of 3 and 1 of 11 fail. A
// starter word counts when it stands alone or is followed by a space, not as the start of a longer
// word. CRLF and the Unicode line and paragraph separators all split lines.
TEST(TextDetailsTest, RecognisesCode)
{
    const CodeCase cases[] = {
        { "SingleLine", "let x = 1;", false },
        { "NoStrongSign", "let x = 1\nlet y = 2", false },
        { "BlockWithBraces", "if (a) {\n  b();\n}", true },
        { "CrlfLines", "if (a) {\r\n  b();\r\n}\r\n", true },
        { "UnicodeLineSeparators", "if (a) {\u2028b();\u2029}", true },
        { "BlankLinesDoNotCount", "x -> y\n\n\n   \n\t\nplain words", true },
        { "HalfOfTheLines", "a -> b\nplain words", true },
        { "BelowHalf", "a -> b\nplain\nwords", false },
        { "ElevenLinesOfProse",
          "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten -> eleven\nend", false },
        { "StarterAloneOnLine", "return\nx => y", true },
        { "StarterNeedsSpace", "returns\nx => y\nimported\nforest", false },
        { "IncludeIsStrong", "#include <a.h>\nint main();", true },
        { "Shebang", "#! /bin/sh\necho a && echo b", true },
        { "Empty", "", false },
    };
    for (const CodeCase &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextDetails::detect(QString::fromUtf8(row.text), u"US"_qs).isCode, row.isCode);
    }
}

struct ContactCase
{
    const char *name;
    const char *region;
    QString text;
    QStringList emails;
    QStringList phones;
};

TEST(TextDetailsTest, FindsContactsInTextOrder)
{
    // 2100 filler characters place the whole number past the sample.
    const QString longPrefix = QString(2100, u'x') + u" call (650) 253-0000";
    // With each emoji and its modifier counted as one character, the 1999 emoji and the space fill
    // 2000 characters, so the number starts just past the sample.
    const QString emojiPrefix = u"👍🏽"_qs.repeated(1999) + u" (650) 253-0000";
    // Each base letter with its mark counts as one, so the 14-character number, starting after
    // 1991 characters, ends at character 2005, past the sample.
    const QString combining = u"e\u0301"_qs.repeated(1990) + u" (650) 253-0000";
    const ContactCase cases[] = {
        { "OneOfEach",
          "US",
          u"Write to ann@example.com or call (650) 253-0000. See https://example.com"_qs,
          { u"ann@example.com"_qs },
          { u"(650) 253-0000"_qs } },
        { "DuplicatesKept",
          "US",
          u"a@b.io, a@b.io; 650-253-0000 and 650-253-0000"_qs,
          { u"a@b.io"_qs, u"a@b.io"_qs },
          { u"650-253-0000"_qs, u"650-253-0000"_qs } },
        { "MailtoPrefixDropped",
          "US",
          u"mailto:team@example.org"_qs,
          { u"team@example.org"_qs },
          {} },
        { "InternationalNumber",
          "US",
          u"London office: +44 20 7946 0958"_qs,
          {},
          { u"+44 20 7946 0958"_qs } },
        { "RegionDecidesNationalNumbers",
          "DE",
          u"Ruf an: 030 901820"_qs,
          {},
          { u"030 901820"_qs } },
        { "UnknownRegionFallsBackToUs", "XX", u"(650) 253-0000"_qs, {}, { u"(650) 253-0000"_qs } },
        { "NumberInsideWebAddressIgnored",
          "US",
          u"https://example.com/650-253-0000/a@b.io"_qs,
          {},
          {} },
        { "WwwAddressIgnored",
          "US",
          u"www.example.com/call/650-253-0000, 650-253-0001"_qs,
          {},
          { u"650-253-0001"_qs } },
        { "SentencePunctuationEndsAddress",
          "US",
          u"See https://example.com. Mail bob@example.net."_qs,
          { u"bob@example.net"_qs },
          {} },
        { "NonAsciiBeforeMatches",
          "US",
          u"é😀שלום (650) 253-0000 ünï@exämple.de"_qs,
          { u"ünï@exämple.de"_qs },
          { u"(650) 253-0000"_qs } },
        { "RightToLeftText",
          "US",
          u"\u202bמספר: 650-253-0000 \u05d3\u05d5\u05d0\"\u05dc: x@y.il\u202c"_qs,
          { u"x@y.il"_qs },
          { u"650-253-0000"_qs } },
        { "NulBytesAround",
          "US",
          QString::fromUtf8("\0a@b.io\0(650) 253-0000\0", 26),
          { u"a@b.io"_qs },
          { u"(650) 253-0000"_qs } },
        { "LoneSurrogateBeforeNumber",
          "US",
          QString(QChar(0xD800)) + u" (650) 253-0000",
          {},
          { u"(650) 253-0000"_qs } },
        { "NotAnAddress", "US", u"user@localhost, @handle, a@b"_qs, {}, {} },
        { "PhoneAfterSampleIgnored", "US", longPrefix, {}, {} },
        { "EmojiCountAsOneCharacter", "US", emojiPrefix, {}, {} },
        { "CombiningMarksCountWithTheirBase", "US", combining, {}, {} },
    };
    for (const ContactCase &row : cases) {
        SCOPED_TRACE(row.name);
        // The region decides how national numbers are read, and an unrecognised code such as XX
        // reads them as US numbers. Web addresses are skipped together with any number or address
        // inside them, and a final full stop is not part of a match.
        const TextDetails details = TextDetails::detect(row.text, QString::fromUtf8(row.region));
        EXPECT_EQ(details.emails, row.emails);
        EXPECT_EQ(details.phones, row.phones);
    }
}

TEST(TextDetailsTest, SampleEndsAfterTwoThousandCharacters)
{
    // A number that starts inside the sample and ends outside it.
    const QString cut = QString(1990, u'x') + u" (650) 253-0000";
    // 1990 filler characters, a space and the 14-character number end at 2005, past the sample.
    // With 1980 the number ends at 1995 and is found.
    EXPECT_TRUE(TextDetails::detect(cut, u"US"_qs).phones.isEmpty());
    const QString inside = QString(1980, u'x') + u" (650) 253-0000";
    EXPECT_EQ(TextDetails::detect(inside, u"US"_qs).phones, QStringList { u"(650) 253-0000"_qs });
}

TEST(TextDetailsTest, ColourOfTheWholeSample)
{
    // A colour is reported only when the trimmed sample is nothing but a colour. #ff0000 gives
    // components 1, 0, 0 and a fourth component of 1.
    EXPECT_EQ(TextDetails::detect(u" #ff0000 \n"_qs, u"US"_qs).color,
              (DetectedColor { 1, 0, 0, 1 }));
    EXPECT_FALSE(TextDetails::detect(u"#fff is white"_qs, u"US"_qs).color.has_value());
    // Beyond the sample the trailing words no longer count, so the colour is seen.
    const QString padded = u"#fff"_qs + QString(1996, u' ') + u"tail";
    // #fff and 1996 spaces fill the 2000-character sample exactly, so tail lies outside it.
    EXPECT_TRUE(TextDetails::detect(padded, u"US"_qs).color.has_value());
}

TEST(TextDetailsTest, SystemRegionIsTwoLetters)
{
    // Only the length is checked, not the value.
    EXPECT_EQ(TextDetails::systemRegion().size(), 2);
}

} // namespace
