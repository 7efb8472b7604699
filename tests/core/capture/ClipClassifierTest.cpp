/*
 * Checks how ClipClassifier turns a pasteboard snapshot into recorded content, or into nothing. A
 * parameterised table feeds snapshots with optional text and PNG bytes (plus fixed RTF and HTML)
 * to classify, then checks the kind, the stored text and which formats each kind keeps. Separate
 * tests probe the byte limits for text and images, what singleURL accepts as one web address, and
 * whether utf8Size agrees with QString::toUtf8. A last test runs every stored link through
 * LinkCleaner.
 */
#include "core/capture/ClipClassifier.h"
#include "core/paste/LinkCleaner.h"
#include "tests/core/capture/CaptureTestSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// Builds a snapshot that carries only plain text, with every other format left at its default.
PasteboardSnapshot textSnapshot(const QString &text)
{
    PasteboardSnapshot snapshot;
    snapshot.plainText = text;
    return snapshot;
}

// One table row. `name` becomes the suffix of the generated test name, so it may hold only
// letters, digits and underscores. `storedText` is the expected `text` of the result; it stays
// nullopt for image rows.
struct ClassifyCase
{
    const char *name;
    std::optional<QString> text;
    std::optional<QByteArray> png;
    std::optional<ClipKind> kind; // nullopt: nothing recorded
    std::optional<QString> storedText;
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase>
{
};

TEST_P(ClassifyTest, Classifies)
{
    const ClassifyCase &row = GetParam();
    // RTF and HTML are set on every row so the switch below can check which kinds keep them: text
    // keeps both, while link and image drop them.
    PasteboardSnapshot snapshot;
    snapshot.plainText = row.text;
    snapshot.pngData = row.png;
    snapshot.rtf = QByteArray("{\\rtf1 x}");
    snapshot.html = QStringLiteral("<b>x</b>");

    const std::optional<ClassifiedContent> content = ClipClassifier::classify(snapshot);
    if (!row.kind) {
        // gtest evaluates the streamed message only when the expectation fails, which is exactly
        // when `content` holds a value, so `content->kind` is never read from an empty optional.
        EXPECT_FALSE(content) << "kind " << qPrintable(toString(content->kind));
        return;
    }
    // ASSERT ends the test on failure, so the dereferences below only ever reach an engaged
    // optional.
    ASSERT_TRUE(content);
    EXPECT_EQ(content->kind, *row.kind);
    EXPECT_EQ(content->text, row.storedText);
    switch (*row.kind) {
    case ClipKind::text:
        EXPECT_EQ(content->rtf, snapshot.rtf);
        EXPECT_EQ(content->html, snapshot.html);
        EXPECT_FALSE(content->pngData);
        break;
    case ClipKind::link:
        EXPECT_FALSE(content->rtf);
        EXPECT_FALSE(content->html);
        EXPECT_FALSE(content->pngData);
        break;
    case ClipKind::image:
        EXPECT_EQ(content->pngData, row.png);
        EXPECT_FALSE(content->rtf);
        EXPECT_FALSE(content->html);
        break;
    // Listing screenshot keeps the switch covering every ClipKind value. Reaching it fails the
    // row.
    case ClipKind::screenshot:
        ADD_FAILURE() << "the classifier never makes screenshots";
        break;
    }
}

// Only the PNG signature followed by filler bytes, not a decodable picture. The image rows expect
// these bytes to come back unchanged as pngData, so the classifier is not expected to decode them.
const QByteArray png("\x89PNG\r\n\x1a\npixels", 15);

// The rows pin down several rules. A link is stored trimmed, but text is stored untrimmed.
// No-break space, line separator and ideographic space count as blank, while NUL does not. A
// picture wins over blank text and over an address, but not over an ordinary word.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyTest,
    ::testing::Values(
        ClassifyCase { "LinkWithWhiteSpaceAround", u"  https://example.com/a?b=1 \n"_qs,
                       std::nullopt, ClipKind::link, u"https://example.com/a?b=1"_qs },
        ClassifyCase { "CapitalSchemeIsLink", u"HTTPS://Example.com/Path"_qs, std::nullopt,
                       ClipKind::link, u"HTTPS://Example.com/Path"_qs },
        ClassifyCase { "HttpLink", u"http://intranet.local:8080/"_qs, std::nullopt, ClipKind::link,
                       u"http://intranet.local:8080/"_qs },
        ClassifyCase { "UnicodePathIsLinkAsCopied", u"https://de.wikipedia.org/wiki/Müller"_qs,
                       std::nullopt, ClipKind::link, u"https://de.wikipedia.org/wiki/Müller"_qs },
        ClassifyCase { "SpaceInsideAddressIsText", u"https://example.com/a b"_qs, std::nullopt,
                       ClipKind::text, u"https://example.com/a b"_qs },
        ClassifyCase { "TwoAddressesOnTwoLinesAreText", u"https://a.example\nhttps://b.example"_qs,
                       std::nullopt, ClipKind::text, u"https://a.example\nhttps://b.example"_qs },
        ClassifyCase { "MailtoIsText", u"mailto:someone@example.com"_qs, std::nullopt,
                       ClipKind::text, u"mailto:someone@example.com"_qs },
        ClassifyCase { "FileUrlIsText", u"file:///etc/hosts"_qs, std::nullopt, ClipKind::text,
                       u"file:///etc/hosts"_qs },
        ClassifyCase { "BareDomainIsText", u"example.com"_qs, std::nullopt, ClipKind::text,
                       u"example.com"_qs },
        ClassifyCase { "SchemeWithoutHostIsText", u"http://"_qs, std::nullopt, ClipKind::text,
                       u"http://"_qs },
        ClassifyCase { "InvalidHostIsText", u"https://exa<mple.com"_qs, std::nullopt,
                       ClipKind::text, u"https://exa<mple.com"_qs },
        ClassifyCase { "TextKeptUntrimmed", u"  hello\n"_qs, std::nullopt, ClipKind::text,
                       u"  hello\n"_qs },
        ClassifyCase { "CrLfAndRtlTextKept", u"\u05E9\u05DC\u05D5\u05DD\r\nworld"_qs, std::nullopt,
                       ClipKind::text, u"\u05E9\u05DC\u05D5\u05DD\r\nworld"_qs },
        ClassifyCase { "NulIsNotWhiteSpace", QString(QChar(0)), std::nullopt, ClipKind::text,
                       QString(QChar(0)) },
        ClassifyCase { "OnlyWhiteSpaceIsNothing", u" \t\n\u00A0\u2028\u3000"_qs, std::nullopt,
                       std::nullopt, std::nullopt },
        ClassifyCase { "NoTextNoImageIsNothing", std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt },
        ClassifyCase { "ImageWithoutText", std::nullopt, png, ClipKind::image, std::nullopt },
        ClassifyCase { "ImageWithBlankText", u"\n  "_qs, png, ClipKind::image, std::nullopt },
        ClassifyCase { "ImageWithItsAddressIsImage", u"https://example.com/cat.png"_qs, png,
                       ClipKind::image, std::nullopt },
        ClassifyCase { "ImageWithWordIsText", u"cat"_qs, png, ClipKind::text, u"cat"_qs }),
    [](const ::testing::TestParamInfo<ClassifyCase> &row) { return row.param.name; });

