// The X11 clipboard against a real X server: change counting, reading other clients' copies
// (xclip and the owner helper) and writing our own.
#include "platform/linux/X11ClipboardWatcher.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11SelectionOwner.h"
#include "platform/linux/X11SelectionReader.h"
#include "platform/linux/XcbConnection.h"
#include "tests/platform/linux/X11TestSupport.h"

#include <QTimer>
#include <QtConcurrent>

#include <gtest/gtest.h>
#include <map>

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

// A conversion nobody asked for is not made on the way out either: the manager is told to keep
// the rest.
TEST(X11PasteboardWrite, HandsOverWithoutMakingOnDemandConversions)
{
    OwnerProcess manager({ "--manager" });
    ASSERT_TRUE(manager.owns());
    std::atomic<int> made { 0 };
    {
        X11Pasteboard pasteboard;
        pasteboard.write({ { QStringLiteral("image/png"), "png bytes" },
                           { QStringLiteral("image/tiff"), {}, [&] {
                                ++made;
                                return QByteArray("tiff bytes");
                            } } });
    }
    EXPECT_EQ(xclipRead("image/png"), "png bytes");
    EXPECT_FALSE(xclipRead("TARGETS").split('\n').contains("image/tiff"));
    EXPECT_EQ(made.load(), 0);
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

// A conversion offered on demand is made on the first request for its target and kept; the
// offer itself, TARGETS and requests for other targets never make it. One that cannot be made
// is refused, and the rest of the offer is still served.
TEST(X11SelectionOwner, MakesOnDemandTargetsOnlyWhenAskedAndOnce)
{
    X11SelectionOwner owner;
    ASSERT_TRUE(owner.isValid());
    std::atomic<int> made { 0 };
    std::atomic<int> failed { 0 };
    owner.offer({ { "image/png", "png bytes", {} },
                  { "image/tiff", {}, [&] { ++made; return QByteArray("tiff bytes"); } },
                  { "image/bmp", {}, [&] { ++failed; return QByteArray(); } } });

    const QList<QByteArray> targets = xclipRead("TARGETS").split('\n');
    EXPECT_TRUE(targets.contains("image/tiff"));
    EXPECT_TRUE(targets.contains("image/bmp"));
    EXPECT_EQ(xclipRead("image/png"), "png bytes");
    EXPECT_EQ(made.load(), 0);

    EXPECT_EQ(xclipRead("image/tiff"), "tiff bytes");
    EXPECT_EQ(xclipRead("image/tiff"), "tiff bytes");
    EXPECT_EQ(made.load(), 1);

    EXPECT_EQ(xclipRead("image/bmp"), "");
    EXPECT_EQ(xclipRead("image/bmp"), "");
    EXPECT_EQ(failed.load(), 1);
    EXPECT_EQ(xclipRead("image/png"), "png bytes");
}

// Once another program's copy replaces ours, what we offered is let go; a new offer is served.
TEST(X11SelectionOwner, LetsGoOfItsOfferWhenAnotherClientTakesTheSelection)
{
    X11SelectionOwner owner;
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> alive = token;
    owner.offer({ { "UTF8_STRING", "ours", {} },
                  { "image/tiff", {}, [token = std::move(token)] { return QByteArray("made"); } } });
    ASSERT_EQ(xclipRead("UTF8_STRING"), "ours");
    EXPECT_FALSE(alive.expired());

    xclipWrite("UTF8_STRING", "theirs");
    EXPECT_TRUE(waitFor([&] { return alive.expired(); }));
    EXPECT_EQ(xclipRead("UTF8_STRING"), "theirs");

    owner.offer({ { "UTF8_STRING", "ours again", {} } });
    EXPECT_EQ(xclipRead("UTF8_STRING"), "ours again");
}

namespace {

// Asks the CLIPBOARD owner for several targets with one MULTIPLE request, as clipboard
// managers do. Gives the pair list written back and the payload of each property named there.
struct MultipleAnswer
{
    bool answered = false;
    QList<QByteArray> pairs; // target, property, target, property … by name; "" for None
    std::map<QByteArray, QByteArray> payloads; // by property name
};

MultipleAnswer askMultiple(const QList<QByteArray> &targetsAndProperties,
                           const QByteArray &listType = "ATOM_PAIR")
{
    XcbConnection x;
    const xcb_window_t window = x.createHelperWindow();
    QList<quint32> pairs;
    for (const QByteArray &name : targetsAndProperties)
        pairs.append(x.atom(name));
    const xcb_atom_t list = x.atom("QUILLET_TEST_PAIRS");
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, list, x.atom(listType), 32,
                        quint32(pairs.size()), pairs.constData());
    xcb_convert_selection(x.get(), window, x.atom("CLIPBOARD"), x.atom("MULTIPLE"), list,
                          XCB_CURRENT_TIME);
    MultipleAnswer answer;
    const QDeadlineTimer deadline(5000);
    while (XcbPtr<xcb_generic_event_t> event = x.nextEvent(deadline)) {
        if (xcbEventType(event.get()) != XCB_SELECTION_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event.get());
        answer.answered = notify->property == list;
        break;
    }
    if (!answer.answered)
        return answer;
    const auto written = x.property(window, list);
    if (!written)
        return answer;
    const QList<quint32> values = written->values32();
    for (qsizetype i = 0; i < values.size(); ++i) {
        answer.pairs.append(values.at(i) == XCB_ATOM_NONE ? QByteArray() : x.atomName(values.at(i)));
        if (i % 2 == 1 && values.at(i) != XCB_ATOM_NONE) {
            if (const auto payload = x.property(window, values.at(i)))
                answer.payloads[answer.pairs.last()] = payload->data;
        }
    }
    return answer;
}

} // namespace

