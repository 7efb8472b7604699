/*
 * Checks the values a ClipItem derives from its stored fields, and the StoredInstant text form of
 * its timestamps. The parameterised tables fill only the raw fields of a default item and compare
 * one derived result, so each row isolates one rule: one-line previews, source kinds and hosts,
 * and the display title. Further tests cover how make() turns classified content, app and source
 * into a fresh unsaved record, and that equality and hashing see every field. They also check that
 * kinds survive their stored strings, and that stored instants sort like time and parse back.
 */
#include "core/store/ClipItem.h"

#include "core/store/StoredInstant.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using storetest::baseTime;

// One preview row. Optionals left empty keep the matching item field empty. Expected is the whole
// previewText() result, and an empty QString means no preview at all.
struct PreviewCase
{
    // Becomes the generated test name through the lambda at the end of the suite, so it may hold
    // only letters, digits and underscores, as gtest requires.
    const char *name;
    ClipKind kind;
    std::optional<QString> text;
    std::optional<QString> ocrText;
    std::optional<int> width;
    std::optional<int> height;
    QString expected;
};

class PreviewTextTest : public ::testing::TestWithParam<PreviewCase>
{
};

// Only kind, text, OCR text and image size are set, so the preview can depend on nothing else;
// every other field keeps its default.
TEST_P(PreviewTextTest, summarisesOnOneLine)
{
    const PreviewCase &c = GetParam();
    ClipItem item;
    item.kind = c.kind;
    item.text = c.text;
    item.ocrText = c.ocrText;
    item.imageWidth = c.width;
    item.imageHeight = c.height;
    EXPECT_EQ(item.previewText(), c.expected);
}

// A letter followed by a combining acute accent: two UTF-16 units that the preview must count as
// one user-perceived character.
const QString e_acute_combining = QString::fromUtf8("e\u0301");
// Three people joined by zero-width joiners: three surrogate pairs plus two joiners, 8 UTF-16
// units that form one character for the 200-character cut.
const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");

// Concatenates count copies of unit; a count of zero or less yields an empty string.
QString repeated(const QString &unit, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += unit;
    return out;
}

// Truncation counts characters, not units, and adds no ellipsis: 250 accented e's (500 units) keep
// 200 (400 units), and 201 families keep 200 (1600 units). For image-like kinds a short first OCR
// line such as 'OK' is passed over for a longer one. Failing that, the three-character 'x1y' is
// taken while the two-character 'ab' is not. Lines split at CR LF and at the Unicode line and
// paragraph separators and are trimmed. With no usable line, width and height give a size label,
// and a missing height gives the plain kind name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewTextTest,
    ::testing::Values(
        PreviewCase { "collapsesWhiteSpace",
                      ClipKind::text,
                      u"  hello\n\n  world\t "_qs,
                      {},
                      {},
                      {},
                      u"hello world"_qs },
        PreviewCase { "crlfBecomesOneSpace",
                      ClipKind::text,
                      u"one\r\ntwo\r\n"_qs,
                      {},
                      {},
                      {},
                      u"one two"_qs },
        PreviewCase { "unicodeSpacesCollapse",
                      ClipKind::text,
                      QString::fromUtf8("a\u00A0\u2003b\u2028c\u3000"),
                      {},
                      {},
                      {},
                      u"a b c"_qs },
        PreviewCase {
            "onlyWhiteSpaceIsEmpty", ClipKind::text, u" \t\n "_qs, {}, {}, {}, QString() },
        PreviewCase { "absentTextIsEmpty", ClipKind::link, {}, {}, {}, {}, QString() },
        PreviewCase { "longWordCutAt200",
                      ClipKind::text,
                      QString(500, u'x'),
                      {},
                      {},
                      {},
                      QString(200, u'x') },
        PreviewCase { "combiningMarksCountAsOne",
                      ClipKind::text,
                      repeated(e_acute_combining, 250),
                      {},
                      {},
                      {},
                      repeated(e_acute_combining, 200) },
        PreviewCase { "emojiSequencesCountAsOne",
                      ClipKind::text,
                      repeated(family, 201),
                      {},
                      {},
                      {},
                      repeated(family, 200) },
        PreviewCase { "rightToLeftKeptInOrder",
                      ClipKind::text,
                      QString::fromUtf8("  \u05E9\u05DC\u05D5\u05DD\n\u05E2\u05D5\u05DC\u05DD "),
                      {},
                      {},
                      {},
                      QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD") },
        PreviewCase { "ocrFirstLineAboveSeven",
                      ClipKind::screenshot,
                      {},
                      u"OK\nInvoice 2024-117\nTotal"_qs,
                      {},
                      {},
                      u"Invoice 2024-117"_qs },
        PreviewCase {
            "ocrFallsBackToAboveTwo", ClipKind::screenshot, {}, u"ab\nx1y"_qs, {}, {}, u"x1y"_qs },
        PreviewCase { "ocrLinesTrimmedAndSplitAtAllBreaks",
                      ClipKind::image,
                      {},
                      QString::fromUtf8("\t  ab \r\n\u2029\u00A0 Quarterly numbers \u2028x"),
                      {},
                      {},
                      u"Quarterly numbers"_qs },
        PreviewCase { "screenshotWithSize",
                      ClipKind::screenshot,
                      {},
                      {},
                      1440,
                      900,
                      QString::fromUtf8("Screenshot 1440 \u00D7 900") },
        PreviewCase { "imageWithoutSize", ClipKind::image, {}, u"a\n1"_qs, 640, {}, u"Image"_qs }),
    [](const auto &row) { return std::string(row.param.name); });

