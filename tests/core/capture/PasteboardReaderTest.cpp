/*
 * Tests PasteboardReader::read, which turns the types a pasteboard source offers into one
 * PasteboardSnapshot, and decodeUnicode, which decodes the reader's text bytes. Each ReadCase row
 * gives offered entries, forced per-type answers and the expected snapshot, checked field by field
 * and then whole. The rows fix which text type wins and how rtf and html yield text. They also
 * cover how links, file copies, password and transient markers and source hints are recognised,
 * and when an image is fetched. Separate tests cover stopping at file markers, carrying the
 * origin, converting TIFF or JPEG to PNG, and decoding by byte order mark.
 */
#include "core/capture/PasteboardReader.h"

#include "platform/testing/InMemoryPasteboard.h"
#include "tests/core/capture/CaptureTestSupport.h"

#include <QImageReader>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

using captureTest::png;
using Status = PasteboardData::Status;

// UTF-16LE with no byte order mark, the form the reader must recognise from its zero bytes.
QByteArray utf16le(const QString &text)
{
    return QStringEncoder(QStringEncoder::Utf16LE).encode(text);
}

PasteboardEntry entry(const char *type, QByteArray bytes)
{
    return { QString::fromLatin1(type), std::move(bytes) };
}

// Stops at the first NUL byte, so binary data and NUL-containing payloads go through the
// QByteArray overload instead.
PasteboardEntry entry(const char *type, const char *text)
{
    return { QString::fromLatin1(type), QByteArray(text) };
}

// RTF with a font table and a bold group. The expected text shows that control words and the font
// table contribute nothing.
const QByteArray simpleRtf = R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0 Hello {\b bold} world})";
// HTML with a charset meta prefix and a UTF-8 é. The HtmlKeptAsOffered row expects it stored with
// the prefix intact.
const QByteArray firefoxHtml =
    R"(<meta http-equiv="content-type" content="text/html; charset=utf-8"><b>Caf)"
    "\xC3\xA9"
    R"(</b> menu)";

struct ReadCase
{
    const char *name;
    QList<PasteboardEntry> entries;
    // Answers other than the content's own, e.g. an owner that fails for one type.
    QList<std::pair<const char *, Status>> answers;
    PasteboardSnapshot expected; // changeCount is filled in by the test
};

// Snapshot with only plain text set, for rows whose outcome is just text.
PasteboardSnapshot withText(const QString &text)
{
    PasteboardSnapshot s;
    s.plainText = text;
    return s;
}

