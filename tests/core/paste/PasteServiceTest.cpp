/*
 * Drives the paste service against an in-memory pasteboard and checks exactly which typed entries
 * each write puts there. Text goes out with optional RTF and HTML, and links with uri-list and
 * Mozilla URL forms and optional cleaning. Stored pictures go out as PNG plus a TIFF made on
 * request, pictures pasted plain as their recognised text, and quotes as citations. The fixture's
 * service gets a capture callback that records the pasteboard's change count at each call, so
 * tests can tell that a write was reported after it raised that count. A refused write must leave
 * another application's content and the report list untouched.
 */
#include "core/paste/PasteService.h"

#include "core/paste/CitationFormatter.h"
#include "core/store/ImageStore.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "tests/core/paste/QtPrinters.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every plain-text entry is written under this exact type, charset included, and the tests compare
// types by string.
const QString plainType = u"text/plain;charset=utf-8"_qs;
// Sixty-four 'a' characters form the stored file's base name, so every picture clip in these tests
// names the same file in the images directory.
const QString hash = QString(64, u'a');
// The tracked link and the form expected once utm_source is removed; the id parameter survives in
// place.
const QString trackedLink = u"https://shop.example.com/item?id=7&utm_source=news"_qs;
const QString cleanedLink = u"https://shop.example.com/item?id=7"_qs;

// Types are kept in write order, so a comparison checks both which flavours were written and their
// order.
QList<QString> typesOf(const QList<PasteboardEntry> &entries)
{
    QList<QString> types;
    for (const auto &entry : entries)
        types.append(entry.type);
    return types;
}

// Returns the first entry of that type. An entry with a producer is asked for its data instead of
// its stored bytes, which is how a flavour made on request, such as the TIFF, is read. A missing
// type gives empty bytes.
QByteArray bytesOf(const QList<PasteboardEntry> &entries, const QString &type)
{
    for (const auto &entry : entries) {
        if (entry.type == type)
            return entry.produce ? entry.produce() : entry.bytes;
    }
    return {};
}

// Only kind and the optional text are set; every other field keeps ClipItem's default.
ClipItem clip(ClipKind kind, const std::optional<QString> &text = std::nullopt)
{
    ClipItem item;
    item.kind = kind;
    item.text = text;
    return item;
}

class PasteServiceTest : public ::testing::Test
{
protected:
    // The callback notes the change count at the moment of each report. The font name is the one
    // the citation test passes to the formatter.
    PasteServiceTest()
        : m_images(m_root.path())
        , m_service(
              &m_pasteboard, m_images,
              [this] { m_reportedCounts.append(m_pasteboard.changeCount()); }, u"DejaVu Sans"_qs)
    { }

    // A picture clip whose stored file holds `bytes` (no file when `bytes` is absent).
    ClipItem picture(ClipKind kind, const std::optional<QByteArray> &bytes)
    {
        ClipItem item = clip(kind);
        // The name is relative to the images directory. The file is written only when bytes are
        // given, so a clip can point at a file that does not exist.
        item.imagePath = hash + u".png"_qs;
        if (bytes) {
            QFile file(m_images.imagesDirectory() + u'/' + *item.imagePath);
            // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns
            // a value; a failed open is still reported.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*bytes);
        }
        return item;
    }

    // The clipboard holds what someone else copied before each paste.
    void copiedElsewhere() { m_pasteboard.setContent({ { plainType, "theirs" } }); }

    // Every write reached the clipboard, and was reported as our own after the clipboard's
    // count had been raised by it (earlier would leave the write itself to be recorded).
    void expectWrittenAndReported()
    {
        EXPECT_EQ(m_pasteboard.writeCount(), 1);
        EXPECT_EQ(m_reportedCounts, QList<qint64> { m_pasteboard.changeCount() });
    }

    // A refused write must make no write, leave 'theirs' as the plain content and send no report.
    void expectUntouched()
    {
        EXPECT_EQ(m_pasteboard.writeCount(), 0);
        EXPECT_EQ(bytesOf(m_pasteboard.content(), plainType), "theirs");
        EXPECT_TRUE(m_reportedCounts.isEmpty());
    }

    QTemporaryDir m_root;
    ImageStore m_images;
    InMemoryPasteboard m_pasteboard;
    QList<qint64> m_reportedCounts;
    PasteService m_service;
};

