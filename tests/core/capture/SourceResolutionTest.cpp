/*
 * Tests how the source of a captured clip is found. A chain of resolvers is asked in order under a
 * time limit; another resolver reads a URL hint from the pasteboard. Also covered are the wall
 * clock, the bounded history of frontmost applications, and the rules that pick the application a
 * copy came from or a paste goes to. Time is driven by a manual clock so limits can be hit
 * exactly. The workspace is a fake whose front, client and window applications each test sets.
 * Asynchronous results are awaited with QCoro::waitFor or polled with waitUntil.
 */
#include "core/capture/FrontmostAppProvider.h"
#include "core/capture/FrontmostHistory.h"
#include "core/capture/PasteboardMetadataResolver.h"
#include "core/capture/SourceResolverChain.h"
#include "core/capture/SystemClock.h"
#include "platform/testing/FakeWorkspace.h"
#include "platform/testing/ManualClock.h"
#include "tests/core/capture/CaptureTestSupport.h"
#include "tests/core/capture/ScriptedResolver.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using captureTest::waitUntil;

namespace {

// Shared inputs: one running application and two pages that differ in URL and title, so a test can
// tell which resolver's answer came back.
const SourceApp browser { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), 77 };
const SourceInfo pageA { QUrl(QStringLiteral("https://a.example/")), QStringLiteral("A") };
const SourceInfo pageB { QUrl(QStringLiteral("https://b.example/")), QStringLiteral("B") };

class SourceResolverChainTest : public testing::Test
{
protected:
    // Builds a new chain on each call from whatever first and second point to at that moment, with
    // a 300 ms limit measured on the fixture's manual clock. Tests that swap the resolvers before
    // calling it get a chain over the new ones.
    SourceResolverChain chain() const
    {
        return SourceResolverChain({ first, second }, 300ms, &clock);
    }

    // Mutable so the const chain() can hand out a non-const pointer; tests advance it by hand to
    // reach the time limit without real waiting.
    mutable ManualClock clock;
    std::shared_ptr<ScriptedResolver> first = std::make_shared<ScriptedResolver>();
    std::shared_ptr<ScriptedResolver> second = std::make_shared<ScriptedResolver>();
};

TEST_F(SourceResolverChainTest, NoApplicationRunsNoResolver)
{
    first->setAnswer(pageA);
    // With no application the chain answers nothing before asking anyone, so the scripted answer
    // stays unused and first is never called.
    EXPECT_EQ(QCoro::waitFor(chain().resolve(std::nullopt, {})), std::nullopt);
    EXPECT_EQ(first->calls(), 0);
    // An empty resolver list with a real application also ends with nothing.
    EXPECT_EQ(QCoro::waitFor(SourceResolverChain({}, 300ms, &clock).resolve(browser, {})),
              std::nullopt);
}