std::vector<ReadCase> readCases()
{
    std::vector<ReadCase> cases;
    // No entries give a default snapshot apart from changeCount.
    cases.push_back({ "Empty", {}, {}, {} });
    cases.push_back({ "Utf8Text",
                      { entry("text/plain;charset=utf-8", "h\xC3\xA9llo") },
                      {},
                      withText("héllo") });
    cases.push_back(
        { "Utf8StringTarget", { entry("UTF8_STRING", "plain") }, {}, withText("plain") });
    cases.push_back(
        { "Utf16Text",
          { { QStringLiteral("text/plain;charset=utf-16"), utf16le(QStringLiteral("wide")) } },
          {},
          withText("wide") });
    // STRING is read as Latin-1, so the single byte E9 becomes é.
    cases.push_back({ "Latin1String", { entry("STRING", "caf\xE9") }, {}, withText("café") });
    // The charset-tagged type wins even though plain text/plain is offered first, so priority
    // depends on the type, not the order.
    cases.push_back({ "Utf8TypePreferredOverPlain",
                      { entry("text/plain", "second"), entry("text/plain;charset=utf-8", "first") },
                      {},
                      withText("first") });
    // A failed answer on the preferred text type makes the reader move on to the next text type
    // instead of giving up.
    cases.push_back({ "FailingTypeFallsToNextTextType",
                      { entry("text/plain;charset=utf-8", "lost"), entry("UTF8_STRING", "kept") },
                      { { "text/plain;charset=utf-8", Status::failed } },
                      withText("kept") });
    {
        // With RTF alone, the RTF is kept byte for byte and the plain text is derived from it.
        PasteboardSnapshot s;
        s.rtf = simpleRtf;
        s.plainText = QStringLiteral("Hello bold world");
        cases.push_back({ "RtfOnlyGivesItsText", { entry("text/rtf", simpleRtf) }, {}, s });
    }
    {
        // Both rtf and html stay in the snapshot, but the text comes from the HTML because the RTF
        // cannot be parsed.
        PasteboardSnapshot s;
        s.rtf = QByteArray("not rtf at all");
        s.html = QStringLiteral("<p>From HTML</p>");
        s.plainText = QStringLiteral("From HTML");
        cases.push_back(
            { "UnparsableRtfFallsToHtml",
              { entry("text/richtext", "not rtf at all"), entry("text/html", "<p>From HTML</p>") },
              {},
              s });
    }
    {
        PasteboardSnapshot s;
        s.html = QString::fromUtf8(firefoxHtml);
        s.plainText = QStringLiteral("Café menu");
        cases.push_back(
            { "HtmlKeptAsOfferedWithCharsetPrefix", { entry("text/html", firefoxHtml) }, {}, s });
    }
    {
        // HTML is decoded, so UTF-16 bytes are stored as an ordinary string.
        PasteboardSnapshot s;
        s.html = QStringLiteral("<i>wide</i>");
        s.plainText = QStringLiteral("wide");
        cases.push_back(
            { "Utf16Html",
              { { QStringLiteral("text/html"), utf16le(QStringLiteral("<i>wide</i>")) } },
              {},
              s });
    }
    {
        // When a plain text type exists its text wins, and the HTML is kept only in the html
        // field.
        PasteboardSnapshot s;
        s.plainText = QStringLiteral("Plain wins");
        s.html = QStringLiteral("<p>Other</p>");
        cases.push_back(
            { "PlainTextPreferredOverHtml",
              { entry("text/html", "<p>Other</p>"), entry("UTF8_STRING", "Plain wins") },
              {},
              s });
    }
    {
        // Only the first line of the UTF-16 moz-url entry becomes the URL; the title on the second
        // line is ignored, and no text is set.
        PasteboardSnapshot s;
        s.urls = { QUrl(QStringLiteral("https://a.example/page")) };
        cases.push_back({ "MozillaUrlFirstLine",
                          { { QStringLiteral("text/x-moz-url"),
                              utf16le(QStringLiteral("https://a.example/page\nA page")) } },
                          {},
                          s });
    }
    {
        // uri-list comment lines starting with # and CRLF endings are skipped, and a web URL lands
        // in urls.
        PasteboardSnapshot s;
        s.urls = { QUrl(QStringLiteral("https://b.example/x")) };
        cases.push_back({ "UriListWebEntry",
                          { entry("text/uri-list", "# comment\r\nhttps://b.example/x\r\n") },
                          {},
                          s });
    }
    // A URL that does not parse gives neither urls nor text.
    cases.push_back(
        { "UnparsableUrlGivesNoUrl", { entry("text/x-moz-url", "ht tp://bad url") }, {}, {} });
    {
        PasteboardSnapshot s;
        // File copies set only hasFileURLs; text, urls and image all stay empty.
        s.hasFileURLs = true;
        cases.push_back({ "UriListFileEntry",
                          { entry("text/uri-list", "file:///home/u/report.pdf\r\n") },
                          {},
                          s });
        cases.push_back({ "GnomeCopiedFiles",
                          { entry("x-special/gnome-copied-files", "copy\nfile:///tmp/a") },
                          {},
                          s });
        // The cut marker beside a file uri-list is still a file copy.
        cases.push_back({ "KdeCutSelection",
                          { entry("application/x-kde-cutselection", "1"),
                            entry("text/uri-list", "file:///tmp/a") },
                          {},
                          s });
        // Recognised by their presence: the copy is not read any further.
        const std::pair<const char *, const char *> fileTypes[] = {
            { "MateCopiedFiles", "x-special/mate-copied-files" },
            { "Kde4UriList", "application/x-kde4-urilist" },
            { "PortalFiles", "application/vnd.portal.files" },
        };
        // Each of these types marks a file copy by its presence alone, even with a plain-text path
        // beside it.
        for (const auto &[name, type] : fileTypes) {
            cases.push_back({ name,
                              { entry(type, "file:///tmp/a"), entry("text/plain", "/tmp/a") },
                              {},
                              s });
        }
        // A link list is short: one too large to transfer, or that does not answer, is taken
        // for a list of files.
        cases.push_back({ "UriListTooLargeCountsAsFiles",
                          { entry("text/uri-list", "file:///tmp/a"), entry("text/plain", "a") },
                          { { "text/uri-list", Status::tooLarge } },
                          s });
        cases.push_back({ "UriListWithoutAnswerCountsAsFiles",
                          { entry("text/uri-list", "file:///tmp/a"), entry("text/plain", "a") },
                          { { "text/uri-list", Status::failed } },
                          s });
        // The older plain-text list is kept as ordinary text but still counts as a file copy, so
        // both fields are set.
        PasteboardSnapshot legacy = s;
        legacy.plainText = QStringLiteral("x-special/nautilus-clipboard\ncopy\nfile:///tmp/a\n");
        cases.push_back(
            { "OlderFileManagerPlainTextList",
              { entry("text/plain", "x-special/nautilus-clipboard\ncopy\nfile:///tmp/a\n") },
              {},
              legacy });
    }
    {
        // A concealed copy keeps its text; only the flag marks it.
        PasteboardSnapshot s = withText("pw");
        s.isConcealed = true;
        cases.push_back(
            { "PasswordHintSecret",
              { entry("text/plain", "pw"), entry("x-kde-passwordManagerHint", "secret") },
              {},
              s });
        // The hint's value is compared ignoring case and a trailing newline.
        cases.push_back(
            { "PasswordHintSecretInAnyCase",
              { entry("text/plain", "pw"), entry("x-kde-passwordManagerHint", "SeCrEt\n") },
              {},
              s });
        // The hint fails closed: an owner that does not answer it in time hides a password.
        cases.push_back({ "PasswordHintWithoutAnswer",
                          { entry("text/plain", "pw"), entry("x-kde-passwordManagerHint", "x") },
                          { { "x-kde-passwordManagerHint", Status::failed } },
                          s });
        cases.push_back({ "PasswordHintTooLarge",
                          { entry("text/plain", "pw"), entry("x-kde-passwordManagerHint", "x") },
                          { { "x-kde-passwordManagerHint", Status::tooLarge } },
                          s });
        // The marker entry is empty: its presence alone conceals the copy.
        cases.push_back(
            { "NspasteboardConcealed",
              { entry("text/plain", "pw"), entry("org.nspasteboard.ConcealedType", "") },
              {},
              s });
        cases.push_back(
            { "NspasteboardConcealedMimeSpelling",
              { entry("text/plain", "pw"), entry("application/x-nspasteboard-concealed-type", "") },
              {},
              s });
    }
    // Any hint value other than secret leaves isConcealed false.
    cases.push_back({ "PasswordHintPublicIsNotSecret",
                      { entry("text/plain", "pw"), entry("x-kde-passwordManagerHint", "public") },
                      {},
                      withText("pw") });
    {
        PasteboardSnapshot s = withText("t");
        s.isTransient = true;
        cases.push_back({ "TransientMarker",
                          { entry("text/plain", "t"), entry("org.nspasteboard.TransientType", "") },
                          {},
                          s });
        cases.push_back(
            { "AutoGeneratedMarkerAlone",
              { entry("text/plain", "t"), entry("org.nspasteboard.AutoGeneratedType", "") },
              {},
              s });
        cases.push_back(
            { "KlipperOnlyReplaceEmpty",
              { entry("text/plain", "t"), entry("application/x-kde-onlyReplaceEmpty", "1") },
              {},
              s });
        cases.push_back(
            { "KlipperSyncSelection",
              { entry("text/plain", "t"), entry("application/x-kde-syncselection", "1") },
              {},
              s });
    }
    {
        // Any of the three hint types gives the same sourceURLHint; the moz-url-priv entry is
        // UTF-16 and is decoded first.
        PasteboardSnapshot s = withText("quote");
        s.sourceURLHint = QUrl(QStringLiteral("https://news.example/a?id=1"));
        cases.push_back({ "ChromiumSourceUrl",
                          { entry("text/plain", "quote"),
                            entry("chromium/x-source-url", "https://news.example/a?id=1") },
                          {},
                          s });
        cases.push_back({ "ChromiumSourceUrlPlatformName",
                          { entry("text/plain", "quote"),
                            entry("org.chromium.source-url", "https://news.example/a?id=1") },
                          {},
                          s });
        cases.push_back({ "FirefoxSourceUrlUtf16",
                          { entry("text/plain", "quote"),
                            { QStringLiteral("text/x-moz-url-priv"),
                              utf16le(QStringLiteral("https://news.example/a?id=1")) } },
                          {},
                          s });
    }
    // A hint that does not parse is ignored and the text is still read.
    cases.push_back(
        { "UnparsableSourceHintIgnored",
          { entry("text/plain", "quote"), entry("chromium/x-source-url", "::not a url::") },
          {},
          withText("quote") });
    {
        // A PNG is passed through as offered, with no re-encoding.
        PasteboardSnapshot s;
        s.pngData = png();
        cases.push_back({ "PngUnchanged", { entry("image/png", png()) }, {}, s });
        // The PNG is chosen even though TIFF is listed first, so no conversion happens when PNG is
        // on offer.
        cases.push_back(
            { "PngPreferredOverTiff",
              { entry("image/tiff", captureTest::encoded(captureTest::image(3, 3), "tiff")),
                entry("image/png", png()) },
              {},
              s });
        // The image is fetched when the text is a single link, surrounding white space allowed,
        // and that text is kept exactly as offered.
        PasteboardSnapshot linked = s;
        linked.plainText = QStringLiteral(" https://img.example/p.png\n");
        cases.push_back(
            { "ImageKeptBesideSingleLink",
              { entry("text/plain", " https://img.example/p.png\n"), entry("image/png", png()) },
              {},
              linked });
    }
    // Beside ordinary text the image is not fetched, so pngData stays empty.
    cases.push_back({ "ImageNotFetchedBesideOrdinaryText",
                      { entry("text/plain", "cell A1"), entry("image/png", png()) },
                      {},
                      withText("cell A1") });
    // GIF is not among the image types read, so nothing is set.
    cases.push_back({ "GifIsNotRead",
                      { entry("image/gif", captureTest::encoded(captureTest::image(2, 2), "gif")) },
                      {},
                      {} });
    // A tooLarge answer on the main text type empties the whole snapshot; the HTML and PNG are not
    // read instead.
    cases.push_back({ "HugeTextDropsTextAndImage",
                      { entry("text/plain;charset=utf-8", "x"), entry("text/html", "<p>x</p>"),
                        entry("image/png", png()) },
                      { { "text/plain;charset=utf-8", Status::tooLarge } },
                      {} });
    return cases;
}

