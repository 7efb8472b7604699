// Pasting clips onto a real X11 clipboard: what other clients (xclip) are offered and read for
// each kind of clip, and that capture does not record our own writes.
#include "core/capture/PasteboardMonitor.h"
#include "core/paste/PasteService.h"
#include "core/store/ImageStore.h"
#include "platform/linux/X11Pasteboard.h"
#include "tests/platform/linux/X11TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <map>

using namespace std::chrono_literals;

namespace {

const QString hash = QString(64, u'b');

// The targets the clipboard offers, sorted, without the ones describing the selection itself.
QStringList contentTargets()
{
    // These targets describe the selection rather than its content; leaving them out means the
    // comparison sees only the formats the paste service chose to offer.
    static const QStringList meta { u"TARGETS"_qs, u"TIMESTAMP"_qs, u"MULTIPLE"_qs,
                                    u"SAVE_TARGETS"_qs };
    QStringList targets;
    // Empty entries, such as one after a final newline, are skipped.
    for (const QString &target : QString::fromUtf8(xclipRead("TARGETS")).split(u'\n')) {
        if (!target.isEmpty() && !meta.contains(target))
            targets.append(target);
    }
    // Sorting makes the result comparable with the expected list, whatever order the clipboard
    // owner offers its targets in.
    targets.sort();
    return targets;
}

ClipItem clip(ClipKind kind, const QString &text)
{
    ClipItem item;
    item.kind = kind;
    item.text = text;
    return item;
}

class X11PasteWriteTest : public ::testing::Test
{
protected:
    // The store is built from m_root's path and the service from the store, so the members must
    // keep their declared order: directory, store, pasteboard, service.
    X11PasteWriteTest()
        : m_images(m_root.path())
        , m_service(&m_pasteboard, m_images)
    { }

    // Exactly the targets of `expected` are offered (besides the X11 meta targets), each with
    // its bytes.
    void expectServed(const std::map<QByteArray, QByteArray> &expected)
    {
        // The check works both ways: each expected target must read back its bytes, and the sorted
        // names must equal the offered targets, so an extra or missing target fails too.
        QStringList targets;
        for (const auto &[target, bytes] : expected) {
            SCOPED_TRACE(target.toStdString());
            targets.append(QString::fromUtf8(target));
            EXPECT_EQ(xclipRead(target), bytes);
        }
        targets.sort();
        EXPECT_EQ(contentTargets(), targets);
    }

    // Every text target carries UTF-8 except STRING, which carries Latin-1; for "Grüße, Welt" the
    // ü and ß are one byte each there.
    static std::map<QByteArray, QByteArray> textTargets(const QString &text)
    {
        return { { "UTF8_STRING", text.toUtf8() },
                 { "text/plain;charset=utf-8", text.toUtf8() },
                 { "text/plain", text.toUtf8() },
                 { "STRING", text.toLatin1() },
                 { "TEXT", text.toUtf8() } };
    }

