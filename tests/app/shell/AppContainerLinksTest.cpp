#include "app/shell/AppContainer.h"
#include "core/capture/FrontmostAppProvider.h"
#include "core/capture/FrontmostHistory.h"
#include "core/capture/SystemClock.h"
#include "core/paste/PasteService.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SettingsStore.h"
#include "core/store/BuildInfo.h"
#include "core/store/ClipStore.h"
#include "platform/testing/ManualClock.h"
#include "tests/app/shell/FakeDesktop.h"
#include "tests/support/WaitUntil.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr KeySender::WindowId editor = 0x500001;
constexpr qint32 terminalPid = 5100;
const RunningApplication terminal { u"org.gnome.Terminal"_qs, u"Terminal"_qs, terminalPid };
const QString onTheClipboard = u"on the clipboard"_qs;

// A panel that records what it was asked.
struct FakePanel
{
    bool visible = false;
    QStringList calls;

    PanelRoutes routes()
    {
        PanelRoutes routes;
        routes.show = [this] {
            calls << u"show"_qs;
            visible = true;
        };
        routes.hide = [this] {
            calls << u"hide"_qs;
            visible = false;
        };
        routes.isVisible = [this] { return visible; };
        routes.setQuery = [this](const QString &query) { calls << u"query "_qs + query; };
        return routes;
    }
};

// A container on the test doubles, with an in-memory history, four text clips (the second one a
// snippet) and a terminal in front that has the keyboard.
class AppContainerLinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        build();
    }

    void build(std::unique_ptr<Clock> clock = std::make_unique<SystemClock>())
    {
        m_container.reset();
        FakeDesktop desktop(m_dir.filePath(u"shots"_qs), std::move(clock));
        m_clock = desktop.clock;
        m_pasteboard = desktop.pasteboard;
        m_workspace = desktop.workspace;
        m_accessibility = desktop.accessibility;
        m_keys = desktop.keys;
        m_workspace->setFrontApplication(terminal);
        m_keys->addWindow(editor, { u"gnome-terminal-server"_qs, u"Gnome-terminal-server"_qs });
        m_keys->setActive(editor);
        AppPlatform &platform = desktop.platform;
        platform.tellUser = [this](const QString &title, const QString &) { m_told << title; };
        platform.faviconFetcher = [this](QUrl url) { return fetchIcon(std::move(url)); };

        auto settings = std::make_unique<AppSettings>(std::make_unique<MemorySettingsStore>());
        m_settings = settings.get();
        m_store = ClipStore::inMemory();
        m_container = std::make_unique<AppContainer>(std::move(settings), m_store,
                                                     ImageStore(m_dir.path()), std::move(platform));
        m_clips.clear();
        m_told.clear();
        m_fetched.clear();
        m_panel = {};
        for (int i = 1; i <= 4; ++i)
            m_clips << stored(u"clip %1"_qs.arg(i), 10 * i);
        m_store->setKeyword(*m_clips.at(1).id, u";sig"_qs);
        m_pasteboard->setContent({ { u"text/plain;charset=utf-8"_qs, onTheClipboard.toUtf8() } });
    }

    // A text clip last used `minutesAgo` minutes ago; listed by position in that order.
    ClipItem stored(const QString &text, int minutesAgo)
    {
        ClipItem item;
        item.kind = ClipKind::text;
        item.text = text;
        item.contentHash = QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
        item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        item.lastUsedAt = item.createdAt;
        item.byteSize = int(text.toUtf8().size());
        return m_store->upsert(item);
    }

    QString clipboardText() const
    {
        for (const PasteboardEntry &entry : m_pasteboard->content()) {
            if (entry.type == u"text/plain;charset=utf-8")
                return QString::fromUtf8(entry.bytes);
        }
        return {};
    }

    // The clips whose last use changed since build().
    QStringList stamped() const
    {
        QStringList texts;
        for (const ClipItem &clip : m_clips) {
            if (m_store->item(*clip.id)->lastUsedAt != clip.lastUsedAt)
                texts << *clip.text;
        }
        return texts;
    }

    // Opens `link`, then a marker link that needs the panel; links run in order, so `link` has
    // been handled once the marker reaches the panel. Returns what the panel saw before it.
    QStringList open(const QString &link)
    {
        m_container->setPanelRoutes(m_panel.routes());
        m_container->openLink(link);
        const QString marker = u"marker %1"_qs.arg(++m_markers);
        m_container->openLink(u"tolva://search?q="_qs + marker);
        EXPECT_TRUE(waitUntil([&] { return m_panel.calls.contains(u"query "_qs + marker); }));
        QStringList calls = m_panel.calls;
        calls.removeLast(); // the marker's query
        calls.removeLast(); // and its show
        m_panel.calls.clear();
        return calls;
    }

    // Lets a paste keystroke that was asked for arrive.
    void passPauseBeforeKeystroke()
    {
        waitUntil([] { return false; }, 4 * PasteService::refocusPause);
    }

    QCoro::Task<std::optional<QByteArray>> fetchIcon(QUrl url)
    {
        m_fetched << url.toString();
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return png;
    }

    QTemporaryDir m_dir;
    Clock *m_clock = nullptr;
    InMemoryPasteboard *m_pasteboard = nullptr;
    FakeWorkspace *m_workspace = nullptr;
    FakeAccessibility *m_accessibility = nullptr;
    FakeKeySender *m_keys = nullptr;
    AppSettings *m_settings = nullptr;
    std::shared_ptr<ClipStore> m_store;
    std::unique_ptr<AppContainer> m_container;
    QList<ClipItem> m_clips; // newest first: "clip 1" … "clip 4"; "clip 2" has keyword ";sig"
    FakePanel m_panel;
    int m_markers = 0;
    QStringList m_told;
    QStringList m_fetched;
};

