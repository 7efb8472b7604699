// The X11 clipboard against a real X server: change counting, reading other clients' copies
// (xclip and the owner helper) and writing our own.
#include "platform/linux/X11ClipboardWatcher.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11SelectionOwner.h"
#include "platform/linux/X11SelectionReader.h"
#include "tests/platform/linux/X11TestSupport.h"

#include <QTimer>
#include <QtConcurrent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

std::shared_ptr<PasteboardSource> freshSource(X11Pasteboard &pasteboard)
{
    return pasteboard.source();
}

} // namespace

TEST(X11ClipboardWatcher, CountsEveryOwnerChangeOfOtherClientsOnce)
{
    X11ClipboardWatcher watcher;
    ASSERT_TRUE(watcher.isValid());
    const qint64 count = watcher.changeCount();
    const qint64 notices = watcher.noticeCount();

    xclipWrite("UTF8_STRING", "first");
    ASSERT_TRUE(waitFor([&] { return watcher.noticeCount() >= notices + 1; }));
    EXPECT_EQ(watcher.changeCount(), count + 1);

    xclipWrite("UTF8_STRING", "second");
    ASSERT_TRUE(waitFor([&] { return watcher.noticeCount() >= notices + 2; }));
    EXPECT_EQ(watcher.changeCount(), count + 2);
}

TEST(X11ClipboardWatcher, CountsAnOwnerThatQuits)
{
    X11ClipboardWatcher watcher;
    OwnerProcess owner(
        { QStringLiteral("--text"), QStringLiteral("UTF8_STRING"), QStringLiteral("gone soon") });
    ASSERT_TRUE(owner.owns());
    ASSERT_TRUE(waitFor([&] { return watcher.changeCount() >= 1; }));
    const qint64 count = watcher.changeCount();

    owner.quit();
    EXPECT_TRUE(waitFor([&] { return watcher.changeCount() == count + 1; }));
}

TEST(X11ClipboardWatcher, CountsOwnChangeAtOnceAndNotAgainWhenItsNoticeArrives)
{
    X11ClipboardWatcher watcher;
    X11SelectionOwner owner;
    ASSERT_TRUE(owner.isValid());
    const qint64 count = watcher.changeCount();
    const qint64 notices = watcher.noticeCount();

    watcher.countOwnChange(owner.window());
    EXPECT_EQ(watcher.changeCount(), count + 1);
    owner.offer({ { "UTF8_STRING", "ours" } });
    ASSERT_TRUE(waitFor([&] { return watcher.noticeCount() >= notices + 1; }));
    EXPECT_EQ(watcher.changeCount(), count + 1);

    // Someone else's copy after ours counts as usual.
    xclipWrite("UTF8_STRING", "theirs");
    ASSERT_TRUE(waitFor([&] { return watcher.noticeCount() >= notices + 2; }));
    EXPECT_EQ(watcher.changeCount(), count + 2);
}

TEST(X11PasteboardRead, ReadsUtf8TextOfferedByXclip)
{
    const QByteArray text = QStringLiteral(u"Grüße – ✓ 🙂").toUtf8();
    xclipWrite("text/plain;charset=utf-8", text);
    X11Pasteboard pasteboard;
    const auto source = freshSource(pasteboard);

    EXPECT_EQ(source->types(), QStringList { QStringLiteral("text/plain;charset=utf-8") });
    const PasteboardData data = source->data(QStringLiteral("text/plain;charset=utf-8"), 1 << 20);
    EXPECT_EQ(data.status, PasteboardData::Status::ok);
    EXPECT_EQ(data.bytes, text);
}

TEST(X11PasteboardRead, KeepsHtmlBytesInTheirOwnCharset)
{
    // Latin-1 bytes announced by a <meta charset>: decoding is the reader's job, so the bytes
    // must arrive untouched (no UTF-8 conversion on the way).
    const QByteArray html = "<meta charset=\"iso-8859-1\"><p>caf\xe9 cr\xe8me</p>";
    xclipWrite("text/html", html);
    X11Pasteboard pasteboard;
    const auto source = freshSource(pasteboard);

    const PasteboardData data = source->data(QStringLiteral("text/html"), 1 << 20);
    EXPECT_EQ(data.status, PasteboardData::Status::ok);
    EXPECT_EQ(data.bytes, html);
}

TEST(X11PasteboardRead, ListsAndReadsEveryOfferedTypeButNotTheMetaTargets)
{
    OwnerProcess owner({ "--text", "text/plain;charset=utf-8", "plain words", "--text", "text/html",
                         "<b>bold words</b>", "--text", "x-kde-passwordManagerHint", "secret",
                         "--bytes", "image/png", "5000" });
    ASSERT_TRUE(owner.owns());
    X11Pasteboard pasteboard;
    const auto source = freshSource(pasteboard);

    EXPECT_EQ(
        source->types(),
        (QStringList { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/html"),
                       QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("image/png") }));
    EXPECT_EQ(source->data(QStringLiteral("text/html"), 1 << 20).bytes, "<b>bold words</b>");
    EXPECT_EQ(source->data(QStringLiteral("x-kde-passwordManagerHint"), 64).bytes, "secret");
    EXPECT_EQ(source->data(QStringLiteral("image/png"), 1 << 20).bytes, patternBytes(5000));
    EXPECT_EQ(source->data(QStringLiteral("text/plain;charset=utf-8"), 1 << 20).bytes,
              "plain words");
    EXPECT_EQ(source->data(QStringLiteral("text/rtf"), 1 << 20).status,
              PasteboardData::Status::absent);
}

