/*
 * Runs a whole AppContainer on fake desktop services to check how copies become history entries
 * and how settings and global shortcut presses reach capture, paste, the screenshot watcher and
 * keyword expansion. It also checks what the user is told when a save fails or the history file
 * disappears. Each fixture test gets its container from build(), which keeps raw pointers to the
 * fakes so the test can drive and inspect them after the container takes the platform. Most checks
 * are asynchronous: copyText writes the in-memory pasteboard, and recorded, waitUntil and settle
 * poll until the container has acted.
 */
#include "app/shell/AppContainer.h"

#include "core/capture/ScreenshotWatcher.h"
#include "core/paste/KeywordExpander.h"
#include "core/paste/PasteService.h"
#include "core/settings/AppSettings.h"
#include "core/settings/GlobalShortcuts.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ClipStore.h"
#include "tests/app/shell/FakeDesktop.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

namespace {

// The fake workspace reports this as the front application. The pid is also the key that
// FakeAccessibility::setApplication uses, so the keyword test passes 4242 to both.
RunningApplication application(const QString &id, const QString &name, qint32 pid)
{
    return RunningApplication { id, name, pid };
}

// A container on the test doubles, with an in-memory history and settings.
class AppContainerTest : public ::testing::Test
{
protected:
    // Every test starts on a fresh in-memory history; a test that needs a different store, or a
    // clean slate in a loop, calls build again.
    void SetUp() override
    {
        // The temporary folder holds both the fake screenshot folder and the image store, so build
        // depends on it being valid.
        ASSERT_TRUE(m_dir.isValid());
        build(ClipStore::inMemory());
    }

    // A container over `store` (replacing the one there is).
    void build(std::shared_ptr<ClipStore> store)
    {
        // The old container goes first, so at most one container is alive at a time, even when a
        // test rebuilds inside a loop.
        m_container.reset();
        FakeDesktop desktop(m_dir.filePath(QStringLiteral("shots")));
        // The pointers are copied before desktop.platform is moved into the container below. After
        // build returns, tests reach the fakes only through these copies.
        m_pasteboard = desktop.pasteboard;
        m_workspace = desktop.workspace;
        m_listener = desktop.listener;
        m_accessibility = desktop.accessibility;
        m_keys = desktop.keys;
        m_interceptor = desktop.interceptor;
        m_registrar = desktop.registrar;
        AppPlatform &platform = desktop.platform;
        // Each watcher the container asks for replaces the one remembered before, so m_lastWatcher
        // is always the newest. A test fires its change by hand.
        platform.makeFolderWatcher = [this] {
            auto watcher = std::make_unique<FakeFolderWatcher>();
            m_lastWatcher = watcher.get();
            return watcher;
        };
        // Each notice is stored as "title\nbody", so a test can match the title with startsWith
        // and look for words in the body with contains.
        platform.tellUser = [this](const QString &title, const QString &body) {
            m_told << title + u'\n' + body;
        };

        // The test keeps its own pointer to the raw settings store so it can write a value past
        // AppSettings, the way a hand edit of the settings file would.
        auto settingsStore = std::make_unique<MemorySettingsStore>();
        m_settingsStore = settingsStore.get();
        auto settings = std::make_unique<AppSettings>(std::move(settingsStore));
        m_settings = settings.get();
        m_store = std::move(store);
        // The store is shared: the test reads the history through its own reference while the
        // container writes to it.
        m_container = std::make_unique<AppContainer>(std::move(settings), m_store,
                                                     ImageStore(m_dir.path()), std::move(platform));
    }

    void copyText(const QString &text)
    {
        // Writes a single plain UTF-8 text entry, replacing whatever the pasteboard held.
        m_pasteboard->setContent({ { QStringLiteral("text/plain;charset=utf-8"), text.toUtf8() } });
    }