// An empty but present name does not count as a title: the item falls back to its text with the
// outer spaces trimmed, and only a non-empty name takes over.
TEST(ClipItemTest, displayTitlePrefersNonEmptyName)
{
    ClipItem item = storetest::textClip(u"  body text "_qs);
    // Set to an empty string rather than reset, so the test covers a present-but-empty name, not a
    // missing one.
    item.name = QString(u""_qs);
    EXPECT_EQ(item.displayTitle(), u"body text"_qs);
    item.name = u"Mine"_qs;
    EXPECT_EQ(item.displayTitle(), u"Mine"_qs);
}

// Expected results of the four source accessors for one combination of kind, text and stored
// source address.
struct SourceCase
{
    const char *name;
    ClipKind kind;
    std::optional<QString> text;
    std::optional<QString> sourceURL;
    ClipItem::SourceKind sourceKind;
    std::optional<QString> sourceHost;
    std::optional<QString> linkHost;
    std::optional<QString> displayName;
};

class SourcePropertiesTest : public ::testing::TestWithParam<SourceCase>
{
};

// sourceKind, sourceHost and sourceDisplayName come from sourceURL alone, while linkHost comes
// from the text of a link clip, as the last two rows contrast.
TEST_P(SourcePropertiesTest, derivesFromStoredAddresses)
{
    const SourceCase &c = GetParam();
    ClipItem item;
    item.kind = c.kind;
    item.text = c.text;
    item.sourceURL = c.sourceURL;
    EXPECT_EQ(item.sourceKind(), c.sourceKind);
    EXPECT_EQ(item.sourceHost(), c.sourceHost);
    EXPECT_EQ(item.linkHost(), c.linkHost);
    EXPECT_EQ(item.sourceDisplayName(), c.displayName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourcePropertiesTest,
    ::testing::Values(
        SourceCase { "fileSource",
                     ClipKind::text,
                     u"x"_qs,
                     u"file:///home/me/Notes%20A.txt"_qs,
                     ClipItem::SourceKind::file,
                     {},
                     {},
                     u"Notes A.txt"_qs },
        SourceCase { "folderSource",
                     ClipKind::text,
                     u"x"_qs,
                     u"file:///home/me/Projects/"_qs,
                     ClipItem::SourceKind::file,
                     {},
                     {},
                     u"Projects"_qs },
        SourceCase { "rootFolderHasNoName",
                     ClipKind::text,
                     u"x"_qs,
                     u"file:///"_qs,
                     ClipItem::SourceKind::file,
                     {},
                     {},
                     {} },
        SourceCase { "pageWithWww",
                     ClipKind::text,
                     {},
                     u"https://www.example.com/a?b=1"_qs,
                     ClipItem::SourceKind::page,
                     u"example.com"_qs,
                     {},
                     u"example.com"_qs },
        SourceCase { "wwwOnlyAsPrefix",
                     ClipKind::text,
                     {},
                     u"https://docs.www.io/"_qs,
                     ClipItem::SourceKind::page,
                     u"docs.www.io"_qs,
                     {},
                     u"docs.www.io"_qs },
        SourceCase { "noSource", ClipKind::text, {}, {}, ClipItem::SourceKind::none, {}, {}, {} },
        SourceCase { "unparsableSource",
                     ClipKind::text,
                     {},
                     u"http://exa mple.com"_qs,
                     ClipItem::SourceKind::none,
                     {},
                     {},
                     {} },
        SourceCase { "pageWithoutHost",
                     ClipKind::text,
                     {},
                     u"about:blank"_qs,
                     ClipItem::SourceKind::page,
                     {},
                     {},
                     {} },
        SourceCase { "linkClipHasLinkHost",
                     ClipKind::link,
                     u"https://www.kde.org/x"_qs,
                     {},
                     ClipItem::SourceKind::none,
                     {},
                     u"kde.org"_qs,
                     {} },
        SourceCase { "textClipHasNoLinkHost",
                     ClipKind::text,
                     u"https://www.kde.org/x"_qs,
                     {},
                     ClipItem::SourceKind::none,
                     {},
                     {},
                     {} }),
    [](const auto &row) { return std::string(row.param.name); });

// make() must build an unsaved record: no id, copy count 1, unpinned, and first and last use both
// set to the given moment in UTC.
TEST(ClipItemTest, makeBuildsANewRecord)
{
    ClassifiedContent content;
    content.kind = ClipKind::text;
    content.text = QString::fromUtf8("ab\u00E9"); // 3 characters, 4 UTF-8 bytes
    content.html = u"<b>ab</b>"_qs;
    // The app has a bundle ID but no name; the name must stay absent rather than be filled from
    // the bundle ID.
    const SourceApp app { u"org.gnome.TextEditor"_qs, std::nullopt, 42 };
    // The space in the address comes back percent-encoded in the stored string form.
    const SourceInfo source { QUrl(u"https://example.com/a b"_qs), u"Title"_qs };
    // The same instant as baseTime, expressed in another zone. make() must store it converted to
    // UTC, which both the equality and the timeSpec checks require.
    const QDateTime now = baseTime.toTimeZone(QTimeZone("Europe/Berlin"));

    const ClipItem item = ClipItem::make(content, u"h"_qs, app, source, now);

    EXPECT_FALSE(item.id.has_value());
    EXPECT_EQ(item.byteSize, 4);
    EXPECT_EQ(item.html, content.html);
    EXPECT_EQ(item.sourceAppBundleID, u"org.gnome.TextEditor"_qs);
    EXPECT_FALSE(item.sourceAppName.has_value());
    EXPECT_EQ(item.sourceURL, u"https://example.com/a%20b"_qs);
    EXPECT_EQ(item.sourceTitle, u"Title"_qs);
    EXPECT_EQ(item.createdAt, baseTime);
    EXPECT_EQ(item.lastUsedAt, baseTime);
    EXPECT_EQ(item.createdAt.timeSpec(), Qt::UTC);
    EXPECT_EQ(item.copyCount, 1);
    EXPECT_FALSE(item.isPinned);

    // For content without text the size comes from the PNG data, 1234 bytes here.
    ClassifiedContent picture;
    picture.kind = ClipKind::image;
    picture.pngData = QByteArray(1234, 'p');
    // No app, and a source with a title but no address: the URL stays absent while the title is
    // kept.
    const ClipItem image = ClipItem::make(picture, u"p"_qs, std::nullopt,
                                          SourceInfo { std::nullopt, u"Only title"_qs }, now);
    EXPECT_EQ(image.byteSize, 1234);
    EXPECT_FALSE(image.sourceURL.has_value());
    EXPECT_EQ(image.sourceTitle, u"Only title"_qs);
    EXPECT_TRUE(image.isImageLike());
}

// A copy compares and hashes equal; changing a single field, here the copy count or the size, must
// break equality.
TEST(ClipItemTest, equalityAndHashCoverEveryField)
{
    const ClipItem a = storetest::textClip(u"same"_qs);
    ClipItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.copyCount = 2;
    EXPECT_NE(a, b);
    b = a;
    b.byteSize += 1;
    EXPECT_NE(a, b);
}

// Every kind must survive toString() and back. Parsing is case-sensitive, so 'Text' fails, and an
// unknown name such as 'file' gives no kind.
TEST(ClipItemTest, kindsRoundTripThroughTheirStoredForm)
{
    for (ClipKind kind : allClipKinds)
        EXPECT_EQ(clipKindFromString(toString(kind)), kind);
    EXPECT_EQ(toString(ClipKind::screenshot), u"screenshot"_qs);
    EXPECT_FALSE(clipKindFromString(u"Text"_qs).has_value());
    EXPECT_FALSE(clipKindFromString(u"file"_qs).has_value());
}

// The stored form is a UTC timestamp with milliseconds in fixed-width fields, so comparing the
// strings orders the instants. parse() also takes the form without milliseconds and the ISO form
// with T and Z, and it rejects words and an out-of-range month.
TEST(StoredInstantTest, formatSortsLikeTimeAndParsesBack)
{
    // A local time with 7 ms in a non-UTC zone: format() must convert it to UTC and keep the
    // milliseconds, or parse() would not give back an equal instant.
    const QDateTime berlin(QDate(2024, 3, 31), QTime(3, 30, 0, 7), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(StoredInstant::format(baseTime), u"2024-03-05 14:07:09.250"_qs);
    const QString stored = StoredInstant::format(berlin);
    EXPECT_EQ(StoredInstant::parse(stored), berlin);
    EXPECT_EQ(StoredInstant::parse(u"2024-03-05 14:07:09"_qs),
              QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
    EXPECT_EQ(StoredInstant::parse(u"2024-03-05T14:07:09.250Z"_qs), baseTime);
    EXPECT_FALSE(StoredInstant::parse(u"yesterday"_qs).has_value());
    EXPECT_FALSE(StoredInstant::parse(u"2024-13-05 14:07:09"_qs).has_value());
}

} // namespace