// Each link does what its command says, and only that; anything that is no command of ours
// changes nothing.
TEST_F(AppContainerLinksTest, EachLinkDoesItsCommand)
{
    struct Case
    {
        const char *link;
        const char *clipboard; // nullptr: unchanged
        bool keystroke;
        QStringList panel;
    };
    const QStringList none;
    const QList<Case> cases {
        { "tolva://paste?index=2", "clip 2", true, none },
        { "quillet://paste?index=4", "clip 4", true, none },
        { "tolva://paste", "clip 1", true, none },
        { "tolva://paste-latest", "clip 1", true, none },
        { "tolva://copy?index=2", "clip 2", false, none },
        { "tolva://snippet?keyword=%3Bsig", "clip 2", true, none },
        { "tolva://snippet?keyword=%3Bnothing", nullptr, false, none },
        { "tolva://paste?index=5", nullptr, false, none },
        { "tolva://copy?index=5", nullptr, false, none },
        // As a 32-bit position this one would be 2.
        { "tolva://paste?index=4294967298", nullptr, false, none },
        { "tolva://paste?index=99999999999999999999999", nullptr, false, none },
        { "tolva://paste?index=0", nullptr, false, none },
        { "TOLVA://paste?index=2", nullptr, false, none },
        { "Quillet://paste-latest", nullptr, false, none },
        { "https://paste?index=2", nullptr, false, none },
        { "paste?index=2", nullptr, false, none },
        { "tolva://unknown?index=2", nullptr, false, none },
        { "tolva:paste-latest", nullptr, false, none },
        { "tolva://show", nullptr, false, { u"show"_qs } },
        { "tolva://hide", nullptr, false, { u"hide"_qs } },
        { "tolva://toggle", nullptr, false, { u"show"_qs } },
        { "tolva://search?q=invoice", nullptr, false, { u"show"_qs, u"query invoice"_qs } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.link);
        build();
        const qint64 count = m_store->count();
        EXPECT_EQ(open(QString::fromUtf8(row.link)), row.panel);
        passPauseBeforeKeystroke();
        EXPECT_EQ(clipboardText(),
                  row.clipboard ? QString::fromUtf8(row.clipboard) : onTheClipboard);
        EXPECT_EQ(!m_keys->sent().isEmpty(), row.keystroke);
        // Only a paste that was typed stamps its clip as used.
        if (row.keystroke) {
            EXPECT_TRUE(waitUntil([&] { return stamped() == QStringList { row.clipboard }; }))
                << stamped().join(u", ").toStdString();
        } else {
            EXPECT_EQ(stamped(), QStringList());
        }
        EXPECT_EQ(m_store->count(), count);
    }
}

