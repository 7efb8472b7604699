#include "core/capture/CaptureCoordinator.h"

#include "core/capture/ContentHash.h"
#include "core/capture/TextRecognizer.h"
#include "core/store/ClipStore.h"
#include "core/store/Connection.h"
#include "platform/TextRecognitionEngine.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/TestGate.h"
#include "tests/core/capture/CaptureTestSupport.h"
#include "tests/core/capture/ScriptedResolver.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using captureTest::png;
using captureTest::result;
using captureTest::waitUntil;

namespace {

const SourceApp editor { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                         31 };
const SourceApp self { QStringLiteral("app.tolva.Quillet"), QStringLiteral("Quillet"), 2 };
const SourceInfo page { QUrl(QStringLiteral("https://docs.example/a")), QStringLiteral("Doc A") };

// Text engine whose calls can be held at a gate and counted.
class GatedEngine : public TextRecognitionEngine
{
public:
    QStringList recognizeLines(const QImage &, const RecognitionStop &) override
    {
        ++m_calls;
        if (const auto gate = m_gate)
            gate->wait();
        return m_lines;
    }
    void hold() { m_gate = std::make_shared<TestGate>(); }
    std::shared_ptr<TestGate> gate() const { return m_gate; }
    int calls() const { return m_calls.load(); }
    QStringList m_lines { QStringLiteral("Invoice 2024-117") };

private:
    std::shared_ptr<TestGate> m_gate;
    std::atomic<int> m_calls { 0 };
};

// Messages of the capture category, collected from any thread.
class CaptureLogCollector
{
public:
    CaptureLogCollector()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&CaptureLogCollector::handle);
    }
    ~CaptureLogCollector()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (!s_current
            || QLatin1String(context.category) != QLatin1String("app.tolva.Quillet.capture"))
            return;
        const char *level = type == QtInfoMsg ? "info" : type == QtCriticalMsg ? "error" : "other";
        QMutexLocker lock(&s_current->m_mutex);
        s_current->m_messages.append(QString::fromLatin1(level) + QStringLiteral(": ") + message);
    }

    static inline CaptureLogCollector *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages;
};

PasteboardSnapshot textCopy(const QString &text)
{
    PasteboardSnapshot snapshot;
    snapshot.plainText = text;
    return snapshot;
}

PasteboardSnapshot imageCopy(const QByteArray &bytes)
{
    PasteboardSnapshot snapshot;
    snapshot.pngData = bytes;
    return snapshot;
}

class CaptureCoordinatorTest : public testing::Test
{
protected:
    CaptureCoordinatorTest()
        : images(dir.path())
        , recognizer(engine)
    {
        resolver->setAnswer(page);
        coordinator = std::make_unique<CaptureCoordinator>(
            store, images, SourceResolverChain({ resolver }, 300ms, &clock), configuration, &clock,
            &recognizer);
    }

    ~CaptureCoordinatorTest() override
    {
        if (const auto gate = engine->gate())
            gate->open();
        captureTest::finish(coordinator->awaitRecognition());
    }

    void configure(const std::function<void(CaptureConfiguration &)> &change)
    {
        change(configuration);
        captureTest::finish(coordinator->update(configuration));
    }

    std::optional<ClipItem> copy(const PasteboardSnapshot &snapshot,
                                 std::optional<SourceApp> app = editor)
    {
        return result(coordinator->handle(snapshot, app));
    }

    QList<ClipItem> rows() const { return store->fetch(ClipStore::Query {}); }

    bool imageFilesExist(const QString &relativePath) const
    {
        return QFile::exists(images.imagesDirectory() + u'/' + relativePath)
            && QFile::exists(images.thumbsDirectory() + u'/' + relativePath);
    }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    std::shared_ptr<ClipStore> store = ClipStore::inMemory();
    ImageStore images;
    ManualClock clock;
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    std::shared_ptr<GatedEngine> engine = std::make_shared<GatedEngine>();
    TextRecognizer recognizer;
    CaptureConfiguration configuration;
    std::unique_ptr<CaptureCoordinator> coordinator;
};