// The limit is counted in UTF-8 bytes. Worked example: 1,000,000 é characters are 2,000,000 bytes,
// so two of them plus 1,000,000 'a' give 5,000,000 bytes from only 3,000,000 characters. The
// ASSERT ties that total to maxTextBytes.
TEST(ClassifySizeLimits, TextAtLimitKeptAndOneByteMoreDropped)
{
    // Multi-byte characters so that the limit is counted in UTF-8 bytes, not characters.
    const QString twoByte(1'000'000, QChar(0x00E9)); // 2,000,000 bytes
    const QString atLimit = twoByte + twoByte + QString(1'000'000, u'a');
    ASSERT_EQ(atLimit.toUtf8().size(), ClipClassifier::maxTextBytes);

    const auto kept = ClipClassifier::classify(textSnapshot(atLimit));
    ASSERT_TRUE(kept);
    // Text at the limit is kept whole, not shortened.
    EXPECT_EQ(kept->text->size(), atLimit.size());
    // A single extra ASCII byte pushes the text past the limit, so nothing is recorded.
    EXPECT_FALSE(ClipClassifier::classify(textSnapshot(atLimit + u'a')));
    // 4,999,999 bytes plus one two-byte character: fewer characters than bytes over the limit.
    EXPECT_FALSE(ClipClassifier::classify(textSnapshot(atLimit.chopped(1) + QChar(0x00E9))));
}

// At exactly maxImageBytes the picture is recorded. One byte more makes classify return nothing at
// all.
TEST(ClassifySizeLimits, ImageAtLimitKeptAndOneByteMoreDropsEverything)
{
    PasteboardSnapshot snapshot;
    snapshot.pngData = QByteArray(ClipClassifier::maxImageBytes, 'x');
    const auto kept = ClipClassifier::classify(snapshot);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind, ClipKind::image);

    // Appends through the optional in place, so pngData becomes maxImageBytes + 1 bytes long.
    snapshot.pngData->append('x');
    EXPECT_FALSE(ClipClassifier::classify(snapshot));
    // The address that came with the over-size picture is not recorded instead.
    snapshot.plainText = u"https://example.com/big.png"_qs;
    EXPECT_FALSE(ClipClassifier::classify(snapshot));
}