TEST_F(AppContainerLinksTest, ToggleClosesAnOpenPanel)
{
    m_panel.visible = true;
    EXPECT_EQ(open(u"tolva://toggle"_qs), QStringList { u"hide"_qs });
}

TEST_F(AppContainerLinksTest, APasteClosesTheOpenPanelFirst)
{
    m_panel.visible = true;
    EXPECT_EQ(open(u"tolva://paste-latest"_qs), QStringList { u"hide"_qs });
    EXPECT_EQ(clipboardText(), u"clip 1"_qs);
}

// Without a panel, its links and its shortcut do nothing but say so in the log.
TEST_F(AppContainerLinksTest, PanelCommandsWithoutAPanelOnlyLog)
{
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
    for (const QString &link : { u"tolva://show"_qs, u"tolva://hide"_qs, u"tolva://toggle"_qs,
                                 u"tolva://search?q=invoice"_qs })
        m_container->openLink(link);
    m_container->handleShortcut(u"togglePanel"_qs);
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged.filter(u"Panel not available"_qs).size(), 5)
        << logged.join(u'\n').toStdString();
    EXPECT_FALSE(logged.join(u'\n').contains(u"invoice"_qs)) << "a search is never logged";
    EXPECT_EQ(clipboardText(), onTheClipboard);
    EXPECT_TRUE(m_keys->sent().isEmpty());
}

// --- The panel shortcut over a window of ours ----------------------------------------------

const RunningApplication ourWindow { QString(BuildInfo::bundleIdentifier), u"Quillet"_qs,
                                     qint32(QCoreApplication::applicationPid()) };
const RunningApplication editorApp { u"org.example.Editor"_qs, u"Editor"_qs, 5200 };

class PanelHandOverTest : public AppContainerLinksTest
{
protected:
    // A container on a manual clock whose panel notes which application was in front when it
    // opened; `recorded` were in front in that order, `running` still have windows.
    void build(const std::optional<RunningApplication> &front,
               const QList<RunningApplication> &recorded, const QList<RunningApplication> &running)
    {
        AppContainerLinksTest::build(std::make_unique<ManualClock>());
        m_manualClock = static_cast<ManualClock *>(m_clock);
        m_workspace->setFrontApplication(front);
        m_workspace->setRunning(running);
        for (const RunningApplication &app : recorded)
            m_container->frontmostHistory().record(FrontmostAppProvider::toSourceApp(app),
                                                   m_clock->now());
        PanelRoutes routes = m_panel.routes();
        routes.show = [this, show = routes.show] {
            m_frontWhenShown = m_workspace->frontApplication();
            show();
        };
        m_container->setPanelRoutes(routes);
        m_frontWhenShown.reset();
    }

    // Lets the clock run in steps of the hand-over's poll, `steps` times at most, until the
    // panel opened.
    void runClock(int steps = 2 * AppContainer::handOverChecks)
    {
        for (int i = 0; i < steps && !m_panel.visible; ++i) {
            waitUntil([] { return false; }, 2ms);
            m_manualClock->advance(AppContainer::handOverPoll);
            waitUntil([] { return false; }, 2ms);
        }
    }

    int checksThatWaited() const { return int(m_manualClock->requestedSleeps().size()); }

    ManualClock *m_manualClock = nullptr;
    std::optional<RunningApplication> m_frontWhenShown;
};