TEST_F(CaptureCoordinatorTest, RecordsTextWithItsApplicationAndSource)
{
    const auto stored = copy(textCopy(QStringLiteral("  hello\n")));
    ASSERT_TRUE(stored && stored->id);
    EXPECT_EQ(stored->kind, ClipKind::text);
    EXPECT_EQ(stored->text, QStringLiteral("  hello\n"));
    EXPECT_EQ(stored->sourceAppBundleID, editor.bundleID);
    EXPECT_EQ(stored->sourceAppName, editor.name);
    EXPECT_EQ(stored->sourceURL, QStringLiteral("https://docs.example/a"));
    EXPECT_EQ(stored->sourceTitle, QStringLiteral("Doc A"));
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(CaptureCoordinatorTest, RepeatedCopyRefreshesOneRow)
{
    copy(textCopy(QStringLiteral("same")));
    clock.advance(1s);
    const auto second = copy(textCopy(QStringLiteral("same")));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->copyCount, 2);
    EXPECT_EQ(second->lastUsedAt, clock.now());
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(CaptureCoordinatorTest, PauseStopsCopiesAndScreenshotsAndKeepsSelfCopyWindow)
{
    ClipItem origin;
    origin.sourceAppName = QStringLiteral("Web Browser");
    origin.sourceURL = QStringLiteral("https://origin.example/");
    captureTest::finish(coordinator->expectSelfCopy(origin));
    configure([](auto &c) { c.isPaused = true; });

    EXPECT_EQ(copy(textCopy(QStringLiteral("paused"))), std::nullopt);
    const QString shot = writeFile(QStringLiteral("Screenshot_1.png"), png());
    EXPECT_EQ(result(coordinator->handleScreenshot(shot, clock.now(), editor)), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(resolver->calls(), 0);

    configure([](auto &c) { c.isPaused = false; });
    const auto stored = copy(textCopy(QStringLiteral("after pause")), self);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sourceAppName, QStringLiteral("Web Browser"));
    EXPECT_EQ(stored->sourceURL, QStringLiteral("https://origin.example/"));
}

TEST_F(CaptureCoordinatorTest, ExcludedCopiesAreDroppedBeforeTheLookup)
{
    struct Row
    {
        const char *name;
        std::function<void(PasteboardSnapshot &)> mark;
        SourceApp app;
    };
    const SourceApp keepass { QStringLiteral("org.keepassxc.keepassxc"),
                              QStringLiteral("KeePassXC"), 5 };
    const SourceApp excludedApp { QStringLiteral("com.example.Secret"), QStringLiteral("Secret"),
                                  6 };
    const Row table[] = {
        { "transient", [](auto &s) { s.isTransient = true; }, editor },
        { "file copy", [](auto &s) { s.hasFileURLs = true; }, editor },
        { "concealed", [](auto &s) { s.isConcealed = true; }, editor },
        { "password manager", [](auto &) {}, keepass },
        { "excluded application", [](auto &) {}, excludedApp },
        { "hint on excluded site",
          [](auto &s) { s.sourceURLHint = QUrl(QStringLiteral("https://login.bank.example/")); },
          editor },
    };
    configure([](auto &c) {
        c.exclusions = ExclusionPolicy({ QStringLiteral("com.example.Secret") }, true,
                                       { QStringLiteral("bank.example") });
    });
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        auto snapshot = textCopy(QString::fromLatin1(row.name));
        row.mark(snapshot);
        EXPECT_EQ(copy(snapshot, row.app), std::nullopt);
    }
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(resolver->calls(), 0);
}

