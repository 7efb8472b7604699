/*
 * Tests HtmlReader in two steps: decode turns raw clipboard HTML bytes into a QString, and
 * plainText turns markup into readable text. For decode, a byte order mark wins first, UTF-16
 * without a mark is detected from the bytes, and a declared meta charset is honoured when it names
 * a known 8-bit set. Otherwise the bytes are read as UTF-8 with replacement characters. The
 * plainText table covers block breaks, white-space collapsing outside pre, character references,
 * hidden elements, comments and input cut off mid-tag, and a last test bounds the output length.
 */
#include "core/capture/HtmlReader.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

// Encodes test text as UTF-16 in a chosen byte order, with or without a leading byte order mark,
// so decode can be fed both forms.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(
        encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

TEST(HtmlReaderDecode, PicksTheCharacterSet)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString text;
    } rows[] = {
        { "utf-8 without declaration", QByteArray("<p>caf\xc3\xa9</p>"), u"<p>caf\u00E9</p>"_qs },
        { "firefox prefix",
          QByteArray("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
                     "<b>\xc3\xa9</b>"),
          u"<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"><b>\u00E9</b>"_qs },
        { "declared windows-1252", QByteArray("<meta charset=\"windows-1252\">caf\xe9 \x93q\x94"),
          u"<meta charset=\"windows-1252\">caf\u00E9 \u201Cq\u201D"_qs },
        { "declared shift_jis", QByteArray("<meta charset='shift_jis'>\x93\xfa"),
          u"<meta charset='shift_jis'>\u65E5"_qs },
        { "utf-16le without bom",
          utf16(u"<p>\u00E9\U0001F600</p>"_qs, QStringConverter::Utf16LE, false),
          u"<p>\u00E9\U0001F600</p>"_qs },
        { "utf-16be with bom", utf16(u"<p>x</p>"_qs, QStringConverter::Utf16BE, true),
          u"<p>x</p>"_qs },
        { "utf-8 bom wins over declaration",
          QByteArray("\xef\xbb\xbf<meta charset=\"windows-1252\">\xc3\xa9"),
          u"<meta charset=\"windows-1252\">\u00E9"_qs },
        { "8-bit bytes declared utf-16 read as utf-8",
          QByteArray("<meta charset=\"utf-16\">\xc3\xa9"), u"<meta charset=\"utf-16\">\u00E9"_qs },
        { "unknown charset read as utf-8", QByteArray("<meta charset=\"x-nonsense\">\xc3\xa9"),
          u"<meta charset=\"x-nonsense\">\u00E9"_qs },
        { "trailing nul bytes dropped", QByteArray("<b>x</b>\0\0", 10), u"<b>x</b>"_qs },
        { "broken utf-8 replaced",
          QByteArray("a\xff"
                     "b"),
          u"a\uFFFDb"_qs },
        { "empty", QByteArray(), u""_qs },
    };
    // Several rows are easy to misread. A UTF-8 mark is stripped and beats a conflicting
    // declaration. A utf-16 declaration over 8-bit bytes is ignored. An unknown charset name falls
    // back to UTF-8. Trailing NUL bytes are removed, and empty input gives an empty string.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HtmlReader::decode(row.bytes), row.text);
    }
}

struct HtmlCase
{
    const char *name;
    QString html;
    QString text;
};

class HtmlPlainTextTest : public ::testing::TestWithParam<HtmlCase>
{
};

// The whole output is compared, so any leading or trailing line break left by the block rules
// would fail a case.
TEST_P(HtmlPlainTextTest, Extracts)
{
    EXPECT_EQ(HtmlReader::plainText(GetParam().html), GetParam().text);
}