// With a window of ours active, the panel shortcut first brings back the application the user
// was in before, so that it is where a paste from the panel goes; the panel opens as soon as it
// has come back, or after the last check when the window manager will not have it.
TEST_F(PanelHandOverTest, OverOurOwnWindowTheShortcutHandsTheKeyboardBackFirst)
{
    struct Case
    {
        const char *name;
        std::optional<RunningApplication> front;
        QList<RunningApplication> recorded; // oldest first
        QList<RunningApplication> running;
        bool takesOver; // the window manager activates what is asked for
        QList<qint32> asked;
        int checksThatWaited;
        std::optional<RunningApplication> frontWhenShown;
    };
    const QList<Case> cases {
        { "anotherApplicationInFront",
          terminal,
          { editorApp, terminal },
          { editorApp, terminal },
          true,
          {},
          0,
          terminal },
        { "noActiveWindow", std::nullopt, { editorApp }, { editorApp }, true, {}, 0, std::nullopt },
        { "backToTheLastOtherApplication",
          ourWindow,
          { editorApp, terminal, ourWindow },
          { editorApp, terminal },
          true,
          { terminalPid },
          1,
          terminal },
        { "refusedOpensAfterTheLastCheck",
          ourWindow,
          { editorApp, ourWindow },
          { editorApp },
          false,
          { editorApp.pid },
          AppContainer::handOverChecks,
          ourWindow },
        { "noOtherApplicationRecorded",
          ourWindow,
          { ourWindow },
          { editorApp },
          true,
          {},
          0,
          ourWindow },
        { "theOtherApplicationHasEnded",
          ourWindow,
          { editorApp, ourWindow },
          {},
          true,
          { editorApp.pid },
          0,
          ourWindow },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        build(row.front, row.recorded, row.running);
        m_workspace->setActivationDelay(row.takesOver ? std::optional(0ms) : std::nullopt);
        m_container->handleShortcut(u"togglePanel"_qs);
        runClock();
        EXPECT_EQ(m_panel.calls, QStringList { u"show"_qs });
        EXPECT_EQ(m_workspace->activationRequests(), row.asked);
        EXPECT_EQ(checksThatWaited(), row.checksThatWaited);
        EXPECT_EQ(m_frontWhenShown, row.frontWhenShown);
    }
}

// Links come from another application, which stays active: they open the panel at once.
TEST_F(PanelHandOverTest, LinksOpenThePanelDirectlyEvenOverOurOwnWindow)
{
    for (const char *link : { "tolva://show", "tolva://toggle", "tolva://search?q=x" }) {
        SCOPED_TRACE(link);
        build(ourWindow, { editorApp, ourWindow }, { editorApp });
        EXPECT_EQ(open(QString::fromUtf8(link)).value(0), u"show"_qs);
        EXPECT_EQ(m_workspace->activationRequests(), QList<qint32>());
    }
}

// A second press while the other application is awaited calls the opening off, as it would
// close an open panel; so do a link that closes the panel and the end of the program. A later press
// starts afresh.
TEST_F(PanelHandOverTest, ASecondPressOrTheEndOfTheProgramCallsTheOpeningOff)
{
    build(ourWindow, { editorApp, ourWindow }, { editorApp });
    m_workspace->setActivationDelay(std::nullopt);
    m_container->handleShortcut(u"togglePanel"_qs);
    runClock(3);
    m_container->handleShortcut(u"togglePanel"_qs);
    runClock();
    EXPECT_EQ(m_panel.calls, QStringList());

    m_container->handleShortcut(u"togglePanel"_qs);
    runClock();
    EXPECT_EQ(m_panel.calls, QStringList { u"show"_qs });
    EXPECT_EQ(m_workspace->activationRequests(), (QList<qint32> { editorApp.pid, editorApp.pid }));

    // A link that closes the panel while it waits to open.
    build(ourWindow, { editorApp, ourWindow }, { editorApp });
    m_workspace->setActivationDelay(std::nullopt);
    m_container->handleShortcut(u"togglePanel"_qs);
    runClock(3);
    m_container->openLink(u"tolva://hide"_qs);
    ASSERT_TRUE(waitUntil([&] { return m_panel.calls.contains(u"hide"_qs); }));
    runClock();
    EXPECT_EQ(m_panel.calls, QStringList { u"hide"_qs });

    build(ourWindow, { editorApp, ourWindow }, { editorApp });
    m_workspace->setActivationDelay(std::nullopt);
    m_container->handleShortcut(u"togglePanel"_qs);
    runClock(3);
    m_container.reset();
    waitUntil([] { return false; }, 20ms);
    EXPECT_EQ(m_panel.calls, QStringList());
}