TEST_F(CaptureCoordinatorTest, ConcealedCopyIsRecordedWhenPasswordsAreNotProtected)
{
    configure([](auto &c) { c.exclusions = ExclusionPolicy({}, false, {}); });
    auto snapshot = textCopy(QStringLiteral("visible on purpose"));
    snapshot.isConcealed = true;
    EXPECT_TRUE(copy(snapshot).has_value());
}

TEST_F(CaptureCoordinatorTest, SiteIsCheckedAfterTheLookupWithTheConfigurationOfThatMoment)
{
    resolver->setAnswer(
        SourceInfo { QUrl(QStringLiteral("https://www.mail.bank.example/inbox")), {} });
    configure([](auto &c) {
        c.exclusions = ExclusionPolicy({}, true, { QStringLiteral("bank.example") });
    });
    EXPECT_EQ(copy(textCopy(QStringLiteral("account number"))), std::nullopt);
    EXPECT_EQ(resolver->calls(), 1);

    // The site is excluded while the lookup of a copy is still running.
    configure([](auto &c) { c.exclusions = ExclusionPolicy(); });
    resolver->hold();
    auto pending = coordinator->handle(textCopy(QStringLiteral("in flight")), editor);
    ASSERT_TRUE(waitUntil([&] { return resolver->waiting() == 1; }));
    configure([](auto &c) {
        c.exclusions = ExclusionPolicy({}, true, { QStringLiteral("bank.example") });
    });
    resolver->release();
    EXPECT_EQ(result(pending), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(CaptureCoordinatorTest, OtherCallsRunWhileALookupIsPending)
{
    resolver->hold();
    auto slow = coordinator->handle(textCopy(QStringLiteral("first")), editor);
    ASSERT_TRUE(waitUntil([&] { return resolver->waiting() == 1; }));
    // No application: no lookup, recorded at once although the first copy still waits.
    const auto quick = copy(textCopy(QStringLiteral("second")), std::nullopt);
    ASSERT_TRUE(quick);
    EXPECT_FALSE(slow.isFinished());

    clock.advance(100ms);
    resolver->release();
    const auto first = result(slow);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->createdAt, clock.now()) << "dated after its lookup";
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(CaptureCoordinatorTest, SelfCopyWindow)
{
    ClipItem origin;
    origin.sourceAppBundleID = QStringLiteral("org.mozilla.firefox");
    origin.sourceAppName = QStringLiteral("Firefox");
    origin.sourceURL = QStringLiteral("https://origin.example/post");
    origin.sourceTitle = QStringLiteral("A post");

    captureTest::finish(coordinator->expectSelfCopy(origin));
    clock.advance(1s);
    auto transient = textCopy(QStringLiteral("ignored"));
    transient.isTransient = true;
    EXPECT_EQ(copy(transient, self), std::nullopt);
    const auto inherited = copy(textCopy(QStringLiteral("part of the post")), self);
    ASSERT_TRUE(inherited);
    EXPECT_EQ(inherited->sourceAppBundleID, origin.sourceAppBundleID);
    EXPECT_EQ(inherited->sourceAppName, origin.sourceAppName);
    EXPECT_EQ(inherited->sourceURL, origin.sourceURL);
    EXPECT_EQ(inherited->sourceTitle, origin.sourceTitle);
    EXPECT_EQ(resolver->calls(), 0);

    const auto next = copy(textCopy(QStringLiteral("window used up")), self);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->sourceAppBundleID, self.bundleID);

    captureTest::finish(coordinator->expectSelfCopy(origin));
    clock.advance(3s);
    const auto late = copy(textCopy(QStringLiteral("too late")), self);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->sourceAppBundleID, self.bundleID);
    EXPECT_EQ(late->sourceURL, QStringLiteral("https://docs.example/a"));
}