    bool recorded(const QString &text, int timeoutMs = 5000)
    {
        // Each poll fetches the full default listing and looks for an exact text match. A timeout
        // of 0 is used only after settle(), to ask whether an already handled copy left a clip.
        return waitUntil(
            [&] {
                const auto items = m_store->fetch(ClipStore::Query {});
                return std::any_of(items.cbegin(), items.cend(),
                                   [&](const ClipItem &item) { return item.text == text; });
            },
            std::chrono::milliseconds(timeoutMs));
    }

    // Waits for a marker copy; everything copied before it has been handled by then.
    void settle()
    {
        // The counter makes every marker distinct; the second call waits for "marker 2", so a
        // marker from an earlier call cannot end this wait. Each marker adds one clip, which the
        // count checks include.
        const QString marker = QStringLiteral("marker %1").arg(++m_markers);
        copyText(marker);
        ASSERT_TRUE(recorded(marker));
    }

    // Presses the default combination of the global shortcut `name`.
    void press(const QString &name)
    {
        // The default combination is dereferenced unchecked, so tests pass only names that have
        // one.
        m_registrar->press(*GlobalShortcuts::defaultCombination(name));
    }

    // The temporary folder is removed when the fixture is destroyed, taking screenshots and
    // on-disk histories with it.
    QTemporaryDir m_dir;
    // Non-owning pointers to the current FakeDesktop's fakes; each build replaces them.
    FakeKeyboardListener *m_listener = nullptr;
    FakeAccessibility *m_accessibility = nullptr;
    FakeKeySender *m_keys = nullptr;
    FakePasteKeyInterceptor *m_interceptor = nullptr;
    FakeFolderWatcher *m_lastWatcher = nullptr; // the latest one the container asked for
    MemorySettingsStore *m_settingsStore = nullptr;
    FakeShortcutRegistrar *m_registrar = nullptr;
    InMemoryPasteboard *m_pasteboard = nullptr;
    FakeWorkspace *m_workspace = nullptr;
    AppSettings *m_settings = nullptr;
    // Shared with the container. A test drops its reference when the container swaps in a new
    // store, so the old store can be destroyed.
    std::shared_ptr<ClipStore> m_store;
    std::unique_ptr<AppContainer> m_container;
    int m_markers = 0;
    QStringList m_told; // what the user was told: title, a line break, the text
};

// Clipboard content present before start counts as already seen. After settle, only the marker is
// stored, hence a count of 1.
TEST_F(AppContainerTest, WhatWasOnTheClipboardBeforeStartIsNeverRecorded)
{
    copyText(QStringLiteral("before start"));
    m_container->start();
    settle();
    EXPECT_FALSE(recorded(QStringLiteral("before start"), 0));
    EXPECT_EQ(m_store->count(), 1);
}

TEST_F(AppContainerTest, CopyIsAttributedToTheApplicationInFrontWhenNoticed)
{
    // The front application is set before the copy is made, so the clip takes its source from the
    // workspace at the moment the copy is noticed.
    m_workspace->setFrontApplication(
        application(QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), 4242));
    m_container->start();
    copyText(QStringLiteral("from the editor"));
    ASSERT_TRUE(recorded(QStringLiteral("from the editor")));
    // The history holds only this clip, so the first item of the default listing is it.
    const ClipItem item = m_store->fetch(ClipStore::Query {}).first();
    EXPECT_EQ(item.sourceAppBundleID, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(item.sourceAppName, QStringLiteral("Text Editor"));
}

// Every change of the pause switch reaches capture, not only the first one.
TEST_F(AppContainerTest, PauseSwitchReachesCaptureEachTime)
{
    // The four steps alternate the switch, so each change is a real one. A capture that reacted
    // only to the first change would record "paused again" or miss "after resuming".
    m_container->start();
    struct Step
    {
        bool paused;
        const char *text;
    };
    for (const Step step : { Step { true, "while paused" }, Step { false, "after resuming" },
                             Step { true, "paused again" }, Step { false, "resumed again" } }) {
        SCOPED_TRACE(step.text);
        m_settings->setIsPaused(step.paused);
        // The reaction runs from the event loop after the change.
        QCoreApplication::processEvents();
        copyText(QString::fromUtf8(step.text));
        // Unpausing and settling proves the monitor has looked at the clipboard since. The
        // zero-timeout check then shows the paused copy was dropped rather than picked up late.
        if (step.paused) {
            m_settings->setIsPaused(false);
            QCoreApplication::processEvents();
            settle();
            EXPECT_FALSE(recorded(QString::fromUtf8(step.text), 0));
            // Pause is restored so that the next step, which unpauses, is a real change of the
            // setting.
            m_settings->setIsPaused(true);
            QCoreApplication::processEvents();
        } else {
            EXPECT_TRUE(recorded(QString::fromUtf8(step.text)));
        }
    }
}

TEST_F(AppContainerTest, ScreenshotWatcherFollowsItsSetting)
{
    // The test relies on fresh settings having screenshot capture on.
    ASSERT_TRUE(m_settings->captureScreenshots());
    m_container->start();
    ASSERT_NE(m_container->screenshotWatcher(), nullptr);
    // The watcher uses the folder handed to FakeDesktop in build.
    EXPECT_EQ(m_container->screenshotWatcher()->directory(),
              m_dir.filePath(QStringLiteral("shots")));

    m_settings->setCaptureScreenshots(false);
    // The watcher is removed and recreated from the event loop, not inside the setter, hence the
    // waits.
    ASSERT_TRUE(waitUntil([&] { return m_container->screenshotWatcher() == nullptr; }));

    m_settings->setCaptureScreenshots(true);
    ASSERT_TRUE(waitUntil([&] { return m_container->screenshotWatcher() != nullptr; }));
}

// A second start must not add a second capture path. A doubled monitor would store the same text
// twice, raising copyCount to 2.
TEST_F(AppContainerTest, StartTwiceStartsOnce)
{
    m_container->start();
    const ScreenshotWatcher *watcher = m_container->screenshotWatcher();
    m_container->start();
    EXPECT_EQ(m_container->screenshotWatcher(), watcher);
    copyText(QStringLiteral("once"));
    ASSERT_TRUE(recorded(QStringLiteral("once")));
    EXPECT_EQ(m_store->fetch(ClipStore::Query {}).first().copyCount, 1);
}

// A full disk (here: a database that may not grow) loses copies; the user hears of it once,
// not once per copy, and again only after copies were saved in between.
TEST_F(AppContainerTest, CopiesThatCannotBeSavedAreToldOncePerSpell)
{
    // Capping the database at its current page count makes any insert that needs a new page fail,
    // as it would on a full disk.
    m_store->write([](Connection &db) {
        const qint64 pages = db.prepareUncached(u"PRAGMA page_count"_qs).scalarInt64();
        db.prepareUncached(u"PRAGMA max_page_count = "_qs + QString::number(pages)).execute();
    });
    // A message handler must be a plain function pointer, so the lambda cannot capture. The
    // counter is static and reset here because it outlives a single run of the test.
    static std::atomic<int> failures = 0;
    failures = 0;
    // The previous handler is kept so it can be reinstalled once the failures have been counted.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (message.startsWith(u"A copy could not be saved"_qs))
                ++failures;
        });
    m_container->start();
    int copies = 0;
    // Each text, repeated 2000 times, is large enough to need new pages; "lost one " is 9
    // characters, giving 18000. The trailing space keeps the repeats apart.
    for (const QString &text : { u"lost one "_qs, u"lost two "_qs, u"lost three "_qs }) {
        copyText(text.repeated(2000));
        ++copies;
        // Waiting for each failure before the next copy keeps the three failures distinct, so one
        // notice for three failures is a real result.
        ASSERT_TRUE(waitUntil([&] { return failures == copies; }));
    }
    ASSERT_EQ(m_told.size(), 1);
    EXPECT_TRUE(m_told.first().startsWith(u"Quillet cannot save your copies\n"_qs));
    EXPECT_TRUE(m_told.first().contains(u"is full"_qs)) << m_told.first().toStdString();
    // The notice says what went wrong without quoting any clip text.
    EXPECT_FALSE(m_told.first().contains(u"lost"_qs));
    EXPECT_EQ(m_store->count(), 0);

    // Space again: copies are saved; when the disk fills up once more, the user hears of it
    // again.
    m_store->write([](Connection &db) {
        // Lifting the cap lets the settle marker be saved. That successful save ends the spell, so
        // the next failure below produces a second notice.
        db.prepareUncached(u"PRAGMA max_page_count = 1000000"_qs).execute();
    });
    settle();
    m_store->write([](Connection &db) {
        const qint64 pages = db.prepareUncached(u"PRAGMA page_count"_qs).scalarInt64();
        db.prepareUncached(u"PRAGMA max_page_count = "_qs + QString::number(pages)).execute();
    });
    copyText(u"lost four "_qs.repeated(2000));
    ++copies;
    ASSERT_TRUE(waitUntil([&] { return failures == copies; }));
    qInstallMessageHandler(previous);
    EXPECT_EQ(m_told.size(), 2);
}