TEST_F(SourceResolverChainTest, FirstNonEmptyAnswerInOrderWins)
{
    struct Row
    {
        const char *name;
        std::optional<SourceInfo> first;
        std::optional<SourceInfo> second;
        std::optional<SourceInfo> expected;
        // How often second must have been asked: zero when first already answered, which shows the
        // chain stops at the first non-empty answer.
        int secondCalls;
    };
    const Row rows[] = {
        { "first answers", pageA, pageB, pageA, 0 },
        { "first empty, second answers", std::nullopt, pageB, pageB, 1 },
        { "both empty", std::nullopt, std::nullopt, std::nullopt, 1 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh resolvers per row so call counts start at zero; chain() picks them up because it
        // reads the members each time.
        first = std::make_shared<ScriptedResolver>(row.first);
        second = std::make_shared<ScriptedResolver>(row.second);
        EXPECT_EQ(QCoro::waitFor(chain().resolve(browser, {})), row.expected);
        EXPECT_EQ(second->calls(), row.secondCalls);
    }
}

TEST_F(SourceResolverChainTest, SlowResolverYieldsNothingAndIsWaitedFor)
{
    first->setAnswer(pageA);
    first->hold();
    second->setAnswer(pageB);
    const auto resolving = chain();
    auto task = resolving.resolve(browser, {});
    bool done = false;
    // Starts as pageB so that nullopt afterwards proves the continuation ran and delivered
    // nothing, rather than the value being left untouched.
    std::optional<SourceInfo> result = pageB;
    auto watched = task.then([&](std::optional<SourceInfo> value) {
        result = value;
        done = true;
    });
    // Waits until first is inside its lookup, so the clock advance below falls while that lookup
    // is running.
    ASSERT_TRUE(waitUntil([&] { return first->waiting() == 1; }));

    // Exactly the 300 ms limit; the next test advances 299 ms and keeps its answer, so the limit
    // is reached at 300. processEvents gives any timer continuation a chance to run before done is
    // checked.
    clock.advance(300ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done) << "returns only once the running lookup has finished";

    // The chain returns only after the held lookup finishes, and it returns nothing although
    // first's answer is pageA.
    first->release();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(result, std::nullopt) << "the late answer is discarded";
    EXPECT_EQ(second->calls(), 0) << "the fallback never gets its turn";
}

TEST_F(SourceResolverChainTest, AnswerBeforeTimeOutIsKept)
{
    first->setAnswer(pageA);
    first->hold();
    const auto resolving = chain();
    auto task = resolving.resolve(browser, {});
    ASSERT_TRUE(waitUntil([&] { return first->waiting() == 1; }));
    // One millisecond short of the limit, so pageA arrives in time and is returned.
    clock.advance(299ms);
    first->release();
    EXPECT_EQ(QCoro::waitFor(task), pageA);
}

TEST(SystemClock, SleepsOnTheCallersEventLoop)
{
    SystemClock clock;
    const QDateTime before = clock.now();
    EXPECT_EQ(before.timeSpec(), Qt::UTC);
    // sleep returns a task that is still unfinished right after the call, so it does not block the
    // caller; it finishes later while waitUntil waits.
    auto sleeping = clock.sleep(10ms);
    EXPECT_FALSE(sleeping.isFinished());
    EXPECT_TRUE(waitUntil([&] { return sleeping.isFinished(); }));
    EXPECT_GE(clock.now(), before);
}

TEST(PasteboardMetadataResolver, GivesTheHintWithoutTitle)
{
    PasteboardSnapshot snapshot;
    // An empty snapshot carries no hint, so the resolver has nothing to give.
    EXPECT_EQ(QCoro::waitFor(PasteboardMetadataResolver().resolve(browser, snapshot)),
              std::nullopt);
    snapshot.sourceURLHint = QUrl(QStringLiteral("https://hint.example/p"));
    // With a URL hint the answer is that URL with no title.
    EXPECT_EQ(QCoro::waitFor(PasteboardMetadataResolver().resolve(browser, snapshot)),
              std::optional(SourceInfo { snapshot.sourceURLHint, std::nullopt }));
}

// A distinct application per n, with id appN, name App N and process id n, so records of different
// n compare unequal.
SourceApp app(int n)
{
    return { QStringLiteral("app%1").arg(n), QStringLiteral("App %1").arg(n), n };
}

TEST(FrontmostHistory, KeepsTheNewestRecordsUpToTheLimit)
{
    FakeWorkspace workspace;
    ManualClock clock;
    FrontmostHistory history(&workspace, &clock, 200);
    const QDateTime start = clock.now();
    // 205 records one second apart go into a history limited to 200. The five oldest, app(0) to
    // app(4), are dropped, and app(5) at start+5 s is the oldest kept.
    for (int i = 0; i < 205; ++i)
        history.record(app(i), start.addSecs(i));
    EXPECT_EQ(history.count(), 200);
    EXPECT_EQ(history.records().first().app, app(5));
    // app(t) gives the newest record at or before t. start+4 s precedes every kept record.
    // start+100.5 s falls between app(100) at 100 s and app(101) at 101 s. A record exactly at t
    // counts.
    EXPECT_EQ(history.app(start.addSecs(4)), std::nullopt) << "before the oldest kept record";
    EXPECT_EQ(history.app(start.addMSecs(100'500)), app(100));
    EXPECT_EQ(history.app(start.addSecs(100)), app(100)) << "a record at the instant counts";
}

TEST(FrontmostHistory, LastAppSkipsEveryRecordOfTheExcludedApplication)
{
    FakeWorkspace workspace;
    ManualClock clock;
    FrontmostHistory history(&workspace, &clock, 200);
    const SourceApp self { QStringLiteral("app.tolva.Quillet"), QStringLiteral("Quillet"), 1 };
    const SourceApp anonymous { std::nullopt, QStringLiteral("xterm"), 9 };
    // An empty history has no last application.
    EXPECT_EQ(history.lastApp(self.bundleID.value()), std::nullopt);
    history.record(app(1), clock.now());
    history.record(anonymous, clock.now());
    history.record(self, clock.now());
    history.record(self, clock.now());
    // The two newest records carry the excluded id, so both are skipped and the record before them
    // is returned even though it has no bundle id.
    EXPECT_EQ(history.lastApp(self.bundleID.value()), anonymous);
}

TEST(FrontmostHistory, ObservingRecordsTheFrontApplicationThenActivations)
{
    FakeWorkspace workspace;
    ManualClock clock;
    FrontmostHistory history(&workspace, &clock, 200);
    workspace.setFrontApplication(RunningApplication { QStringLiteral("org.gnome.TextEditor"),
                                                       QStringLiteral("Text Editor"), 10 });
    history.startObserving();
    // Observing a second time still leaves one record of the front application, so the repeated
    // call adds nothing.
    history.startObserving();
    EXPECT_EQ(history.count(), 1);

    clock.advance(5s);
    // After 5 s an activation is recorded with the clock's time at that moment, for an application
    // that has no bundle id.
    workspace.activate(RunningApplication { std::nullopt, QStringLiteral("Terminal"), 11 });
    ASSERT_EQ(history.count(), 2);
    EXPECT_EQ(history.records().last(),
              (FrontmostHistory::Record {
                  clock.now(), SourceApp { std::nullopt, QStringLiteral("Terminal"), 11 } }));
    // current() reads the workspace's front application and gives nothing when there is none.
    EXPECT_EQ(FrontmostAppProvider::current(workspace),
              std::optional(SourceApp { std::nullopt, QStringLiteral("Terminal"), 11 }));
    workspace.setFrontApplication(std::nullopt);
    EXPECT_EQ(FrontmostAppProvider::current(workspace), std::nullopt);
}

TEST(FrontmostAppProvider, CopyBelongsToItsOwnerElseToTheWindowActiveWhenItWasMade)
{
    const RunningApplication vault { QStringLiteral("org.keepassxc.KeePassXC"),
                                     QStringLiteral("KeePassXC"), 41 };
    const RunningApplication notes { QStringLiteral("org.gnome.TextEditor"),
                                     QStringLiteral("Text Editor"), 42 };
    const RunningApplication next { QStringLiteral("org.mozilla.firefox"),
                                    QStringLiteral("Firefox"), 43 };
    FakeWorkspace workspace;
    workspace.setClientApplication(0x400001, vault);
    workspace.setWindowApplication(0x600007, notes);
    workspace.setFrontApplication(next); // already the next window when the copy is read

    // Builds an origin from the owning window, the owning process id if known, and the window that
    // was in front when the pasteboard changed.
    const auto origin = [](quint32 owner, std::optional<qint64> pid, quint32 front) {
        PasteboardOrigin o;
        o.ownerWindow = owner;
        o.ownerProcess = pid;
        o.frontWindow = front;
        return o;
    };
    struct Row
    {
        const char *name;
        PasteboardOrigin origin;
        std::optional<RunningApplication> expected;
    };
    // Rows follow the order of preference: first the client of the owner's window, then a client
    // with the owner's process id (41 is vault's), then the application of the recorded front
    // window. An unknown front window gives nothing. An origin with nothing set falls back to the
    // application in front now.
    const Row table[] = {
        { "owner's client named by its window", origin(0x400001, std::nullopt, 0x600007), vault },
        { "owner's client named by its process", origin(0x900001, 41, 0x600007), vault },
        { "windowless owner: the window active at the change", origin(0x900001, 99, 0x600007),
          notes },
        { "nothing known of owner or window", origin(0x900001, 99, 0x700000), std::nullopt },
        { "no origin at all: the front application now", PasteboardOrigin {}, next },
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        const auto app = FrontmostAppProvider::forCopy(workspace, row.origin);
        EXPECT_EQ(app,
                  row.expected ? std::optional(FrontmostAppProvider::toSourceApp(*row.expected))
                               : std::nullopt);
    }
}

// A paste from one of our own windows goes to the application the user was in before it.
TEST(FrontmostAppProvider, PasteTargetIsTheFrontApplicationUnlessItIsThisProgram)
{
    const QString ownID = QStringLiteral("app.tolva.Quillet");
    const RunningApplication editor { QStringLiteral("org.gnome.TextEditor"),
                                      QStringLiteral("Text Editor"), 42 };
    const RunningApplication terminal { std::nullopt, QStringLiteral("xterm"), 43 };
    const RunningApplication byID { ownID, QStringLiteral("Quillet"), 7 };
    // Two ways our own program is recognised: by the id passed as ownID, or by process id 1, the
    // last argument given to pasteTarget below.
    const RunningApplication byProcess { QStringLiteral("quillet"), QStringLiteral("quillet"), 1 };
    struct Row
    {
        const char *name;
        std::optional<RunningApplication> front;
        std::optional<RunningApplication> expected;
    };
    const Row table[] = {
        { "another application in front", terminal, terminal },
        { "nothing in front", std::nullopt, editor },
        { "our window, known by its id", byID, editor },
        { "our window, known by its process", byProcess, editor },
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        FakeWorkspace workspace;
        ManualClock clock;
        FrontmostHistory history(&workspace, &clock, 200);
        // The history ends with our own application after the editor, so the fallback must skip
        // the newest record to reach the editor.
        history.record(FrontmostAppProvider::toSourceApp(editor), clock.now());
        history.record(FrontmostAppProvider::toSourceApp(byID), clock.now());
        workspace.setFrontApplication(row.front);
        EXPECT_EQ(FrontmostAppProvider::pasteTarget(workspace, history, ownID, 1),
                  row.expected ? std::optional(FrontmostAppProvider::toSourceApp(*row.expected))
                               : std::nullopt);
    }
}

} // namespace