TEST_F(CaptureCoordinatorTest, SavesPicturesWithThumbnails)
{
    const QByteArray picture = png(640, 120);
    const auto stored = copy(imageCopy(picture));
    ASSERT_TRUE(stored && stored->imagePath);
    EXPECT_EQ(stored->kind, ClipKind::image);
    EXPECT_EQ(stored->imageWidth, 640);
    EXPECT_EQ(stored->imageHeight, 120);
    EXPECT_EQ(*stored->imagePath, stored->contentHash + QStringLiteral(".png"));
    EXPECT_TRUE(imageFilesExist(*stored->imagePath));
    QFile saved(images.imagesDirectory() + u'/' + *stored->imagePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), picture);
}

TEST_F(CaptureCoordinatorTest, FailedImageSaveRecordsNothing)
{
    CaptureLogCollector log;
    EXPECT_EQ(copy(imageCopy(QByteArray("not a picture"))), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith(QStringLiteral("error: Image save failed: ")));
}

TEST_F(CaptureCoordinatorTest, FailedWritesAreLoggedAndKeepWhatWasCommitted)
{
    CaptureLogCollector log;
    const auto sql = [&](const char *statement) {
        store->write([&](Connection &db) { db.executeScript(QString::fromLatin1(statement)); });
    };
    configure([](auto &c) {
        c.historyLimit = 1;
        c.recognizeText = false;
    });

    // The row cannot be written: nothing is recorded, the picture already saved stays and is
    // used again by the next save of the same picture.
    sql("CREATE TRIGGER refuse_insert BEFORE INSERT ON clip BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    const QByteArray picture = png(16, 9);
    EXPECT_EQ(copy(imageCopy(picture)), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
    sql("DROP TRIGGER refuse_insert;");
    const auto kept = copy(imageCopy(picture));
    ASSERT_TRUE(kept && kept->imagePath);
    EXPECT_TRUE(imageFilesExist(*kept->imagePath));

    // Trimming fails: the new row is recorded all the same, the clip that should have gone
    // keeps its files.
    sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON clip BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    clock.advance(1s);
    EXPECT_NE(copy(textCopy(QStringLiteral("newer"))), std::nullopt);
    // A trim that was still running when the trigger came may fail too, and asks for another.
    ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 2; }));
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(imageFilesExist(*kept->imagePath));

    const auto messages = log.messages();
    ASSERT_GE(messages.size(), 2);
    for (const auto &message : messages)
        EXPECT_TRUE(message.startsWith(QStringLiteral("error: Store failed: ")))
            << message.toStdString();
}

TEST_F(CaptureCoordinatorTest, TrimmingDeletesPicturesOfRemovedClips)
{
    configure([](auto &c) {
        c.historyLimit = 2;
        c.recognizeText = false;
    });
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        clock.advance(1s);
        const auto stored = copy(imageCopy(png(10 + i, 10)));
        ASSERT_TRUE(stored && stored->imagePath);
        paths.append(*stored->imagePath);
    }
    // The trim runs beside capture.
    ASSERT_TRUE(waitUntil([&] { return rows().size() == 2; }));
    captureTest::finish(coordinator->awaitRecognition());
    EXPECT_FALSE(QFile::exists(images.imagesDirectory() + u'/' + paths[0]));
    EXPECT_FALSE(QFile::exists(images.thumbsDirectory() + u'/' + paths[0]));
    EXPECT_TRUE(imageFilesExist(paths[1]));
    EXPECT_TRUE(imageFilesExist(paths[2]));

    configure([](auto &c) { c.historyLimit = 0; });
    for (int i = 0; i < 3; ++i)
        copy(textCopy(QStringLiteral("unlimited %1").arg(i)));
    EXPECT_EQ(rows().size(), 5);
}