class ReaderMapping : public testing::TestWithParam<ReadCase>
{
};

TEST_P(ReaderMapping, MapsOfferedTypesToSnapshot)
{
    const auto &row = GetParam();
    InMemoryPasteboard board;
    board.setContent(row.entries);
    // Overrides how the board answers a request for that type.
    for (const auto &[type, status] : row.answers)
        board.setAnswer(QString::fromLatin1(type), status);

    auto source = board.source();
    const PasteboardSnapshot snapshot = PasteboardReader::read(*source);

    PasteboardSnapshot expected = row.expected;
    // changeCount comes from the board, so rows need not know it.
    expected.changeCount = board.changeCount();
    EXPECT_EQ(snapshot.plainText, expected.plainText);
    EXPECT_EQ(snapshot.rtf, expected.rtf);
    EXPECT_EQ(snapshot.html, expected.html);
    // PNG bytes are compared only by presence here, keeping failure output short.
    EXPECT_EQ(snapshot.pngData.has_value(), expected.pngData.has_value());
    EXPECT_EQ(snapshot.urls, expected.urls);
    EXPECT_EQ(snapshot.sourceURLHint, expected.sourceURLHint);
    EXPECT_EQ(snapshot.hasFileURLs, expected.hasFileURLs);
    EXPECT_EQ(snapshot.isConcealed, expected.isConcealed);
    EXPECT_EQ(snapshot.isTransient, expected.isTransient);
    EXPECT_EQ(snapshot, expected);
}