TEST(ClassifySizeLimits, OverSizeTextWithImageDropsBoth)
{
    // ASCII 'w' takes one byte per character, so this text is exactly one byte over maxTextBytes.
    PasteboardSnapshot snapshot = textSnapshot(QString(ClipClassifier::maxTextBytes + 1, u'w'));
    snapshot.pngData = png;
    // Non-blank text that is not an address wins over the picture, and is too long.
    EXPECT_FALSE(ClipClassifier::classify(snapshot));
}

TEST(SingleURL, ReturnsParsedAddress)
{
    // User info, a non-default port, a query and a fragment are all accepted. The result exposes
    // the parsed host and port.
    const auto url = ClipClassifier::singleURL(u"https://user@example.com:8443/p?q#f");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), u"example.com"_qs);
    EXPECT_EQ(url->port(), 8443);
}

// Each row must be refused: whitespace of any kind inside the address, schemes other than http and
// https, a missing scheme or host, a port above 65535 and an empty host label.
TEST(SingleURL, RejectsWhatIsNotOneWebAddress)
{
    const struct
    {
        const char *name;
        QString text;
    } rows[] = {
        { "empty", u""_qs },
        { "tab inside", u"https://a.example/\tb"_qs },
        { "no-break space inside", u"https://a.example/\u00A0b"_qs },
        { "line separator inside", u"https://a.example/\u2028"_qs },
        { "ftp", u"ftp://files.example.com/"_qs },
        { "custom scheme", u"slack://open"_qs },
        { "no scheme", u"//example.com/path"_qs },
        { "single slash", u"http:/example.com"_qs },
        { "user but no host", u"https://user@"_qs },
        { "bad port", u"https://example.com:99999/"_qs },
        { "empty label", u"https://a..b/"_qs },
        { "plain word", u"hello"_qs },
    };
    // SCOPED_TRACE adds the row name to any failure message, so a failing row can be told apart
    // inside the loop.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ClipClassifier::singleURL(row.text));
    }
}

// utf8Size must give the same byte count as toUtf8, including for unpaired and reversed
// surrogates. Its counting therefore has to follow the encoder's treatment of invalid UTF-16, not
// a simple count per code unit.
TEST(Utf8Size, MatchesTheEncoder)
{
    const struct
    {
        const char *name;
        QString text;
    } rows[] = {
        { "ascii", u"hello"_qs },
        { "combining mark", u"e\u0301"_qs },
        { "emoji with modifier", u"\U0001F44D\U0001F3FD"_qs },
        { "family emoji", u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs },
        { "arabic", u"\u0645\u0631\u062D\u0628\u0627"_qs },
        { "cjk", u"\u6F22\u5B57"_qs },
        { "nul", QString(3, QChar(0)) },
        { "lone high surrogate", QString(QChar(0xD83D)) + u"x"_qs },
        { "lone low surrogate at end", u"x"_qs + QChar(0xDC4D) },
        { "reversed pair", QString(QChar(0xDC4D)) + QChar(0xD83D) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClipClassifier::utf8Size(row.text), row.text.toUtf8().size());
    }
}

// Whatever is stored as a link can be cleaned when it is pasted: the cleaner accepts every
// address the classifier takes for a link, including those a strict parser refuses.
TEST(ClassifiedLinks, EveryStoredLinkCanBeCleaned)
{
    // Pairs of an address as copied and the address expected after cleaning. Tracking parameters
    // are removed, while other query items and the fragment stay. The paths hold characters such
    // as `|`, `{}`, `^`, a bad percent escape and non-ASCII letters.
    const std::pair<const char *, const char *> table[] = {
        { "https://example.com/a?utm_source=x", "https://example.com/a" },
        { "https://example.com/a|b?utm_source=x", "https://example.com/a|b" },
        { "https://example.com/{id}?fbclid=1&q=2", "https://example.com/{id}?q=2" },
        { "https://example.com/caf\xC3\xA9?gclid=1", "https://example.com/caf\xC3\xA9" },
        { "https://example.com/x%zz?utm_medium=y", "https://example.com/x%zz" },
        { "https://example.com/a^b?si=1#frag", "https://example.com/a^b#frag" },
    };
    for (const auto &[copied, cleaned] : table) {
        SCOPED_TRACE(copied);
        // The table holds UTF-8 byte strings (é is written as C3 A9), so the text is decoded with
        // fromUtf8 before classification.
        const auto content = ClipClassifier::classify(textSnapshot(QString::fromUtf8(copied)));
        ASSERT_TRUE(content);
        ASSERT_EQ(content->kind, ClipKind::link);
        EXPECT_EQ(LinkCleaner::cleanedString(*content->text), QString::fromUtf8(cleaned));
    }
}

} // namespace
