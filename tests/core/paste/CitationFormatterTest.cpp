/*
 * Tests how a clip becomes a citation: the quoted text with a line naming its source, in plain
 * text, Markdown, and rich text carrying both RTF and HTML. The clip helper builds items from
 * text, source URL, title and kind. Table rows cover when no citation is made at all, the exact
 * output of each style and the parsed source fields. They also cover escaping in RTF and HTML and
 * which URL schemes become links.
 */
#include "core/paste/CitationFormatter.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

ClipItem clip(const std::optional<QString> &text, const std::optional<QString> &url,
              const std::optional<QString> &title = std::nullopt, ClipKind kind = ClipKind::text)
{
    ClipItem item;
    item.kind = kind;
    item.text = text;
    item.sourceURL = url;
    item.sourceTitle = title;
    return item;
}

// Has a query and a fragment: the shown address drops them, while the Markdown link keeps the full
// URL.
const QString page = u"https://docs.example.com/a/b?x=1#frag"_qs;

TEST(CitationFormatterTest, NoCitationWithoutQuoteOrSource)
{
    struct Case
    {
        const char *name;
        ClipItem item;
    };
    // Pictures get no citation even when they have text. Text that is missing or only white space
    // (U+2028 included), and a source that is missing, empty or unparsable, each give nothing in
    // all three formats.
    const Case cases[] = {
        { "Image", clip(u"text"_qs, page, std::nullopt, ClipKind::image) },
        { "Screenshot", clip(u"text"_qs, page, std::nullopt, ClipKind::screenshot) },
        { "WhitespaceOnly", clip(u" \n\t\u2028 "_qs, page) },
        { "NoText", clip(std::nullopt, page) },
        { "NoSource", clip(u"quote"_qs, std::nullopt) },
        { "EmptySource", clip(u"quote"_qs, QString()) },
        { "UnparsableSource", clip(u"quote"_qs, u"http://[::1"_qs) },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(CitationFormatter::plain(row.item));
        EXPECT_FALSE(CitationFormatter::markdown(row.item));
        EXPECT_FALSE(CitationFormatter::richText(row.item, u"Cantarell"_qs));
    }
}

TEST(CitationFormatterTest, Styles)
{
    struct Case
    {
        const char *name;
        ClipItem item;
        const char *plain;
        const char *markdown;
    };
    // Plain puts the text in curly quotes above a dash line of title and address. The address is
    // host plus path without scheme, query or fragment, just the host at a site root, and the
    // decoded file name for files. For files, Markdown shows the title or name without a link. A
    // blank title counts as none.
    const Case cases[] = {
        { "PageWithTitle", clip(u"Hello"_qs, page, u"Docs"_qs),
          "“Hello”\n— Docs, docs.example.com/a/b",
          "> Hello\n>\n> — [Docs](https://docs.example.com/a/b?x=1#frag)" },
        { "PageWithoutTitle", clip(u"Hello"_qs, page), "“Hello”\n— docs.example.com/a/b",
          "> Hello\n>\n> — [docs.example.com/a/b](https://docs.example.com/a/b?x=1#frag)" },
        { "BlankTitleCountsAsNone", clip(u"Hello"_qs, page, u"  "_qs),
          "“Hello”\n— docs.example.com/a/b",
          "> Hello\n>\n> — [docs.example.com/a/b](https://docs.example.com/a/b?x=1#frag)" },
        { "SiteRootShowsHost", clip(u"Hi"_qs, u"https://www.example.com/"_qs),
          "“Hi”\n— www.example.com", "> Hi\n>\n> — [www.example.com](https://www.example.com/)" },
        { "FileSource", clip(u"Plan"_qs, u"file:///home/x/Notes/plan.txt"_qs), "“Plan”\n— plan.txt",
          "> Plan\n>\n> — plan.txt" },
        { "FileSourceWithTitle", clip(u"Plan"_qs, u"file:///home/x/plan%20b.txt"_qs, u"Plan B"_qs),
          "“Plan”\n— Plan B, plan b.txt", "> Plan\n>\n> — Plan B" },
        { "AddressWithoutHostShownOnce", clip(u"Hi"_qs, u"about:blank"_qs), "“Hi”\n— about:blank",
          "> Hi\n>\n> — [about:blank](about:blank)" },
        { "LinkClipQuoted", clip(u"https://x.org"_qs, page, u"T"_qs, ClipKind::link),
          "“https://x.org”\n— T, docs.example.com/a/b",
          "> https://x.org\n>\n> — [T](https://docs.example.com/a/b?x=1#frag)" },
        { "BlankLinesAroundDropped", clip(u"\n\n  a\n\nb  \r\n\n"_qs, page, u"T"_qs),
          "“a\n\nb”\n— T, docs.example.com/a/b",
          "> a\n> \n> b\n>\n> — [T](https://docs.example.com/a/b?x=1#frag)" },
        { "EveryLineBreakKind", clip(u"a\r\nb\rc\u2028d\u0085e\vf"_qs, page, u"T"_qs),
          "“a\r\nb\rc\u2028d\u0085e\vf”\n— T, docs.example.com/a/b",
          "> a\n> b\n> c\n> d\n> e\n> f\n>\n> — [T](https://docs.example.com/a/b?x=1#frag)" },
        { "MarkdownLabelAndTargetStayOneLink",
          clip(u"q"_qs, u"https://en.wikipedia.org/wiki/Foo_(bar)"_qs, u"[Draft]\nPlan\\"_qs),
          "“q”\n— [Draft]\nPlan\\, en.wikipedia.org/wiki/Foo_(bar)",
          "> q\n>\n> — [\\[Draft\\] Plan\\\\](https://en.wikipedia.org/wiki/Foo_%28bar%29)" },
        { "UnicodeKept", clip(u"שלום 😀 e\u0301"_qs, u"https://xn--bcher-kva.example/ü"_qs),
          "“שלום 😀 e\u0301”\n— xn--bcher-kva.example/ü",
          "> שלום 😀 e\u0301\n>\n> — [xn--bcher-kva.example/ü](https://xn--bcher-kva.example/ü)" },
    };
    // Outer blank lines and spaces go and inner ones stay. Plain keeps every line-break kind as
    // written, while Markdown splits on each into quoted lines. In a Markdown label, brackets and
    // backslashes are escaped and a newline becomes a space. Parentheses in the target are
    // percent-encoded.
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CitationFormatter::plain(row.item), QString::fromUtf8(row.plain));
        EXPECT_EQ(CitationFormatter::markdown(row.item), QString::fromUtf8(row.markdown));
        // text() with a format gives the same output as the matching function.
        EXPECT_EQ(CitationFormatter::text(row.item, CitationFormat::plain),
                  CitationFormatter::plain(row.item));
        EXPECT_EQ(CitationFormatter::text(row.item, CitationFormat::markdown),
                  CitationFormatter::markdown(row.item));
    }
}