TEST_F(PasteServiceTest, TextOffersItsRichFlavoursUnlessPastedPlain)
{
    // The umlaut and sharp s check that the plain entry is UTF-8 encoded; the RTF bytes are
    // expected exactly as stored.
    ClipItem rich = clip(ClipKind::text, u"Grüße"_qs);
    rich.rtf = QByteArray("{\\rtf1 Gr\\'fc\\'dfe}");
    rich.html = u"<b>Grüße</b>"_qs;
    ClipItem htmlOnly = clip(ClipKind::text, u"x"_qs);
    htmlOnly.html = u"<i>x</i>"_qs;
    struct Case
    {
        const char *name;
        ClipItem item;
        bool plainTextOnly;
        QList<PasteboardEntry> expected;
    };
    // The expected order is plain, RTF, HTML. Pasting plain drops both rich flavours, a clip
    // without RTF simply omits it, and a clip without text still gets one plain entry with empty
    // bytes.
    const Case cases[] = {
        { "AsCopied",
          rich,
          false,
          { { plainType, u"Grüße"_qs.toUtf8() },
            { u"text/rtf"_qs, *rich.rtf },
            { u"text/html"_qs, u"<b>Grüße</b>"_qs.toUtf8() } } },
        { "Plain", rich, true, { { plainType, u"Grüße"_qs.toUtf8() } } },
        { "HtmlOnly", htmlOnly, false, { { plainType, "x" }, { u"text/html"_qs, "<i>x</i>" } } },
        { "NoTextIsAnEmptyString", clip(ClipKind::text), false, { { plainType, {} } } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh pasteboard and a service without a callback, so rows cannot see
        // each other's writes.
        InMemoryPasteboard pasteboard;
        PasteService service(&pasteboard, m_images);
        EXPECT_TRUE(service.write(row.item, row.plainTextOnly));
        EXPECT_EQ(pasteboard.lastWrite(), row.expected);
    }
}

TEST_F(PasteServiceTest, LinkIsCleanedAsTheCallerOrTheSettingSays)
{
    struct Case
    {
        const char *name;
        bool setting;
        std::optional<bool> cleanLink;
        QString expected;
    };
    // A cleanLink passed by the caller wins over the setting in both directions; nullopt falls
    // back to setCleanLinks.
    const Case cases[] = {
        { "SettingOff", false, std::nullopt, trackedLink },
        { "SettingOn", true, std::nullopt, cleanedLink },
        { "CallerSaysNoOverSetting", true, false, trackedLink },
        { "CallerSaysYesOverSetting", false, true, cleanedLink },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Pasting plain does not change a link's three flavours; both modes must give the same
        // entries.
        for (const bool plainTextOnly : { false, true }) {
            InMemoryPasteboard pasteboard;
            PasteService service(&pasteboard, m_images);
            service.setCleanLinks(row.setting);
            EXPECT_TRUE(
                service.write(clip(ClipKind::link, trackedLink), plainTextOnly, row.cleanLink));
            const QList<PasteboardEntry> written = pasteboard.lastWrite();
            EXPECT_EQ(typesOf(written),
                      (QList<QString> { plainType, u"text/uri-list"_qs, u"text/x-moz-url"_qs }));
            EXPECT_EQ(bytesOf(written, plainType), row.expected.toUtf8());
            // The uri-list entry ends its single line with CR LF.
            EXPECT_EQ(bytesOf(written, u"text/uri-list"_qs), row.expected.toUtf8() + "\r\n");
            // text/x-moz-url is written as UTF-16 little-endian, so it is decoded that way before
            // being compared with the expected link.
            QStringDecoder utf16(QStringDecoder::Utf16LE);
            EXPECT_EQ(QString(utf16.decode(bytesOf(written, u"text/x-moz-url"_qs))), row.expected);
        }
    }
}

TEST_F(PasteServiceTest, LinkWithoutAddressIsAnEmptyStringOnly)
{
    // A link clip with no text gets only an empty plain entry, with no uri-list or Mozilla URL
    // entry.
    EXPECT_TRUE(m_service.write(clip(ClipKind::link)));
    EXPECT_EQ(m_pasteboard.lastWrite(), (QList<PasteboardEntry> { { plainType, {} } }));
}

TEST_F(PasteServiceTest, PictureOffersTheStoredPngAndATiffOfIt)
{
    // A 3×2 red image with one blue pixel in the bottom-right corner, so a TIFF with flipped or
    // shifted pixels would not compare equal.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setPixel(2, 1, qRgb(0, 0, 255));
    const QByteArray png = ImageStore::encode(image, "png").value();
    // Screenshots and images are offered the same way.
    for (const ClipKind kind : { ClipKind::image, ClipKind::screenshot }) {
        SCOPED_TRACE(toString(kind).toStdString());
        InMemoryPasteboard pasteboard;
        PasteService service(&pasteboard, m_images);
        ASSERT_TRUE(service.write(picture(kind, png)));
        const QList<PasteboardEntry> written = pasteboard.lastWrite();
        EXPECT_EQ(typesOf(written), (QList<QString> { u"image/png"_qs, u"image/tiff"_qs }));
        // The PNG flavour is the stored file's bytes, unchanged.
        EXPECT_EQ(bytesOf(written, u"image/png"_qs), png);
        // The TIFF is made when a client asks for it, not by the write.
        EXPECT_TRUE(written.at(1).produce && written.at(1).bytes.isEmpty());
        // The TIFF that the producer makes on request must decode to the same pixels once both
        // sides are in RGB32.
        const QImage tiff = QImage::fromData(bytesOf(written, u"image/tiff"_qs), "TIFF");
        EXPECT_EQ(tiff.convertToFormat(QImage::Format_RGB32), image);
    }
}

TEST_F(PasteServiceTest, FileThatDoesNotDecodeIsOfferedAsPngOnly)
{
    copiedElsewhere();
    // Bytes that do not decode still go out as PNG, but with no TIFF entry; the expected entry's
    // third field is an empty producer.
    EXPECT_TRUE(m_service.write(picture(ClipKind::image, QByteArray("not a picture"))));
    EXPECT_EQ(m_pasteboard.lastWrite(),
              (QList<PasteboardEntry> { { u"image/png"_qs, "not a picture", {} } }));
    expectWrittenAndReported();
}

// The header promises a picture, the body is cut short: the TIFF is listed, and the request for
// it is refused, never answered with an empty or broken picture.
TEST_F(PasteServiceTest, TruncatedPictureRefusesItsTiff)
{
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
    }
    const QByteArray cut = ImageStore::encode(image, "png").value().first(120);
    ASSERT_TRUE(m_service.write(picture(ClipKind::image, cut)));
    const auto source = m_pasteboard.source();
    // Both flavours are requested with a size limit of 1 << 20, which is 1,048,576 bytes. The PNG
    // comes back as the cut bytes, and the TIFF as absent.
    EXPECT_EQ(source->data(u"image/png"_qs, 1 << 20).bytes, cut);
    EXPECT_EQ(source->data(u"image/tiff"_qs, 1 << 20).status, PasteboardData::Status::absent);
}