namespace {

// The answer to one request for `target` of CLIPBOARD, as a requestor sees it: its type and
// bytes. Empty when refused.
std::optional<std::pair<QByteArray, QByteArray>> answerTo(const QByteArray &target)
{
    XcbConnection x;
    const xcb_window_t window = x.createHelperWindow();
    const xcb_atom_t into = x.atom("QUILLET_TEST_ANSWER");
    xcb_convert_selection(x.get(), window, x.atom("CLIPBOARD"), x.atom(target), into,
                          XCB_CURRENT_TIME);
    const QDeadlineTimer deadline(5000);
    while (XcbPtr<xcb_generic_event_t> event = x.nextEvent(deadline)) {
        if (xcbEventType(event.get()) != XCB_SELECTION_NOTIFY)
            continue;
        if (reinterpret_cast<xcb_selection_notify_event_t *>(event.get())->property != into)
            return std::nullopt;
        const auto answer = x.property(window, into);
        if (!answer)
            return std::nullopt;
        return std::pair { x.atomName(answer->type), answer->data };
    }
    return std::nullopt;
}

} // namespace

// Each text target is answered in the encoding it names; TEXT, which names none, in UTF-8 and
// typed so, since requestors decode by the answer's type.
TEST(X11PasteboardWrite, AnswersTextTargetsTypedByTheirEncoding)
{
    X11Pasteboard pasteboard;
    const QString text = QStringLiteral(u"Grüße");
    pasteboard.write({ { QStringLiteral("text/plain;charset=utf-8"), text.toUtf8() } });
    using Answer = std::pair<QByteArray, QByteArray>;
    const std::map<QByteArray, Answer> expected {
        { "text/plain;charset=utf-8", { "text/plain;charset=utf-8", text.toUtf8() } },
        { "UTF8_STRING", { "UTF8_STRING", text.toUtf8() } },
        { "STRING", { "STRING", text.toLatin1() } },
        { "TEXT", { "UTF8_STRING", text.toUtf8() } },
    };
    for (const auto &[target, answer] : expected) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(answerTo(target), std::optional<Answer>(answer));
    }
}

TEST(X11SelectionOwner, AnswersAMultipleRequestPairByPair)
{
    X11SelectionOwner owner;
    owner.offer({ { "UTF8_STRING", "several at once", {} },
                  { "image/tiff", {}, [] { return QByteArray("made"); } } });

    // The list is typed ATOM_PAIR as the conventions say, or ATOM as some clients write it. A
    // pair may not name MULTIPLE again, nor the list's own property.
    for (const QByteArray type : { "ATOM_PAIR", "ATOM" }) {
        SCOPED_TRACE(type.toStdString());
        const MultipleAnswer answer = askMultiple(
            { "UTF8_STRING", "QUILLET_TEST_A", "image/x-unknown", "QUILLET_TEST_B", "image/tiff",
              "QUILLET_TEST_C", "MULTIPLE", "QUILLET_TEST_D", "UTF8_STRING", "QUILLET_TEST_PAIRS" },
            type);

        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.pairs,
                  (QList<QByteArray> { "UTF8_STRING", "QUILLET_TEST_A", "image/x-unknown", "",
                                       "image/tiff", "QUILLET_TEST_C", "MULTIPLE", "",
                                       "UTF8_STRING", "" }));
        EXPECT_EQ(answer.payloads,
                  (std::map<QByteArray, QByteArray> { { "QUILLET_TEST_A", "several at once" },
                                                      { "QUILLET_TEST_C", "made" } }));
    }
}

// A clipboard manager that never answers holds up the exit only for the bounded wait.
TEST(X11PasteboardWrite, ExitsWhenTheClipboardManagerNeverAnswers)
{
    XcbConnection silent;
    const xcb_window_t window = silent.createHelperWindow(0);
    xcb_set_selection_owner(silent.get(), window, silent.atom("CLIPBOARD_MANAGER"),
                            XCB_CURRENT_TIME);
    silent.flush();
    auto pasteboard = std::make_unique<X11Pasteboard>();
    pasteboard->write({ { QStringLiteral("text/plain;charset=utf-8"), "nobody keeps this" } });
    ASSERT_EQ(xclipRead("text/plain;charset=utf-8"), "nobody keeps this");

    QFuture<void> exiting = QtConcurrent::run([&] { pasteboard.reset(); });
    EXPECT_TRUE(waitFor([&] { return exiting.isFinished(); }));
    exiting.waitForFinished();
}
