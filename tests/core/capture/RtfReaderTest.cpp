/*
 * Checks RtfReader::plainText against a table of small RTF documents, each paired with the exact
 * plain text it must produce, and against inputs it must reject. Every table row goes through one
 * parameterized test that requires a result and compares it exactly. The row's name becomes the
 * gtest test name. Separate tests cover the limits: groups nested past maxDepth, a flood of
 * unclosed braces, and output running past maxOutputLength.
 */
#include "core/capture/RtfReader.h"

#include "core/capture/ClipClassifier.h"

#include <gtest/gtest.h>

namespace {

// One table row. name is used as the gtest parameter name, so it must be a valid identifier and
// unique within the suite.
struct RtfCase
{
    const char *name;
    QByteArray rtf;
    QString text;
};

class RtfReaderTest : public ::testing::TestWithParam<RtfCase>
{
};

// ASSERT_TRUE ends the test before the dereference when the reader rejects the input, so a
// rejected row fails cleanly.
TEST_P(RtfReaderTest, ReadsText)
{
    const RtfCase &row = GetParam();
    const std::optional<QString> text = RtfReader::plainText(row.rtf);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, row.text);
}

// Builds from a C string, so the bytes stop at the first NUL. The NulBytesDropped row passes an
// explicit length of 11 instead, to keep its embedded NUL.
QByteArray bytes(const char *text)
{
    return QByteArray(text);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RtfReaderTest,
    ::testing::Values(
        RtfCase { "CocoaDocument",
                  bytes("{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n\\cocoatextscaling0"
                        "\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                        "{\\colortbl;\\red255\\green255\\blue255;}\n{\\*\\expandedcolortbl;;}\n"
                        "\\pard\\tx560\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf0 "
                        "Hello \\b world\\b0 \\\nsecond line}"),
                  u"Hello world\nsecond line"_qs },
        RtfCase { "ParagraphsAndLines", bytes("{\\rtf1 one\\par two\\line three\\par}"),
                  u"one\ntwo\nthree\n"_qs },
        RtfCase { "SourceLineBreaksIgnored", bytes("{\\rtf1 a\r\nb\nc}"), u"abc"_qs },
        RtfCase { "TabsAndTableCells",
                  bytes("{\\rtf1 x\\tab y\\par\\trowd a\\cell b\\cell\\row c}"),
                  u"x\ty\na\tb\nc"_qs },
        RtfCase { "EscapedCharacters", bytes("{\\rtf1 \\{x\\} \\\\}"), u"{x} \\"_qs },
        RtfCase { "SpecialCharacters", bytes("{\\rtf1 a\\emdash b\\endash c\\bullet\\~d\\_e\\-f}"),
                  u"a\u2014b\u2013c\u2022\u00A0d\u2011ef"_qs },
        RtfCase { "Quotes", bytes("{\\rtf1 \\lquote x\\rquote  \\ldblquote y\\rdblquote}"),
                  u"\u2018x\u2019 \u201Cy\u201D"_qs },
        RtfCase { "HexInWindows1252", bytes("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'93q\\'94}"),
                  u"caf\u00E9 \u201Cq\u201D"_qs },
        RtfCase { "RawEightBitBytes", bytes("{\\rtf1\\ansi\\ansicpg1252 caf\xe9}"),
                  u"caf\u00E9"_qs },
        RtfCase { "HexInWindows1251", bytes("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}"),
                  u"\u041F\u0440\u0438"_qs },
        RtfCase { "MacRoman", bytes("{\\rtf1\\mac caf\\'8e}"), u"caf\u00E9"_qs },
        RtfCase { "FontCharsetWinsOverDocumentCodePage",
                  bytes("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}"
                        "{\\f1\\fcharset204 Arial Cyr;}}\\f0 a \\f1\\'cf\\f0\\'e9}"),
                  u"a \u041F\u00E9"_qs },
        RtfCase { "DoubleByteCodePage", bytes("{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96\\'7b}"),
                  u"\u65E5\u672C"_qs },
        RtfCase { "UnicodeWithFallbackSkipped", bytes("{\\rtf1 caf\\u233?s}"), u"caf\u00E9s"_qs },
        RtfCase { "UnicodeFallbackOfTwoBytes", bytes("{\\rtf1\\uc2 \\u26085\\'93\\'fa!}"),
                  u"\u65E5!"_qs },
        RtfCase { "UnicodeWithoutFallback", bytes("{\\rtf1\\uc0 \\u8364 x}"), u"\u20ACx"_qs },
        RtfCase { "SurrogatePairAsNegativeNumbers", bytes("{\\rtf1 \\u-10179?\\u-8704?}"),
                  u"\U0001F600"_qs },
        RtfCase { "LoneSurrogateReplaced", bytes("{\\rtf1 a\\u-10179?b}"), u"a\uFFFDb"_qs },
        RtfCase { "FallbackSkipEndsAtGroup", bytes("{\\rtf1\\uc3 \\u233{x}y}"), u"\u00E9xy"_qs },
        RtfCase { "UnicodeInScopedGroupRestoresSkipCount", bytes("{\\rtf1 {\\uc0 \\u233}\\u233?z}"),
                  u"\u00E9\u00E9z"_qs },
        RtfCase { "IgnoredDestinations",
                  bytes("{\\rtf1{\\info{\\title Secret}{\\author Me}}{\\*\\generator Writer;}"
                        "{\\stylesheet{\\s0 Normal;}}{\\*\\unknownthing text}"
                        "{\\pict\\pngblip 89504e47}{\\header page}Body}"),
                  u"Body"_qs },
        RtfCase { "FieldResultKeptInstructionDropped",
                  bytes("{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://x.example\"}}"
                        "{\\fldrslt{the link}}}.}"),
                  u"see the link."_qs },
        RtfCase { "UnicodeDestinationReplacesAnsiStandIn",
                  bytes("{\\rtf1 {\\upr{ansi text}{\\*\\ud{\\u26085?}}}}"), u"\u65E5"_qs },
        RtfCase { "BinaryDataSkippedWhole", bytes("{\\rtf1 a{\\pict\\bin3 {}\\}b}"), u"ab"_qs },
        RtfCase { "ListBulletKept", bytes("{\\rtf1 {\\listtext\t\\uc0\\u8226 \t}item}"),
                  u"\t\u2022\titem"_qs },
        RtfCase { "NulBytesDropped", QByteArray("{\\rtf1 a\0b}", 11), u"ab"_qs },
        RtfCase { "LeadingWhiteSpaceAllowed", bytes(" \r\n{\\rtf1 x}"), u"x"_qs },
        RtfCase { "MissingClosingBraces", bytes("{\\rtf1 abc{\\b def"), u"abcdef"_qs },
        RtfCase { "TextAfterDocumentEndIgnored", bytes("{\\rtf1 a}b}"), u"a"_qs },
        RtfCase { "BackslashAtEnd", bytes("{\\rtf1 a\\"), u"a"_qs },
        RtfCase { "BrokenHexEscape", bytes("{\\rtf1 a\\'zzb\\'4}"), u"azzb4"_qs },
        RtfCase { "HugeParameters",
                  bytes("{\\rtf1\\uc99999999999 x\\u99999999999 y\\u-99999999999 z}"), u"x"_qs }),
    [](const ::testing::TestParamInfo<RtfCase> &row) { return row.param.name; });