TEST_F(CaptureCoordinatorTest, RecognitionRunsOncePerClipAndIsWrittenBack)
{
    engine->hold();
    const QByteArray picture = png(30, 30);
    const auto first = copy(imageCopy(picture));
    ASSERT_TRUE(first && first->id);
    ASSERT_TRUE(waitUntil([&] { return engine->gate()->waiters() == 1; }));
    copy(imageCopy(picture)); // the same picture while its recognition runs
    engine->gate()->open();
    captureTest::finish(coordinator->awaitRecognition());
    EXPECT_EQ(engine->calls(), 1);
    EXPECT_EQ(store->item(*first->id)->ocrText, QStringLiteral("Invoice 2024-117"));

    // A picture whose row already holds text is not recognised again.
    copy(imageCopy(picture));
    captureTest::finish(coordinator->awaitRecognition());
    EXPECT_EQ(engine->calls(), 1);

    configure([](auto &c) { c.recognizeText = false; });
    copy(imageCopy(png(31, 31)));
    captureTest::finish(coordinator->awaitRecognition());
    EXPECT_EQ(engine->calls(), 1);
}

TEST_F(CaptureCoordinatorTest, DeletingDuringRecognitionRemovesRowAndFiles)
{
    engine->hold();
    const auto stored = copy(imageCopy(png(20, 20)));
    ASSERT_TRUE(stored && stored->id && stored->imagePath);
    ASSERT_TRUE(waitUntil([&] { return engine->gate()->waiters() == 1; }));

    captureTest::finish(coordinator->deleteClip(*stored->id));
    EXPECT_EQ(store->item(*stored->id), std::nullopt);
    EXPECT_FALSE(QFile::exists(images.imagesDirectory() + u'/' + *stored->imagePath));
    EXPECT_FALSE(QFile::exists(images.thumbsDirectory() + u'/' + *stored->imagePath));

    engine->gate()->open();
    captureTest::finish(coordinator->awaitRecognition());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(CaptureCoordinatorTest, ClearHistoryRemovesEveryClipAndPicture)
{
    configure([](auto &c) { c.recognizeText = false; });
    const auto picture = copy(imageCopy(png(12, 12)));
    copy(textCopy(QStringLiteral("text")));
    ASSERT_TRUE(picture && picture->imagePath);
    captureTest::finish(coordinator->clearHistory());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(QFile::exists(images.imagesDirectory() + u'/' + *picture->imagePath));
}

TEST_F(CaptureCoordinatorTest, ScreenshotIsReadAgainAfterAPause)
{
    const QString path = writeFile(QStringLiteral("Screenshot_20260305_140709.png"), "partial");
    const QDateTime takenAt = clock.now().addSecs(-5);
    auto pending = coordinator->handleScreenshot(path, takenAt, editor);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingSleeps() == 1; }));
    EXPECT_EQ(clock.requestedSleeps().last(), 300ms);

    const QByteArray jpeg = captureTest::encoded(captureTest::image(50, 40), "jpeg");
    writeFile(QStringLiteral("Screenshot_20260305_140709.png"), jpeg);
    clock.advance(300ms);
    const auto stored = result(pending);
    ASSERT_TRUE(stored && stored->imagePath);
    EXPECT_EQ(stored->kind, ClipKind::screenshot);
    EXPECT_EQ(stored->createdAt, takenAt);
    EXPECT_EQ(stored->imageWidth, 50);
    ClassifiedContent content;
    content.kind = ClipKind::screenshot;
    content.pngData = jpeg;
    EXPECT_EQ(stored->contentHash, ContentHash::compute(content)) << "hashed over the file's bytes";
    EXPECT_EQ(stored->sourceURL, QStringLiteral("https://docs.example/a"));
}