struct PayloadCase
{
    const char *name;
    quint32 pieceBytes; // 0: the whole payload in one property
    qsizetype size;
    qsizetype cap;
    PasteboardData::Status expected;
};

class X11PasteboardPayload : public ::testing::TestWithParam<PayloadCase>
{
};

TEST_P(X11PasteboardPayload, ReadsWithinTheCapAndRefusesBeyondIt)
{
    const PayloadCase &row = GetParam();
    QStringList arguments { "--bytes", "image/png",  QString::number(row.size),
                            "--text",  "text/plain", "after" };
    if (row.pieceBytes != 0)
        arguments << QStringLiteral("--piece") << QString::number(row.pieceBytes);
    OwnerProcess owner(arguments);
    ASSERT_TRUE(owner.owns());
    X11Pasteboard pasteboard;
    const auto source = freshSource(pasteboard);

    const PasteboardData data = source->data(QStringLiteral("image/png"), row.cap);
    EXPECT_EQ(data.status, row.expected);
    if (row.expected == PasteboardData::Status::ok)
        EXPECT_EQ(data.bytes, patternBytes(row.size));
    else
        EXPECT_TRUE(data.bytes.isEmpty());
    // A transfer given up halfway must not spill into the next read.
    EXPECT_EQ(source->data(QStringLiteral("text/plain"), 1024).bytes, "after");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, X11PasteboardPayload,
    ::testing::Values(
        PayloadCase { "wholeUnderCap", 0, 1000, 4096, PasteboardData::Status::ok },
        PayloadCase { "wholeExactlyAtCap", 0, 4096, 4096, PasteboardData::Status::ok },
        PayloadCase { "wholeOneByteOverCap", 0, 4097, 4096, PasteboardData::Status::tooLarge },
        PayloadCase { "incrementalUnderCap", 4096, 300000, 1 << 20, PasteboardData::Status::ok },
        PayloadCase { "incrementalExactlyAtCap", 4096, 300000, 300000, PasteboardData::Status::ok },
        PayloadCase { "incrementalOverCap", 4096, 300000, 100000,
                      PasteboardData::Status::tooLarge }),
    [](const ::testing::TestParamInfo<PayloadCase> &row) { return row.param.name; });

TEST(X11PasteboardRead, SilentOwnerFailsTheReadWithoutBlockingTheMainThread)
{
    OwnerProcess owner({ "--silent" });
    ASSERT_TRUE(owner.owns());
    X11Pasteboard pasteboard;
    const auto source = freshSource(pasteboard);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QFuture<std::pair<QStringList, PasteboardData>> read = QtConcurrent::run([source] {
        QStringList types = source->types();
        return std::pair { types, source->data(QStringLiteral("text/plain"), 1024) };
    });
    ASSERT_TRUE(waitFor([&] { return read.isFinished(); }));

    EXPECT_TRUE(read.result().first.isEmpty());
    EXPECT_EQ(read.result().second.status, PasteboardData::Status::failed);
    EXPECT_GT(ticks, 0) << "the main thread's event loop did not run while the owner was asked";
}

TEST(X11SelectionReader, SelectionWithoutOwnerIsReportedAsSuch)
{
    X11SelectionReader reader({}, QByteArrayLiteral("QUILLET_TEST_UNOWNED"));
    EXPECT_TRUE(reader.targets().isEmpty());
    EXPECT_EQ(reader.read("text/plain", 1024).status, X11SelectionReader::Status::noOwner);
}

TEST(X11PasteboardWrite, RaisesTheCountAtOnceAndServesOtherClients)
{
    X11Pasteboard pasteboard;
    ASSERT_TRUE(pasteboard.isValid());
    const qint64 count = pasteboard.changeCount();
    const QString text = QStringLiteral(u"Grüße aus Köln");

    pasteboard.write({ { QStringLiteral("text/plain;charset=utf-8"), text.toUtf8() },
                       { QStringLiteral("text/html"), "<i>Gr&uuml;&szlig;e</i>" } });
    EXPECT_EQ(pasteboard.changeCount(), count + 1);

    EXPECT_EQ(xclipRead("text/plain;charset=utf-8"), text.toUtf8());
    EXPECT_EQ(xclipRead("text/html"), "<i>Gr&uuml;&szlig;e</i>");
    // Terminals and other older clients ask for the X11 text targets.
    EXPECT_EQ(xclipRead("UTF8_STRING"), text.toUtf8());
    EXPECT_EQ(xclipRead("STRING"), text.toLatin1());
}