// Rejected inputs are empty input, plain text, a truncated header, a group that does not start
// with rtf, a missing opening brace, and a space between the brace and \rtf1. Leading white space
// before the brace is accepted, as a row above shows.
TEST(RtfReader, RejectsWhatIsNotRtf)
{
    for (const char *input : { "", "hello", "{\\rt", "{\\pict}", "\\rtf1 x}", "{ \\rtf1 x}" }) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(RtfReader::plainText(QByteArray(input)));
    }
}

// A group nested deeper than maxDepth is dropped together with its contents, so "b" disappears
// while "a" before it and "c" after it are kept.
TEST(RtfReader, GroupsBeyondMaximumDepthAreSkippedWithoutRecursion)
{
    // The extra 10 levels put "b" well past the limit rather than at its edge.
    const int deep = RtfReader::maxDepth + 10;
    const QByteArray rtf = "{\\rtf1 a" + QByteArray(deep, '{') + "b" + QByteArray(deep, '}') + "c}";
    EXPECT_EQ(RtfReader::plainText(rtf), u"ac"_qs);

    // A million open braces: no stack is used for them, and the text before them survives.
    const QByteArray bomb = "{\\rtf1 start" + QByteArray(1'000'000, '{') + "x";
    // Nothing after the unclosed braces is returned, but "start", which came before them, still
    // is.
    EXPECT_EQ(RtfReader::plainText(bomb), u"start"_qs);
}

// The reader may go a little past maxOutputLength before it stops, but not far.
TEST(RtfReader, StopsSoonAfterTheTextLimit)
{
    // The input holds maxOutputLength + 100 letters, so the limit is crossed inside one run of
    // plain text.
    const QByteArray rtf = "{\\rtf1 " + QByteArray(RtfReader::maxOutputLength + 100, 'a') + "}";
    const std::optional<QString> text = RtfReader::plainText(rtf);
    ASSERT_TRUE(text);
    // The cut text must still be larger than ClipClassifier::maxTextBytes in UTF-8, and at most
    // one character longer than maxOutputLength.
    EXPECT_GT(ClipClassifier::utf8Size(*text), ClipClassifier::maxTextBytes);
    EXPECT_LE(text->size(), RtfReader::maxOutputLength + 1);
}

} // namespace