    QTemporaryDir m_root;
    ImageStore m_images;
    X11Pasteboard m_pasteboard;
    PasteService m_service;
};

TEST_F(X11PasteWriteTest, TextIsServedUnderEveryTextTargetWithItsRichFlavours)
{
    ASSERT_TRUE(m_pasteboard.isValid());
    ClipItem item = clip(ClipKind::text, u"Grüße, Welt"_qs);
    item.rtf = QByteArray("{\\rtf1\\ansi Gr\\'fc\\'dfe, Welt}");
    item.html = u"<b>Grüße</b>, Welt"_qs;

    // The first write offers the RTF and HTML flavours beside the text targets.
    ASSERT_TRUE(m_service.write(item));
    auto expected = textTargets(*item.text);
    expected["text/rtf"] = *item.rtf;
    expected["text/html"] = item.html->toUtf8();
    expectServed(expected);

    // Written as plain, the same clip offers only the text targets, with the rich flavours
    // dropped.
    ASSERT_TRUE(m_service.write(item, true));
    expectServed(textTargets(*item.text));
}

TEST_F(X11PasteWriteTest, LinkIsServedAsTextAndAsAnAddress)
{
    // With link cleaning on, the utm_medium parameter is removed and a=1 is kept, so every target
    // carries the cleaned address.
    m_service.setCleanLinks(true);
    ASSERT_TRUE(
        m_service.write(clip(ClipKind::link, u"https://example.com/ü?a=1&utm_medium=x"_qs)));

    const QString cleaned = u"https://example.com/ü?a=1"_qs;
    auto expected = textTargets(cleaned);
    // The uri-list form ends the address with CRLF, while x-moz-url carries it as UTF-16LE.
    expected["text/uri-list"] = cleaned.toUtf8() + "\r\n";
    expected["text/x-moz-url"] = QStringEncoder(QStringEncoder::Utf16LE).encode(cleaned);
    expectServed(expected);
}

TEST_F(X11PasteWriteTest, PictureIsServedAsPngAndTiffAndAsItsTextWhenPlain)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    // The encoded PNG is written into the store under the name the clip's imagePath gives, so the
    // service reads the picture from disk.
    const QByteArray png = ImageStore::encode(image, "png").value();
    QFile file(m_images.imagesDirectory() + u'/' + hash + u".png"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    ClipItem screenshot;
    screenshot.kind = ClipKind::screenshot;
    screenshot.imagePath = hash + u".png"_qs;
    screenshot.ocrText = u"  Invoice 2024\n"_qs;

    ASSERT_TRUE(m_service.write(screenshot));
    // A picture offers no text targets by default; TIFF is compared after decoding, since only the
    // image, not its bytes, must match.
    EXPECT_EQ(contentTargets(), (QStringList { u"image/png"_qs, u"image/tiff"_qs }));
    EXPECT_EQ(xclipRead("image/png"), png);
    EXPECT_EQ(
        QImage::fromData(xclipRead("image/tiff"), "TIFF").convertToFormat(QImage::Format_RGB32),
        image);

    // Written as plain, the picture becomes its OCR text with the surrounding spaces and newline
    // trimmed.
    ASSERT_TRUE(m_service.write(screenshot, true));
    expectServed(textTargets(u"Invoice 2024"_qs));
}

TEST_F(X11PasteWriteTest, CitationIsServedAsTextRtfAndHtml)
{
    ClipItem quoted = clip(ClipKind::text, u"Ship it."_qs);
    quoted.sourceURL = u"https://example.com/notes"_qs;
    quoted.sourceTitle = u"Notes"_qs;

    ASSERT_TRUE(m_service.writeCitation(quoted, CitationFormat::plain));
    // The plain citation puts the text in curly quotes, then a dash, the title, and the address
    // without its scheme.
    const QString text = u"“Ship it.”\n— Notes, example.com/notes"_qs;
    EXPECT_EQ(xclipRead("UTF8_STRING"), text.toUtf8());
    EXPECT_TRUE(xclipRead("text/rtf").startsWith("{\\rtf1"));
    EXPECT_TRUE(xclipRead("text/html").contains("href=\"https://example.com/notes\""));
}

// The X11 clipboard as a pasteboard that does not announce its changes, so that the monitor
// polls the change count, as it does wherever announcements are not available.
class PolledPasteboard : public Pasteboard
{
public:
    // Only changeCount, source and write are forwarded to the X11 clipboard, so the monitor has no
    // change announcements and must poll.
    explicit PolledPasteboard(X11Pasteboard &inner)
        : m_inner(inner)
    { }
    qint64 changeCount() const override { return m_inner.changeCount(); }
    std::shared_ptr<PasteboardSource> source() override { return m_inner.source(); }
    void write(const QList<PasteboardEntry> &entries) override { m_inner.write(entries); }

private:
    X11Pasteboard &m_inner;
};

// Our own writes never reach capture; the next copy of another client does.
TEST(X11PasteWrite, CaptureDoesNotRecordPastedClips)
{
    // The same checks run once with announcements and once by polling; isNotified confirms which
    // path the monitor took.
    for (const bool announced : { true, false }) {
        SCOPED_TRACE(announced ? "announced" : "polled");
        QTemporaryDir root;
        ImageStore images(root.path());
        X11Pasteboard x11;
        PolledPasteboard polled(x11);
        Pasteboard &pasteboard = announced ? static_cast<Pasteboard &>(x11) : polled;
        QList<PasteboardSnapshot> recorded;
        PasteboardMonitor monitor(&pasteboard, 50ms, [&](const PasteboardSnapshot &snapshot) {
            recorded.append(snapshot);
        });
        // The service calls markOwnWrite for each of its writes, which is how the monitor knows to
        // skip them.
        PasteService service(&pasteboard, images, [&] { monitor.markOwnWrite(); });
        monitor.start();
        ASSERT_EQ(monitor.isNotified(), announced);

        service.write(clip(ClipKind::text, u"pasted"_qs));
        service.writeString(u"#FF8800"_qs);
        // Reading the latest value back confirms both writes reached the clipboard before the
        // quiet period is measured.
        ASSERT_EQ(xclipRead("UTF8_STRING"), "#FF8800");
        // Notices and polls of our writes happen while the loop runs; none may be recorded.
        EXPECT_FALSE(waitFor([&] { return !recorded.isEmpty(); }, 1s));

        // xclip writes as another client, so exactly one snapshot must follow, carrying its text.
        xclipWrite("UTF8_STRING", "copied");
        ASSERT_TRUE(waitFor([&] { return !recorded.isEmpty(); }));
        ASSERT_EQ(recorded.size(), 1);
        EXPECT_EQ(recorded.front().plainText, u"copied"_qs);
    }
}

} // namespace