TEST(CitationFormatterTest, SourceFields)
{
    // source() exposes the parts the styles use: title, shown address, full URL and whether it
    // names a file.
    const auto from = CitationFormatter::source(clip(u"q"_qs, page, u"Docs"_qs));
    ASSERT_TRUE(from);
    EXPECT_EQ(from->title, u"Docs"_qs);
    EXPECT_EQ(from->display, u"docs.example.com/a/b"_qs);
    EXPECT_EQ(from->url, QUrl(page));
    EXPECT_FALSE(from->isFile);
}

TEST(CitationFormatterTest, RichTextRtf)
{
    const auto rich = CitationFormatter::richText(
        clip(u"  a {b} \\ “c”\té\n😀\u0000 "_qs, u"https://ex.com/p?q=%22x%22"_qs, u"Docs"_qs),
        u"Noto Sans"_qs);
    ASSERT_TRUE(rich);
    const QByteArray expected =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 Noto Sans;}}\n"
        "\\f0\\fs26 \\u8220?a \\{b\\} \\\\ \\u8220?c\\u8221?\\tab \\u233?\\par\n"
        "\\u-10179?\\u-8704?\\u8221?\\par\n\\u8212? "
        "{\\field{\\*\\fldinst{HYPERLINK \"https://ex.com/p?q=%22x%22\"}}{\\fldrslt Docs}}}";
    EXPECT_EQ(rich->rtf, expected);
    // Every byte of the RTF must be ASCII.
    for (char c : rich->rtf)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(CitationFormatterTest, RichTextHtml)
{
    const auto rich = CitationFormatter::richText(
        clip(u"<b>&'\"</b>\r\nx"_qs, u"https://ex.com/?a=1&b=%3C2%3E"_qs, u"A \"T\" <i>"_qs),
        u"Font's \"Name\""_qs);
    ASSERT_TRUE(rich);
    // HTML escapes <, >, & and both quotes in the text, title and href, and turns the \r\n into
    // <br>. The font name is wrapped in single quotes, with its own apostrophe backslash-escaped
    // before entity encoding.
    EXPECT_EQ(
        rich->html,
        u"<meta charset=\"utf-8\"><div style=\"font-family: &#39;Font\\&#39;s &quot;Name&quot;"
        "&#39;; font-size: 13pt; white-space: pre-wrap;\">“&lt;b&gt;&amp;&#39;&quot;&lt;/b&gt;"
        "<br>x”<br>— <a href=\"https://ex.com/?a=1&amp;b=%3C2%3E\">A &quot;T&quot; "
        "&lt;i&gt;</a></div>"_qs);
}

TEST(CitationFormatterTest, RichTextLinksOnlySafeSchemes)
{
    struct Case
    {
        const char *name;
        const char *url;
        bool linked;
    };
    // Only http, https and file become links in either format; javascript: and data: sources still
    // yield rich text, just without a link.
    const Case cases[] = {
        { "Https", "https://ex.com/", true },
        { "Http", "http://ex.com/", true },
        { "File", "file:///home/x/a.txt", true },
        { "Script", "javascript:alert(1)", false },
        { "Data", "data:text/html,%3Cscript%3Ealert(1)%3C/script%3E", false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const auto rich =
            CitationFormatter::richText(clip(u"q"_qs, QString::fromUtf8(row.url)), u"Sans"_qs);
        ASSERT_TRUE(rich);
        EXPECT_EQ(rich->html.contains(u"<a href"), row.linked);
        EXPECT_EQ(rich->rtf.contains("HYPERLINK"), row.linked);
    }
}

} // namespace