TEST_F(PasteServiceTest, PictureThatCannotBeReadLeavesTheClipboardAlone)
{
    ClipItem gone = picture(ClipKind::image, std::nullopt);
    ClipItem noPath = clip(ClipKind::screenshot);
    ClipItem outside = clip(ClipKind::image);
    // The name contains a parent-directory step. secret.png is written in the temporary root, so a
    // file does exist there, and the write must still be refused.
    outside.imagePath = u"../secret.png"_qs;
    QFile secret(m_root.filePath(u"secret.png"_qs));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("not for the clipboard");
    secret.close();
    struct Case
    {
        const char *name;
        ClipItem item;
    };
    // A picture is unreadable in three ways: its file is absent, it has no path, or its name is
    // not one the store accepts.
    const Case cases[] = { { "FileGone", gone },
                           { "NoPath", noPath },
                           { "NotAStoreName", outside } };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // The clipboard is reset before each row so that expectUntouched finds 'theirs' again.
        copiedElsewhere();
        EXPECT_FALSE(m_service.write(row.item));
        expectUntouched();
    }
}

TEST_F(PasteServiceTest, PicturePastedPlainIsItsRecognisedText)
{
    ClipItem screenshot = picture(ClipKind::screenshot, QByteArray("png"));
    // The recognised text has leading and trailing blank lines, spaces, a U+2028 separator and a
    // tab. The expected entry is trimmed at both ends, while the inner newline and the euro sign
    // stay.
    screenshot.ocrText = u"\n  Total: 42 €\nDue today \u2028\t"_qs;
    copiedElsewhere();
    EXPECT_TRUE(m_service.write(screenshot, true));
    EXPECT_EQ(m_pasteboard.lastWrite(),
              (QList<PasteboardEntry> { { plainType, u"Total: 42 €\nDue today"_qs.toUtf8() } }));
    expectWrittenAndReported();
}

TEST_F(PasteServiceTest, PicturePastedPlainWithoutRecognisedTextWritesNothing)
{
    // Absent, whitespace-only and empty recognised text all count as none: the write is refused
    // and the clipboard keeps 'theirs'.
    for (const std::optional<QString> &ocr :
         { std::optional<QString>(), std::optional(u" \n\t "_qs), std::optional(QString()) }) {
        // value_or gives the absent case a readable label in the trace.
        SCOPED_TRACE(ocr.value_or(u"(absent)"_qs).toStdString());
        ClipItem image = picture(ClipKind::image, QByteArray("png"));
        image.ocrText = ocr;
        copiedElsewhere();
        EXPECT_FALSE(m_service.write(image, true));
        expectUntouched();
    }
}