// The history file deleted while the program runs: the copy made next goes into a new history
// at the same place, and the user is told.
TEST_F(AppContainerTest, ADeletedHistoryIsReplacedByANewOne)
{
    // The history sits in a subfolder of the temporary folder, and the container is told to watch
    // that file before it starts.
    const QString path = m_dir.filePath(u"Tolva/clips.sqlite"_qs);
    build(ClipStore::onDisk(path));
    m_container->watchHistoryFile(path);
    m_container->start();
    copyText(u"in the old history"_qs);
    ASSERT_TRUE(recorded(u"in the old history"_qs));
    // The test drops its own reference, so the weak pointer expires only when the container lets
    // go of the old store.
    const std::weak_ptr<ClipStore> old = m_store;
    m_store.reset();

    ASSERT_TRUE(QFile::remove(path));
    copyText(u"in the new history"_qs);
    // Both conditions are needed: a replacement store is in place, and the one whose file was
    // deleted is gone.
    ASSERT_TRUE(waitUntil([&] { return m_container->store() != nullptr && old.expired(); }));
    m_store = m_container->store();
    EXPECT_TRUE(recorded(u"in the new history"_qs));
    EXPECT_EQ(m_store->count(), 1);
    ASSERT_EQ(m_told.size(), 1);
    EXPECT_TRUE(m_told.first().startsWith(u"Quillet started a new history\n"_qs));
    EXPECT_TRUE(m_told.first().contains(path));
    // Masking out the owner and user read/write bits must leave nothing, so the new file grants no
    // access to group or others.
    EXPECT_EQ(QFileInfo(path).permissions()
                  & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    // What the new history holds survives a fresh open of the file.
    m_container.reset();
    m_store.reset();
    EXPECT_EQ(ClipStore::onDisk(path)->count(), 1);
}

// A text clip with an HTML flavour, last used `minutesAgo` minutes ago.
ClipItem storedText(ClipStore &store, const QString &text, int minutesAgo, bool pinned = false)
{
    // Puts a clip straight into the store, bypassing capture. createdAt and lastUsedAt are both
    // back-dated, so with minutes 30, 20 and 10 the 10-minute clip leads the default listing.
    ClipItem item;
    item.kind = ClipKind::text;
    item.text = text;
    item.html = u"<b>"_qs + text + u"</b>"_qs;
    // The hash is the hex SHA-256 of the text, so clips with different texts never share a hash
    // here.
    item.contentHash = QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    item.lastUsedAt = item.createdAt;
    item.byteSize = int(text.toUtf8().size());
    ClipItem stored = store.upsert(item);
    // Pinning needs the id, which exists only after the upsert. The returned copy is updated to
    // match what the store now holds.
    if (pinned) {
        store.setPinned(*stored.id, true);
        stored.isPinned = true;
    }
    return stored;
}

// Returns the first entry of the given type, or an empty string. An absent flavour and an empty
// one therefore look the same, which the HTML check relies on.
QString entry(const QList<PasteboardEntry> &entries, const QString &type)
{
    for (const PasteboardEntry &e : entries) {
        if (e.type == type)
            return QString::fromUtf8(e.bytes);
    }
    return {};
}

// A window id registered with the fake key sender; editor + 1 is a second, distinct window.
constexpr KeySender::WindowId editor = 0x400001;

// A press of a paste shortcut writes the right clip in the right form, stamps it as used, sends
// Ctrl+V to the window that had the keyboard at the press, and records no copy.
TEST_F(AppContainerTest, PasteShortcutsPasteTheirClipIntoTheWindowOfThePress)
{
    // Each row rebuilds the store so it starts from the same three clips. Listing order is newest,
    // older, oldest, so pasteSecond should take "older".
    struct Case
    {
        const char *shortcut;
        const char *pasted;
        bool rich;
    };
    for (const Case row :
         { Case { "pasteLatest", "newest", true }, Case { "pasteLatestPlain", "newest", false },
           Case { "pasteSecond", "older", true } }) {
        SCOPED_TRACE(row.shortcut);
        build(ClipStore::inMemory());
        m_keys->addWindow(editor, { u"gedit"_qs, u"Gedit"_qs });
        m_keys->addWindow(editor + 1, { u"other"_qs, u"Other"_qs });
        m_keys->setActive(editor);
        storedText(*m_store, u"oldest"_qs, 30);
        const ClipItem older = storedText(*m_store, u"older"_qs, 20);
        const ClipItem newest = storedText(*m_store, u"newest"_qs, 10);
        const ClipItem pasted = QLatin1StringView(row.pasted) == u"older" ? older : newest;
        m_container->start();

        press(QString::fromLatin1(row.shortcut));
        // The target is recorded when the shortcut is pressed; the wait ends once the paste
        // service has taken the editor as its target.
        ASSERT_TRUE(waitUntil([&] { return m_container->paste().pasteTarget() == editor; }));
        // Something else takes the keyboard before the keystroke: it goes to the editor.
        m_keys->setActive(editor + 1);
        const QList<PasteboardEntry> written = m_pasteboard->content();
        EXPECT_EQ(entry(written, u"text/plain;charset=utf-8"_qs), pasted.text);
        // Rich rows write the HTML flavour that storedText gave every clip; the plain row writes
        // none.
        EXPECT_EQ(entry(written, u"text/html"_qs).isEmpty(), !row.rich);

        ASSERT_TRUE(waitUntil([&] { return !m_keys->sent().isEmpty(); }));
        EXPECT_EQ(m_keys->activeWindow(), editor);
        // The expected order is Ctrl down, V down, V up, Ctrl up.
        const QList<KeySender::Stroke> chord { { FakeKeySender::controlKey, true },
                                               { FakeKeySender::vKey, true },
                                               { FakeKeySender::vKey, false },
                                               { FakeKeySender::controlKey, false } };
        EXPECT_EQ(m_keys->sent(), chord);

        // The pasted clip's new last use must be later than the newest clip's old stamp, which
        // shows it was stamped at paste time.
        EXPECT_TRUE(
            waitUntil([&] { return m_store->item(*pasted.id)->lastUsedAt > newest.lastUsedAt; }));
        // The paste is not a copy, though the monitor has polled since: a later copy adds its
        // clip, the paste nothing.
        waitUntil([] { return false; }, 3 * AppContainer::pollInterval);
        settle();
        EXPECT_EQ(m_store->count(), 4);
        EXPECT_EQ(m_store->item(*pasted.id)->copyCount, 1);
    }
}

TEST_F(AppContainerTest, PasteLatestTakesAPinnedClipFirstAsTheDefaultListingDoes)
{
    // The pinned clip is an hour old but still comes first in the default listing. The expectation
    // is taken from that listing rather than hard-coded.
    m_keys->setActive(editor);
    storedText(*m_store, u"pinned long ago"_qs, 60, true);
    storedText(*m_store, u"newest"_qs, 1);
    const QList<ClipItem> listing = m_store->fetch(ClipStore::Query {});
    m_container->start();
    press(u"pasteLatest"_qs);
    // Checked with no wait, so the clip is on the pasteboard by the time press returns.
    EXPECT_EQ(entry(m_pasteboard->content(), u"text/plain;charset=utf-8"_qs), listing.first().text);
    ASSERT_TRUE(waitUntil([&] { return !m_keys->sent().isEmpty(); }));
}

TEST_F(AppContainerTest, PasteShortcutsWithNothingToPasteDoNothing)
{
    struct Case
    {
        const char *shortcut;
        int clips;
    };
    // With no clips, pasteSecond on a single clip, and togglePanel (not a paste shortcut) with two
    // clips, the clipboard text and the key sender must both stay untouched.
    for (const Case row : { Case { "pasteLatest", 0 }, Case { "pasteLatestPlain", 0 },
                            Case { "pasteSecond", 1 }, Case { "togglePanel", 2 } }) {
        SCOPED_TRACE(row.shortcut);
        build(ClipStore::inMemory());
        m_keys->setActive(editor);
        for (int i = 0; i < row.clips; ++i)
            storedText(*m_store, u"clip %1"_qs.arg(i), 10 + i);
        copyText(u"on the clipboard"_qs);
        m_container->start();

        press(QString::fromLatin1(row.shortcut));
        // Longer than the pause before a keystroke.
        QThread::msleep(3 * PasteService::refocusPause.count());
        QCoreApplication::processEvents();
        EXPECT_EQ(entry(m_pasteboard->content(), u"text/plain;charset=utf-8"_qs),
                  u"on the clipboard"_qs);
        EXPECT_TRUE(m_keys->sent().isEmpty());
    }
}

// `quillet stack 3 9 2 1 3`: the clips at positions 3, 2 and 1 of the default listing, one per
// Ctrl+V (the first included); the missing and repeated positions are skipped; the stacked clips
// are stamped as used; a clip deleted meanwhile is not pasted; nothing is recorded as a copy.
TEST_F(AppContainerTest, StackedPositionsPasteOnePerCtrlV)
{
    // The default listing is 1 newest, 2 middle, 3 oldest. From {3, 9, 2, 1, 3}, 9 is past the end
    // and the second 3 repeats, leaving oldest, middle and newest, so the call returns 3.
    const ClipItem oldest = storedText(*m_store, u"oldest"_qs, 30);
    const ClipItem middle = storedText(*m_store, u"middle"_qs, 20);
    const ClipItem newest = storedText(*m_store, u"newest"_qs, 10);
    m_container->start();

    ASSERT_EQ(m_container->stackPositions({ 3, 9, 2, 1, 3 }), 3);
    EXPECT_TRUE(
        waitUntil([&] { return m_store->item(*middle.id)->lastUsedAt > newest.lastUsedAt; }));
    // Middle is deleted after it was stacked but before its turn.
    m_store->deleteClip(*middle.id);

    using Outcome = FakePasteKeyInterceptor::Outcome;
    const auto clipboard = [&] {
        return entry(m_pasteboard->content(), u"text/plain;charset=utf-8"_qs);
    };
    // Each simulated Ctrl+V puts the next clip in place: oldest is delivered, the deleted middle's
    // press is dropped with the clipboard unchanged, and newest is delivered. Afterwards the stack
    // is empty, so the fourth press is not caught.
    EXPECT_EQ(m_interceptor->press(), Outcome::delivered);
    EXPECT_EQ(clipboard(), oldest.text);
    EXPECT_EQ(m_interceptor->press(), Outcome::dropped);
    EXPECT_EQ(clipboard(), oldest.text);
    EXPECT_EQ(m_interceptor->press(), Outcome::delivered);
    EXPECT_EQ(clipboard(), newest.text);
    EXPECT_EQ(m_interceptor->press(), Outcome::notCaught);
    // The user's own Ctrl+V does the pasting, so the program sends no keys.
    EXPECT_TRUE(m_keys->sent().isEmpty());

    waitUntil([] { return false; }, 3 * AppContainer::pollInterval);
    settle();
    // One clip deleted (3 become 2) plus the settle marker gives 3, so none of the stacked writes
    // counted as a copy.
    EXPECT_EQ(m_store->count(), 3);
}

TEST_F(AppContainerTest, StackWithoutAnyClipThereDoesNothing)
{
    storedText(*m_store, u"only"_qs, 10);
    copyText(u"on the clipboard"_qs);
    m_container->start();
    // Positions 2 and 40 are both past a one-clip history, so nothing is stacked, the interceptor
    // stays unarmed and the clipboard keeps its text.
    EXPECT_EQ(m_container->stackPositions({ 2, 40 }), 0);
    EXPECT_FALSE(m_interceptor->isArmed());
    EXPECT_EQ(entry(m_pasteboard->content(), u"text/plain;charset=utf-8"_qs),
              u"on the clipboard"_qs);
}

TEST_F(AppContainerTest, PauseShortcutSwitchesThePauseEachPress)
{
    m_container->start();
    ASSERT_FALSE(m_settings->isPaused());
    // The shortcut flips the setting at once (checked with no wait). The processEvents calls then
    // let capture react before each copy.
    press(u"pauseCapture"_qs);
    EXPECT_TRUE(m_settings->isPaused());
    QCoreApplication::processEvents();
    copyText(u"while paused"_qs);
    press(u"pauseCapture"_qs);
    EXPECT_FALSE(m_settings->isPaused());
    QCoreApplication::processEvents();
    settle();
    EXPECT_FALSE(recorded(u"while paused"_qs, 0));
    EXPECT_TRUE(m_keys->sent().isEmpty());
}

TEST_F(AppContainerTest, ShortcutsAndLinkCleaningFollowTheSettings)
{
    m_container->start();
    // At start, every named global shortcut is registered.
    EXPECT_EQ(m_registrar->active().size(), GlobalShortcuts::names().size());
    const KeyCombination other { KeyCombination::Modifier::Control | KeyCombination::Modifier::Alt,
                                 u"N"_qs };
    m_settings->setShortcut(u"pasteLatest"_qs, other);
    // Checked with no wait, so a changed shortcut is re-registered when the setting changes.
    EXPECT_EQ(m_registrar->active().value(u"pasteLatest"_qs), other);

    m_settings->setCleanLinks(true);
    EXPECT_TRUE(m_container->paste().cleanLinks());
}

TEST_F(AppContainerTest, AShortcutEditedInTheSettingsFileIsTakenInWhileRunning)
{
    const QString file = m_dir.filePath(u"config/Quillet.conf"_qs);
    // Must be called before start; the container then watches the file's folder, not the file
    // itself.
    m_container->followSettingsFile(file);
    m_container->start();
    ASSERT_NE(m_lastWatcher, nullptr);
    EXPECT_EQ(m_lastWatcher->folder(), QFileInfo(file).absolutePath());

    // The value goes straight into the raw store, so AppSettings learns of it only through the
    // watcher's notification.
    m_settingsStore->setValue(u"pasteSecond"_qs, u"Ctrl+Alt+F2"_qs); // the user's editor
    ASSERT_TRUE(m_lastWatcher->notifyChange());
    const KeyCombination edited { KeyCombination::Modifier::Control | KeyCombination::Modifier::Alt,
                                  u"F2"_qs };
    EXPECT_EQ(m_registrar->active().value(u"pasteSecond"_qs), edited);
}

// The keyboard is listened to only while a clip has a keyword and the setting is on; a keyword
// typed then is expanded, unless a password field has the focus.
TEST_F(AppContainerTest, SnippetKeywordsFollowTheStoreAndTheSetting)
{
    // Listening starts only once a clip has a keyword, and it follows the expandSnippets setting
    // both ways.
    m_container->start();
    EXPECT_FALSE(m_listener->isListening());
    copyText(u"Kind regards"_qs);
    ASSERT_TRUE(recorded(u"Kind regards"_qs));
    const qint64 id = *m_store->fetch(ClipStore::Query {}).first().id;
    m_store->setKeyword(id, u";sig"_qs);
    ASSERT_TRUE(waitUntil([this] { return m_listener->isListening(); }));
    m_settings->setExpandSnippets(false);
    EXPECT_TRUE(waitUntil([this] { return !m_listener->isListening(); }));
    m_settings->setExpandSnippets(true);
    EXPECT_TRUE(waitUntil([this] { return m_listener->isListening(); }));

    QList<KeywordExpander::Outcome> outcomes;
    QObject::connect(m_container->keywordExpander(), &KeywordExpander::expansionEnded,
                     [&](KeywordExpander::Outcome outcome) { outcomes << outcome; });
    // The focused element of the application in front is a password field.
    m_workspace->setFrontApplication(application(u"org.gnome.Zenity"_qs, u"Zenity"_qs, 4242));
    // The field node is shared as the app's focused element, so changing its role later changes
    // what the app reports without rebuilding the tree.
    auto field = FakeAXNode::make();
    field->set(AXAttribute::role, AXRole::secureTextField);
    auto app = FakeAXNode::make();
    app->set(AXAttribute::focusedUIElement, std::shared_ptr<AXNode>(field));
    m_accessibility->setApplication(4242, app);
    m_listener->type(u";sig"_qs);
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    // A refused expansion sends no keys.
    EXPECT_EQ(outcomes.takeFirst(), KeywordExpander::Outcome::refused);
    EXPECT_TRUE(m_keys->sent().isEmpty());

    field->set(AXAttribute::role, AXRole::textField);
    m_listener->type(u";sig"_qs);
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes.takeFirst(), KeywordExpander::Outcome::expanded);
    EXPECT_FALSE(m_keys->sent().isEmpty());
    // The snippet's write was our own: nothing new is recorded.
    settle();
    // The keyword clip plus the settle marker make 2, so the pasteboard write of the expansion was
    // not recorded.
    EXPECT_EQ(m_store->count(), 2);

    m_store->setKeyword(id, std::nullopt);
    // Removing the last keyword turns listening off again.
    EXPECT_TRUE(waitUntil([this] { return !m_listener->isListening(); }));
}

TEST(ClearHistoryText, StatesTheCountAsAPlainInteger)
{
    // The count is printed with no digit grouping, so 12345 appears as written.
    EXPECT_EQ(
        AppContainer::clearHistoryText(0),
        QStringLiteral("This removes all 0 items — pinned ones, snippets and clips saved to "
                       "groups included. Your groups stay, but empty. This cannot be undone."));
    EXPECT_TRUE(AppContainer::clearHistoryText(12345).startsWith(u"This removes all 12345 items"));
}

TEST(DataLocations, FollowTheXdgDataFolder)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/quillet-xdg-test");
    // The data folder is XDG_DATA_HOME plus a fixed subfolder, and the database file sits inside
    // it.
    EXPECT_EQ(AppContainer::dataDirectory(), QStringLiteral("/tmp/quillet-xdg-test/Tolva"));
    EXPECT_EQ(AppContainer::databasePath(),
              QStringLiteral("/tmp/quillet-xdg-test/Tolva/clips.sqlite"));
    // Computing the paths does not create the folder.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/quillet-xdg-test")));
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