// A clip that cannot be written (its picture file is gone) is not pasted, typed or stamped.
TEST_F(AppContainerLinksTest, AClipWhosePictureIsGoneIsNotPasted)
{
    ClipItem picture;
    picture.kind = ClipKind::image;
    picture.contentHash = QString(64, u'a');
    picture.imagePath = picture.contentHash + u".png"_qs;
    picture.imageWidth = 16;
    picture.imageHeight = 16;
    picture.createdAt = QDateTime::currentDateTimeUtc();
    picture.lastUsedAt = picture.createdAt;
    const ClipItem stored = m_store->upsert(picture);
    ASSERT_FALSE(QFile::exists(QDir(m_dir.path()).filePath(u"Images/"_qs + *picture.imagePath)));

    EXPECT_EQ(open(u"tolva://paste-latest"_qs), QStringList());
    passPauseBeforeKeystroke();
    EXPECT_EQ(clipboardText(), onTheClipboard);
    EXPECT_TRUE(m_keys->sent().isEmpty());
    EXPECT_EQ(m_store->item(*stored.id)->lastUsedAt, stored.lastUsedAt);
    EXPECT_EQ(stamped(), QStringList());
}

// A link that gives history away is refused while a web browser is in front; the user hears of
// it once a minute at most. Links that only move the panel still work there.
TEST_F(AppContainerLinksTest, LinksFromABrowserAreRefused)
{
    const auto pageTree = [](bool showsPage) {
        auto app = FakeAXNode::make();
        auto window = FakeAXNode::make();
        app->set(AXAttribute::focusedWindow, std::shared_ptr<AXNode>(window));
        if (showsPage) {
            auto area = FakeAXNode::make();
            area->set(AXAttribute::role, AXRole::webArea);
            area->set(AXAttribute::url, QUrl(u"https://pages.example/form"_qs));
            auto group = FakeAXNode::make();
            group->set(AXAttribute::role, AXRole::group);
            group->addChild(area);
            window->addChild(group);
        }
        return app;
    };
    struct Case
    {
        const char *name;
        RunningApplication front;
        bool showsPage;
        const char *link;
        bool refused;
    };
    const RunningApplication firefox { u"firefox-esr"_qs, u"Firefox ESR"_qs, 6100 };
    const RunningApplication chromium { u"Chromium"_qs, u"Chromium"_qs, 6200 };
    const RunningApplication unknownBrowser { u"quillet-e2e-browser"_qs, u"Pages"_qs, 6300 };
    for (const Case &row : {
             Case { "paste in Firefox", firefox, true, "tolva://paste?index=2", true },
             Case { "paste-latest in Chromium", chromium, false, "tolva://paste-latest", true },
             Case { "copy in Firefox", firefox, true, "tolva://copy?index=1", true },
             Case { "snippet in Firefox", firefox, true, "tolva://snippet?keyword=%3Bsig", true },
             Case { "paste in a window that shows a web page", unknownBrowser, true,
                    "tolva://paste?index=2", true },
             Case { "copy in a window that shows a web page", unknownBrowser, true,
                    "quillet://copy?index=2", true },
             Case { "paste in the same application without a page", unknownBrowser, false,
                    "tolva://paste?index=2", false },
             Case { "paste in a terminal", terminal, false, "tolva://paste?index=2", false },
         }) {
        SCOPED_TRACE(row.name);
        build(std::make_unique<ManualClock>());
        m_workspace->setFrontApplication(row.front);
        m_accessibility->setApplication(row.front.pid, pageTree(row.showsPage));
        open(QString::fromUtf8(row.link));
        passPauseBeforeKeystroke();
        EXPECT_EQ(clipboardText() == onTheClipboard, row.refused);
        EXPECT_EQ(m_keys->sent().isEmpty(), row.refused);
        EXPECT_EQ(m_told.size(), row.refused ? 1 : 0);
    }

    build(std::make_unique<ManualClock>());
    auto *clock = static_cast<ManualClock *>(m_clock);
    m_workspace->setFrontApplication(firefox);
    EXPECT_EQ(open(u"tolva://search?q=x"_qs), (QStringList { u"show"_qs, u"query x"_qs }));
    EXPECT_TRUE(m_told.isEmpty());
    for (int i = 0; i < 5; ++i)
        open(u"tolva://paste-latest"_qs);
    EXPECT_EQ(m_told, QStringList { u"Quillet ignored a link"_qs }) << "once, not per link";
    clock->advance(AppContainer::linkRefusalNoticeInterval - 1s);
    open(u"tolva://paste-latest"_qs);
    EXPECT_EQ(m_told.size(), 1);
    clock->advance(1s);
    open(u"tolva://paste-latest"_qs);
    EXPECT_EQ(m_told.size(), 2);
    EXPECT_EQ(clipboardText(), onTheClipboard);
    EXPECT_EQ(stamped(), QStringList());
}