TEST_F(CaptureCoordinatorTest, UnreadableOrOversizedScreenshotsAreSkippedWithAMessage)
{
    CaptureLogCollector log;
    const QString broken = writeFile(QStringLiteral("Screenshot broken.png"), "never an image");
    auto pending = coordinator->handleScreenshot(broken, clock.now(), editor);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingSleeps() == 1; }));
    clock.advance(300ms);
    EXPECT_EQ(result(pending), std::nullopt);

    const QString huge = writeFile(QStringLiteral("Screenshot huge.png"),
                                   QByteArray(CaptureCoordinator::maxScreenshotBytes + 1, 'x'));
    EXPECT_EQ(result(coordinator->handleScreenshot(huge, clock.now(), editor)), std::nullopt);
    EXPECT_EQ(clock.requestedSleeps().size(), 1) << "an oversized file is not read again";

    EXPECT_EQ(log.messages(),
              (QStringList {
                  QStringLiteral("info: Skipped screenshot Screenshot broken.png: unreadable"),
                  QStringLiteral("info: Skipped screenshot Screenshot huge.png: unreadable") }));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(CaptureCoordinatorTest, ScreenshotsFollowTheirSwitchAndTheSiteRuleOnly)
{
    const QString path = writeFile(QStringLiteral("Screenshot_2.png"), png());
    configure([](auto &c) { c.captureScreenshots = false; });
    EXPECT_EQ(result(coordinator->handleScreenshot(path, clock.now(), editor)), std::nullopt);

    const SourceApp excludedApp { QStringLiteral("com.example.Secret"), QStringLiteral("Secret"),
                                  6 };
    configure([](auto &c) {
        c.captureScreenshots = true;
        c.exclusions = ExclusionPolicy({ QStringLiteral("com.example.Secret") }, true,
                                       { QStringLiteral("docs.example") });
    });
    EXPECT_EQ(result(coordinator->handleScreenshot(path, clock.now(), excludedApp)), std::nullopt)
        << "the page in front is on an excluded site";
    resolver->setAnswer(std::nullopt);
    EXPECT_TRUE(result(coordinator->handleScreenshot(path, clock.now(), excludedApp)).has_value())
        << "application exclusions do not apply to screenshots";
}

TEST_F(CaptureCoordinatorTest, PasswordRepublishedWithoutItsMarkIsNotRecorded)
{
    auto secret = textCopy(QStringLiteral("hunter2"));
    secret.isConcealed = true;
    EXPECT_EQ(copy(secret), std::nullopt);
    // The desktop keeps a copy of the last text and offers it again, unmarked, once the
    // password manager has quit.
    EXPECT_EQ(copy(textCopy(QStringLiteral("hunter2")), std::nullopt), std::nullopt);

    // Also when the marked copy arrived while capture was paused.
    configure([](auto &c) { c.isPaused = true; });
    auto pausedSecret = textCopy(QStringLiteral("correct horse"));
    pausedSecret.isConcealed = true;
    copy(pausedSecret);
    configure([](auto &c) { c.isPaused = false; });
    EXPECT_EQ(copy(textCopy(QStringLiteral("correct horse"))), std::nullopt);

    EXPECT_TRUE(copy(textCopy(QStringLiteral("an ordinary note"))).has_value());
    EXPECT_EQ(rows().size(), 1);

    configure([](auto &c) { c.exclusions = ExclusionPolicy({}, false, {}); });
    EXPECT_TRUE(copy(textCopy(QStringLiteral("hunter2"))).has_value())
        << "recorded like any copy once passwords are not protected";
}

TEST_F(CaptureCoordinatorTest, PasswordsAreRememberedForTheSessionWithoutSurroundingSpace)
{
    auto secret = textCopy(QStringLiteral("hunter2"));
    secret.isConcealed = true;
    copy(secret);
    // Many more passwords later in the session, all remembered too.
    for (int i = 0; i < 400; ++i) {
        auto other = textCopy(QStringLiteral("password %1").arg(i));
        other.isConcealed = true;
        copy(other);
    }
    EXPECT_EQ(copy(textCopy(QStringLiteral("  hunter2\n")), std::nullopt), std::nullopt);
    EXPECT_EQ(copy(textCopy(QStringLiteral("password 0 "))), std::nullopt);
    EXPECT_TRUE(rows().isEmpty());
}