TEST_F(PasteServiceTest, EveryWriteIsReportedAsOurOwn)
{
    ClipItem quoted = clip(ClipKind::text, u"quote"_qs);
    quoted.sourceURL = u"https://example.com/a"_qs;
    // One call for each writing entry point: a text clip, a link clip, writeString and
    // writeCitation.
    const std::function<void(PasteService &)> writes[] = {
        [](PasteService &service) { service.write(clip(ClipKind::text, u"t"_qs)); },
        [](PasteService &service) { service.write(clip(ClipKind::link, trackedLink)); },
        [](PasteService &service) { service.writeString(u"#FF8800"_qs); },
        [&](PasteService &service) { service.writeCitation(quoted, CitationFormat::plain); },
    };
    for (const auto &write : writes) {
        // The shared list is cleared for each write, and each write has its own pasteboard and a
        // callback that reads that pasteboard's count.
        m_reportedCounts.clear();
        InMemoryPasteboard pasteboard;
        PasteService service(&pasteboard, m_images,
                             [&] { m_reportedCounts.append(pasteboard.changeCount()); });
        pasteboard.setContent({ { plainType, "theirs" } });
        write(service);
        EXPECT_EQ(pasteboard.writeCount(), 1);
        EXPECT_EQ(m_reportedCounts, QList<qint64> { pasteboard.changeCount() });
    }
    // Without capture there is no one to tell; the write still happens.
    InMemoryPasteboard pasteboard;
    // This service is built without a capture callback, so only the written entry is checked.
    PasteService quiet(&pasteboard, m_images);
    quiet.writeString(u"x"_qs);
    EXPECT_EQ(pasteboard.lastWrite(), (QList<PasteboardEntry> { { plainType, "x" } }));
}

TEST_F(PasteServiceTest, WriteStringReplacesEverythingWithOnePlainString)
{
    // Both earlier entries, the image included, are replaced. An empty QString gives one plain
    // entry with empty bytes.
    m_pasteboard.setContent({ { plainType, "theirs" }, { u"image/png"_qs, "png" } });
    m_service.writeString(QString());
    EXPECT_EQ(m_pasteboard.content(), (QList<PasteboardEntry> { { plainType, {} } }));
}

TEST_F(PasteServiceTest, CitationCarriesTheTextStyleAndTheLinkedSourceAsRichText)
{
    // The whitespace and newlines around the quote are trimmed in the plain citation, as the
    // startsWith check below shows.
    ClipItem quoted = clip(ClipKind::text, u"\n  Ship it.  \n"_qs);
    quoted.sourceURL = u"https://docs.example.com/a/b?x=1#f"_qs;
    quoted.sourceTitle = u"Docs"_qs;
    // The expected RTF and HTML come from the formatter itself with the same font. This test
    // therefore checks which entries the service writes and in what order, not how they are
    // formatted.
    const auto rich = CitationFormatter::richText(quoted, u"DejaVu Sans"_qs);
    ASSERT_TRUE(rich);
    // Every citation format gets the same rich entries; only the plain entry follows the format.
    for (const CitationFormat format : allCitationFormats) {
        SCOPED_TRACE(toString(format).toStdString());
        InMemoryPasteboard pasteboard;
        PasteService service(&pasteboard, m_images, {}, u"DejaVu Sans"_qs);
        EXPECT_TRUE(service.writeCitation(quoted, format));
        EXPECT_EQ(pasteboard.lastWrite(),
                  (QList<PasteboardEntry> {
                      { plainType, CitationFormatter::text(quoted, format)->toUtf8() },
                      { u"text/rtf"_qs, rich->rtf },
                      { u"text/html"_qs, rich->html.toUtf8() } }));
    }
    InMemoryPasteboard pasteboard;
    PasteService service(&pasteboard, m_images);
    service.writeCitation(quoted, CitationFormat::plain);
    // Without a font, the plain citation still starts with the trimmed text in curly quotes. A
    // dash line follows, naming the title and the address without scheme, query or fragment.
    EXPECT_TRUE(bytesOf(pasteboard.lastWrite(), u"text/plain;charset=utf-8"_qs)
                    .startsWith(u"“Ship it.”\n— Docs, docs.example.com/a/b"_qs.toUtf8()));
}

TEST_F(PasteServiceTest, NoCitationLeavesTheClipboardAlone)
{
    ClipItem image = picture(ClipKind::image, QByteArray("png"));
    image.sourceURL = u"https://example.com/"_qs;
    struct Case
    {
        const char *name;
        ClipItem item;
    };
    // A picture, text that is only whitespace, and text without a source URL have no citation.
    // writeCitation returns false for each, and the clipboard keeps 'theirs'.
    const Case cases[] = {
        { "Picture", image },
        { "BlankText",
          [] {
              ClipItem item = clip(ClipKind::text, u" \n "_qs);
              item.sourceURL = u"https://example.com/"_qs;
              return item;
          }() },
        { "NoSource", clip(ClipKind::text, u"quote"_qs) },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        copiedElsewhere();
        EXPECT_FALSE(m_service.writeCitation(row.item, CitationFormat::markdown));
        expectUntouched();
    }
}

} // namespace