// The active window is judged when the link arrives: switching to a terminal while the check
// runs does not let a link from the page through, and a later link from the terminal works.
TEST_F(AppContainerLinksTest, LinksRunInTheOrderTheyArrive)
{
    const RunningApplication pages { u"quillet-e2e-browser"_qs, u"Pages"_qs, 6300 };
    auto app = FakeAXNode::make();
    auto window = FakeAXNode::make();
    app->set(AXAttribute::focusedWindow, std::shared_ptr<AXNode>(window));
    auto area = FakeAXNode::make();
    area->set(AXAttribute::role, AXRole::webArea);
    area->set(AXAttribute::url, QUrl(u"https://pages.example/"_qs));
    window->addChild(area);
    auto gate = std::make_shared<TestGate>();
    area->setGate(gate);
    m_accessibility->setApplication(pages.pid, app);
    m_container->setPanelRoutes(m_panel.routes());

    m_workspace->setFrontApplication(pages);
    m_container->openLink(u"tolva://copy?index=3"_qs);
    m_workspace->setFrontApplication(terminal);
    m_container->openLink(u"tolva://copy?index=4"_qs);
    m_container->openLink(u"tolva://show"_qs);
    QThread::msleep(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(clipboardText(), onTheClipboard) << "nothing runs ahead of the link being checked";
    EXPECT_TRUE(m_panel.calls.isEmpty());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return m_panel.calls == QStringList { u"show"_qs }; }));
    EXPECT_EQ(clipboardText(), u"clip 4"_qs);
    EXPECT_EQ(m_told.size(), 1);
}

// While site icons are on, a recorded web link's site icon is fetched in the background and
// cached where the panel looks for it (by the link's host without "www."); nothing else is
// fetched, and nothing at all while they are off.
TEST_F(AppContainerLinksTest, SiteIconsOfRecordedLinksAreFetchedWhileSwitchedOn)
{
    ASSERT_NE(m_container->favicons(), nullptr);
    EXPECT_EQ(m_container->favicons()->directory(), QDir(m_dir.path()).filePath(u"Favicons"_qs));
    ASSERT_TRUE(m_settings->fetchFavicons());
    m_container->start();
    const auto copy = [&](const QString &text) {
        m_pasteboard->setContent({ { u"text/plain;charset=utf-8"_qs, text.toUtf8() } });
        ASSERT_TRUE(waitUntil([&] {
            const QList<ClipItem> items = m_store->fetch(ClipStore::Query {});
            return !items.isEmpty() && items.first().text == text;
        })) << text.toStdString();
    };
    copy(u"https://www.Example.org/a/page?utm_source=x"_qs);
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(m_dir.filePath(u"Favicons/example.org.png"_qs)); }));
    EXPECT_EQ(m_fetched, QStringList { u"https://example.org/apple-touch-icon.png"_qs });

    copy(u"http://example.org/other"_qs); // same host: no second download
    copy(u"just words about example.net"_qs);
    copy(u"ftp://files.example.net/archive.zip"_qs);
    m_settings->setFetchFavicons(false);
    copy(u"https://switched-off.example.com/"_qs);
    // Past the point where a fetch would have started.
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(m_fetched, QStringList { u"https://example.org/apple-touch-icon.png"_qs });
}

} // namespace