TEST(X11PasteboardWrite, SendsLargePayloadsIncrementallyToOtherClients)
{
    X11Pasteboard::Options options;
    options.writePieceBytes = 1000;
    X11Pasteboard pasteboard(options);
    const QByteArray picture = patternBytes(250000);

    pasteboard.write({ { QStringLiteral("image/png"), picture } });

    EXPECT_EQ(xclipRead("image/png"), picture);
    const auto source = pasteboard.source();
    EXPECT_EQ(source->data(QStringLiteral("image/png"), 1 << 20).bytes, picture);
}

TEST(X11PasteboardWrite, EmptyWriteLeavesNothingOnTheClipboard)
{
    X11Pasteboard pasteboard;
    pasteboard.write({ { QStringLiteral("text/plain"), "before" } });
    ASSERT_EQ(xclipRead("text/plain"), "before");
    const qint64 count = pasteboard.changeCount();

    pasteboard.write({});

    EXPECT_EQ(pasteboard.changeCount(), count + 1);
    EXPECT_TRUE(waitFor([&] { return pasteboard.source()->types().isEmpty(); }));
    EXPECT_EQ(pasteboard.source()->data(QStringLiteral("text/plain"), 1024).status,
              PasteboardData::Status::absent);
}

TEST(X11PasteboardWrite, SourceOutlivesThePasteboard)
{
    std::shared_ptr<PasteboardSource> source;
    {
        X11Pasteboard pasteboard;
        pasteboard.write({ { QStringLiteral("text/plain"), "kept" } });
        source = pasteboard.source();
    }
    EXPECT_GE(source->changeCount(), 1);
}

TEST(X11PasteboardRead, ReadsAndCapsALargePayloadOfAnotherOwner)
{
    // Large enough for xclip to send it in INCR pieces.
    const QByteArray picture = patternBytes(3 * 1024 * 1024 + 17);
    xclipWrite("image/png", picture);
    X11Pasteboard pasteboard;

    EXPECT_EQ(pasteboard.source()->data(QStringLiteral("image/png"), 8 << 20).bytes, picture);
    EXPECT_EQ(pasteboard.source()->data(QStringLiteral("image/png"), 1 << 20).status,
              PasteboardData::Status::tooLarge);
    EXPECT_EQ(pasteboard.source()->data(QStringLiteral("image/png"), 8 << 20).bytes, picture)
        << "an abandoned transfer must leave the owner able to serve the next reader";
}

TEST(X11PasteboardWrite, HandsItsContentToTheClipboardManagerWhenDestroyed)
{
    OwnerProcess manager({ "--manager" });
    ASSERT_TRUE(manager.owns());
    {
        X11Pasteboard pasteboard;
        pasteboard.write({ { QStringLiteral("text/plain;charset=utf-8"), "kept after exit" } });
    }
    EXPECT_EQ(xclipRead("text/plain;charset=utf-8"), "kept after exit");
}

TEST(X11Pasteboard, AnnouncesEachChangeWithTheOwnersProcess)
{
    X11Pasteboard pasteboard;
    std::atomic<int> announced { 0 };
    ASSERT_TRUE(pasteboard.setChangeHandler([&] { ++announced; }));
    OwnerProcess owner(
        { QStringLiteral("--text"), QStringLiteral("UTF8_STRING"), QStringLiteral("whose") });
    ASSERT_TRUE(owner.owns());
    ASSERT_TRUE(waitFor([&] { return announced.load() >= 1; }));

    const PasteboardOrigin origin = pasteboard.source()->origin();
    EXPECT_EQ(origin.ownerProcess, owner.pid());
    EXPECT_NE(origin.ownerWindow, 0u);
    EXPECT_NE(origin.ownerClient, 0u);
    EXPECT_FALSE(origin.byClipboardManager);

    // Once removed, the handler is not called again.
    pasteboard.setChangeHandler({});
    const int before = announced.load();
    xclipWrite("UTF8_STRING", "after removal");
    EXPECT_EQ(xclipRead("UTF8_STRING"), "after removal");
    EXPECT_EQ(announced.load(), before);
}

TEST(X11Pasteboard, TellsTheClipboardManagersTakeOverApart)
{
    OwnerProcess manager({ "--manager" });
    ASSERT_TRUE(manager.owns());
    X11Pasteboard watching;
    {
        X11Pasteboard quitting;
        quitting.write({ { QStringLiteral("text/plain;charset=utf-8"), "kept by the manager" } });
    }
    ASSERT_EQ(xclipRead("text/plain;charset=utf-8"), "kept by the manager");
    const PasteboardOrigin origin = watching.source()->origin();
    EXPECT_TRUE(origin.byClipboardManager);
    EXPECT_EQ(origin.ownerProcess, manager.pid());
}