// Paragraphs give a blank line, while other blocks and list items give one line break. Table cells
// join with tabs and rows with line breaks. &#150; maps to an en dash, as in the windows-1252
// range. Zero, surrogates, values above U+10FFFF and overflowing numbers become U+FFFD. Only
// legacy names resolve without a semicolon. Hidden elements end only at a matching end tag, so
// </scripty> does not close script.
INSTANTIATE_TEST_SUITE_P(
    Markup, HtmlPlainTextTest,
    ::testing::Values(
        HtmlCase { "ParagraphsSeparatedByBlankLine", u"<p>one</p><p>two</p>"_qs, u"one\n\ntwo"_qs },
        HtmlCase { "BlocksSeparatedByLineBreak", u"<div>a</div><div>b</div><h1>c</h1>"_qs,
                   u"a\nb\nc"_qs },
        HtmlCase { "UpperCaseTags", u"<P>A</P><DIV>B</DIV>"_qs, u"A\n\nB"_qs },
        HtmlCase { "LineBreaks", u"a<br>b<br/>c<BR />d</br>e"_qs, u"a\nb\nc\nd\ne"_qs },
        HtmlCase { "WhiteSpaceCollapses", u"  a \n\t b  <b> c </b> "_qs, u"a b c"_qs },
        HtmlCase { "InlineTagsJoinWords", u"<b>bold</b> and <i>it</i>alic"_qs,
                   u"bold and italic"_qs },
        HtmlCase { "CharacterReferences",
                   u"&lt;tag&gt; &amp; &quot;q&quot; &#39;s &#x1F600; &eacute; &nbsp;x"_qs,
                   u"<tag> & \"q\" 's \U0001F600 \u00E9 \u00A0x"_qs },
        HtmlCase { "UnknownReferenceKept", u"&bogus; & x &#; &#xZ"_qs, u"&bogus; & x &#; &#xZ"_qs },
        HtmlCase { "LegacyReferencesWithoutSemicolon", u"&ampx &copy 2024"_qs,
                   u"&x \u00A9 2024"_qs },
        HtmlCase { "InvalidNumericReferences", u"&#0;&#xD800;&#x110000;&#150;&#99999999999;"_qs,
                   u"\uFFFD\uFFFD\uFFFD\u2013\uFFFD"_qs },
        HtmlCase { "HiddenContentDropped",
                   u"<title>T</title><style>p{}</style><script>if(a<b)x()</script>text"_qs,
                   u"text"_qs },
        HtmlCase { "HiddenEndTagMustMatchWholeName", u"<script>a</scripty>b</script>c"_qs,
                   u"c"_qs },
        HtmlCase { "CommentsDropped", u"a<!-- <p>hidden</p> -->b"_qs, u"ab"_qs },
        HtmlCase {
            "BrowserFragment",
            u"<html><body>\n<!--StartFragment--><p>x</p><!--EndFragment-->\n</body></html>"_qs,
            u"x"_qs },
        HtmlCase { "PreformattedKept", u"<pre>\n  a\n   b\r\nc\rd</pre>e"_qs,
                   u"  a\n   b\nc\nd\ne"_qs },
        HtmlCase {
            "Table",
            u"<table><tr><td>a</td><td><p>b</p></td></tr><tr><th>c</th><td>d</td></tr></table>"_qs,
            u"a\tb\nc\td"_qs },
        HtmlCase { "List", u"<ul><li>one</li><li>two</li></ul>after"_qs, u"one\ntwo\nafter"_qs },
        HtmlCase { "QuotedAttributeHoldsAngleBracket", u"<a title=\"x > y\" href='z'>link</a>"_qs,
                   u"link"_qs },
        HtmlCase { "LoneLessThanIsText", u"a < b, x<3"_qs, u"a < b, x<3"_qs },
        HtmlCase { "TagCutOffAtEnd", u"text<b class=\"x"_qs, u"text"_qs },
        HtmlCase { "CommentNeverClosed", u"a<!-- never closed"_qs, u"a"_qs },
        HtmlCase { "NulDropped", QStringView(u"a\0b", 3).toString(), u"ab"_qs },
        HtmlCase { "UnicodeKept",
                   u"<p>\u05E9\u05DC\u05D5\u05DD e\u0301 \U0001F44D\U0001F3FD</p>"_qs,
                   u"\u05E9\u05DC\u05D5\u05DD e\u0301 \U0001F44D\U0001F3FD"_qs },
        HtmlCase { "EmptyDocument", u"<html><head><meta charset=utf-8></head></html>"_qs, u""_qs }),
    [](const ::testing::TestParamInfo<HtmlCase> &row) { return row.param.name; });

// The input runs 50 characters past the limit, and the result is exactly one character longer than
// maxOutputLength. So extraction stops one character past the limit, not at the limit and not at
// the end of the input.
TEST(HtmlPlainText, StopsSoonAfterTheTextLimit)
{
    const QString html = u"<p>"_qs + QString(HtmlReader::maxOutputLength + 50, u'x');
    EXPECT_EQ(HtmlReader::plainText(html).size(), HtmlReader::maxOutputLength + 1);
}

} // namespace