TEST(PasteboardReaderMarkers, FileCopyIsNotReadBeyondItsMarkers)
{
    // Reading the text of this copy would throw: a file copy must stop at its file list.
    InMemoryPasteboard board;
    // A file copy whose text and PNG both throw when read.
    board.setContent({ entry("text/uri-list", "file:///home/u/a.iso"),
                       entry("text/plain;charset=utf-8", "/home/u/a.iso"),
                       entry("image/png", png()) });
    board.setThrowing(QStringLiteral("text/plain;charset=utf-8"));
    board.setThrowing(QStringLiteral("image/png"));
    auto source = board.source();
    PasteboardSnapshot snapshot;
    // Passing without a throw shows that neither throwing type was requested.
    ASSERT_NO_THROW(snapshot = PasteboardReader::read(*source));
    EXPECT_TRUE(snapshot.hasFileURLs);
    EXPECT_FALSE(snapshot.plainText);
}

TEST(PasteboardReaderMarkers, OriginOfTheChangeIsCarried)
{
    InMemoryPasteboard board;
    PasteboardOrigin origin;
    // Arbitrary field values. Equality shows that read copies the origin unchanged.
    origin.ownerProcess = 4242;
    origin.ownerWindow = 0x600001;
    origin.ownerClient = 0x600000;
    origin.frontWindow = 0x400007;
    board.setContent({ entry("text/plain", "t") }, origin);
    auto source = board.source();
    EXPECT_EQ(PasteboardReader::read(*source).origin, origin);
}