PasteboardSnapshot fromClient(PasteboardSnapshot snapshot, quint32 client)
{
    snapshot.origin.ownerClient = client;
    snapshot.origin.ownerWindow = client + 1;
    return snapshot;
}

// A clipboard tool that keeps the clipboard of an application that quit offers its content
// again from its own client. A dropped copy stays dropped; nothing is refreshed.
TEST_F(CaptureCoordinatorTest, ReofferOfADroppedCopyRecordsNothing)
{
    const SourceApp keepass { QStringLiteral("org.keepassxc.keepassxc"),
                              QStringLiteral("KeePassXC"), 5 };
    const SourceApp excludedApp { QStringLiteral("com.example.Secret"), QStringLiteral("Secret"),
                                  6 };
    struct Row
    {
        const char *name;
        std::function<void(PasteboardSnapshot &)> mark;
        SourceApp app;
        bool paused = false;
    };
    const Row table[] = {
        { "paused", [](auto &) {}, editor, true },
        { "password manager", [](auto &) {}, keepass },
        { "excluded application", [](auto &) {}, excludedApp },
        { "concealed", [](auto &s) { s.isConcealed = true; }, editor },
    };
    configure([](auto &c) {
        c.exclusions = ExclusionPolicy({ QStringLiteral("com.example.Secret") }, true, {});
    });
    constexpr quint32 application = 0x400000;
    constexpr quint32 manager = 0xa00000;
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        // Recorded once before, so that a refresh would show.
        const QString text = QStringLiteral("kept %1").arg(QLatin1String(row.name));
        const auto before = copy(fromClient(textCopy(text), 0x200000));
        if (row.paused)
            configure([](auto &c) { c.isPaused = true; });
        auto dropped = fromClient(textCopy(text), application);
        row.mark(dropped);
        clock.advance(1s);
        EXPECT_EQ(copy(dropped, row.app), std::nullopt);
        if (row.paused)
            configure([](auto &c) { c.isPaused = false; });
        clock.advance(1s);
        EXPECT_EQ(copy(fromClient(textCopy(text), manager), std::nullopt), std::nullopt);
        ASSERT_TRUE(before);
        const auto all = rows();
        const auto now = std::find_if(all.cbegin(), all.cend(),
                                      [&](const ClipItem &item) { return item.text == text; });
        ASSERT_NE(now, all.cend());
        EXPECT_EQ(now->copyCount, before->copyCount);
        EXPECT_EQ(now->lastUsedAt, before->lastUsedAt);
    }

    // The same client copying the same content again is a copy; so is any copy once another
    // one has been recorded in between.
    configure([](auto &c) { c.isPaused = true; });
    copy(fromClient(textCopy(QStringLiteral("copied twice")), application));
    configure([](auto &c) { c.isPaused = false; });
    EXPECT_TRUE(copy(fromClient(textCopy(QStringLiteral("copied twice")), application)));
    copy(fromClient(textCopy(QStringLiteral("dropped, then another copy")), application), keepass);
    copy(fromClient(textCopy(QStringLiteral("in between")), application));
    EXPECT_TRUE(
        copy(fromClient(textCopy(QStringLiteral("dropped, then another copy")), manager)));

    // A copy of files in between ends the re-offer window too.
    copy(fromClient(textCopy(QStringLiteral("dropped, then files")), application), keepass);
    auto files = fromClient(PasteboardSnapshot {}, application);
    files.hasFileURLs = true;
    copy(files);
    EXPECT_TRUE(copy(fromClient(textCopy(QStringLiteral("dropped, then files")), manager)));

    // A mirrored mouse selection is transient; copying the same text on purpose is a copy.
    auto mirrored = fromClient(textCopy(QStringLiteral("selected, then copied")), manager);
    mirrored.isTransient = true;
    EXPECT_EQ(copy(mirrored), std::nullopt);
    EXPECT_TRUE(copy(fromClient(textCopy(QStringLiteral("selected, then copied")), application)));
}

} // namespace