// The name lambda turns each row's name into the test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Types, ReaderMapping, testing::ValuesIn(readCases()),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

// Decodes the bytes strictly as PNG and returns the image size. A failed decode gives a null image
// with an invalid size, so the comparison fails.
QSize decodedSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read().size();
}

TEST(PasteboardReaderImages, ConvertsTiffOrJpegToPng)
{
    struct Row
    {
        const char *name;
        QList<PasteboardEntry> entries;
        QSize expected;
    };
    // The rows cover TIFF and JPEG alone, an undecodable TIFF followed by a usable JPEG, and an
    // empty PNG entry skipped in favour of a TIFF.
    const Row rows[] = {
        { "tiff",
          { entry("image/tiff", captureTest::encoded(captureTest::image(7, 5), "tiff")) },
          { 7, 5 } },
        { "jpeg",
          { entry("image/jpeg", captureTest::encoded(captureTest::image(9, 4), "jpeg")) },
          { 9, 4 } },
        { "undecodable tiff then jpeg",
          { entry("image/tiff", "not a tiff"),
            entry("image/jpeg", captureTest::encoded(captureTest::image(6, 6), "jpeg")) },
          { 6, 6 } },
        { "empty png beside a tiff",
          { entry("image/png", QByteArray()),
            entry("image/tiff", captureTest::encoded(captureTest::image(5, 3), "tiff")) },
          { 5, 3 } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        InMemoryPasteboard board;
        board.setContent(row.entries);
        const auto snapshot = PasteboardReader::read(*board.source());
        // A fatal assertion here ends the whole test, not only this row, because the loop sits in
        // the test body.
        ASSERT_TRUE(snapshot.pngData.has_value());
        // Checks the PNG signature before the size, so a wrong format fails clearly.
        EXPECT_TRUE(snapshot.pngData->startsWith("\x89PNG"));
        EXPECT_EQ(decodedSize(*snapshot.pngData), row.expected);
    }
}

TEST(PasteboardReaderImages, UndecodableImagesGiveNothing)
{
    InMemoryPasteboard board;
    // When no offered image decodes, pngData stays empty rather than raising an error.
    board.setContent({ entry("image/tiff", "garbage"), entry("image/jpeg", "garbage") });
    EXPECT_FALSE(PasteboardReader::read(*board.source()).pngData.has_value());
}

TEST(PasteboardReaderText, DecodesUnicodeByByteOrderMarkOrZeroBytes)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString expected;
    };
    // The big-endian row is FE FF then 00 61, which decodes to a; the little-endian row with no
    // mark is found from its zero bytes, and a trailing NUL is dropped.
    const Row rows[] = {
        { "utf8", QByteArray("caf\xC3\xA9"), QStringLiteral("café") },
        { "utf16le without mark", utf16le(QStringLiteral("ab")), QStringLiteral("ab") },
        { "utf16le with mark", QByteArray("\xFF\xFE", 2) + utf16le(QStringLiteral("ab")),
          QStringLiteral("ab") },
        { "utf16be with mark", QByteArray("\xFE\xFF\x00\x61", 4), QStringLiteral("a") },
        { "trailing nul dropped", QByteArray("url\0", 4), QStringLiteral("url") },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PasteboardReader::decodeUnicode(row.bytes), row.expected);
    }
}

} // namespace
