/*
 * Tests PasteboardMonitor, which watches an InMemoryPasteboard and hands each new outside copy to
 * a callback. poll checks for a change and may start a read that runs on another thread, and
 * isReading reports whether one is still going. Content present at start is a baseline, not a
 * copy, and several writes between polls collapse to the latest. Own writes, clipboard-manager
 * take-overs and reads finishing after stop or destruction are dropped. Gates hold a read open to
 * model a slow owner, and boards that announce changes are read without the timer.
 */
#include "core/capture/PasteboardMonitor.h"

#include "platform/testing/InMemoryPasteboard.h"
#include "tests/core/capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using captureTest::waitUntil;

namespace {

// One UTF-8 plain-text entry; the gate and throw tests target this same type by name.
QList<PasteboardEntry> text(const char *value)
{
    return { { QStringLiteral("text/plain;charset=utf-8"), QByteArray(value) } };
}

class PasteboardMonitorTest : public testing::Test
{
protected:
    // Polls once and lets the read finish (or not start).
    void tick()
    {
        // A fatal assertion inside this helper returns only from tick, so the calling test keeps
        // running after a timeout.
        monitor->poll();
        ASSERT_TRUE(waitUntil([&] { return !monitor->isReading(); }));
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto &snapshot : delivered)
            out.append(snapshot.plainText.value_or(QStringLiteral("<none>")));
        return out;
    }

    // board and delivered are declared before monitor, so monitor is destroyed first and never
    // outlives the pasteboard it points to or the list its callback appends to.
    InMemoryPasteboard board;
    QList<PasteboardSnapshot> delivered;
    std::unique_ptr<PasteboardMonitor> monitor;

    // The callback appends to delivered on each delivery. The interval matters only in the timer
    // and notification tests; the others drive polls through tick.
    void makeMonitor(std::chrono::milliseconds interval = 250ms)
    {
        monitor = std::make_unique<PasteboardMonitor>(
            &board, interval, [this](const PasteboardSnapshot &s) { delivered.append(s); });
    }
};

// Neither content set before construction nor content set between construction and start is
// reported, so start takes the board's current state as its baseline.
TEST_F(PasteboardMonitorTest, ContentPresentBeforeConstructionOrStartIsNotReported)
{
    board.setContent(text("before construction"));
    makeMonitor();
    board.setContent(text("before start"));
    monitor->start();
    tick();
    EXPECT_TRUE(delivered.isEmpty());

    board.setContent(text("first copy"));
    tick();
    EXPECT_EQ(texts(), QStringList { QStringLiteral("first copy") });
    monitor->stop();
}

TEST_F(PasteboardMonitorTest, TwoWritesBetweenTicksGiveOneSnapshotOfTheLatest)
{
    makeMonitor();
    monitor->start();
    board.setContent(text("one"));
    board.setContent(text("two"));
    tick();
    tick();
    EXPECT_EQ(texts(), QStringList { QStringLiteral("two") });
    // sourceCount staying at one shows the second tick found nothing new and opened no second
    // read.
    EXPECT_EQ(board.sourceCount(), 1);
}

TEST_F(PasteboardMonitorTest, OwnWriteIsNotReported)
{
    makeMonitor();
    monitor->start();
    board.write(text("pasted by us"));
    // markOwnWrite, called right after our own write, makes the next poll treat the current
    // content as already seen, so no read starts and sourceCount stays at zero.
    monitor->markOwnWrite();
    tick();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_EQ(board.sourceCount(), 0);

    board.setContent(text("user copy"));
    tick();
    EXPECT_EQ(texts(), QStringList { QStringLiteral("user copy") });
}

TEST_F(PasteboardMonitorTest, StartAndStopTwiceAreHarmless)
{
    makeMonitor();
    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());
    monitor->start();
    monitor->start();
    EXPECT_TRUE(monitor->isRunning());
    monitor->stop();
    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());

    // A copy made while stopped is absorbed into the new baseline at the next start, like content
    // present before the first start.
    board.setContent(text("while stopped"));
    monitor->start();
    tick();
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(PasteboardMonitorTest, TimerPollsWhileRunning)
{
    // A 20 ms interval lets the timer fire on its own without tick. stop comes before reading
    // delivered so the list cannot change under the check.
    makeMonitor(20ms);
    monitor->start();
    board.setContent(text("noticed by the timer"));
    EXPECT_TRUE(waitUntil([&] { return !delivered.isEmpty(); }));
    monitor->stop();
    EXPECT_EQ(texts(), QStringList { QStringLiteral("noticed by the timer") });
}

TEST_F(PasteboardMonitorTest, SlowReadDoesNotLoseTheCopyMadeMeanwhile)
{
    makeMonitor();
    monitor->start();
    auto gate = std::make_shared<TestGate>();
    board.setContent(text("slow owner"));
    board.setGate(QStringLiteral("text/plain;charset=utf-8"), gate);
    monitor->poll();
    // The gate holds the read inside the board until opened. Waiting for one waiter ensures the
    // read has reached the gate before the board changes again.
    ASSERT_TRUE(waitUntil([&] { return gate->waiters() == 1; }));

    // The main thread goes on while the owner is silent; a newer copy arrives meanwhile.
    board.setContent(text("newer copy"));
    // Polls made while a read is held open start nothing new, and sourceCount stays one. The
    // change is still remembered: once the gate opens the newer copy is read too, and the final
    // tick finds nothing left.
    monitor->poll();
    monitor->poll();
    EXPECT_EQ(board.sourceCount(), 1);
    EXPECT_TRUE(delivered.isEmpty());

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(texts(),
              (QStringList { QStringLiteral("slow owner"), QStringLiteral("newer copy") }));
    tick();
    EXPECT_EQ(delivered.size(), 2);
}

TEST_F(PasteboardMonitorTest, ReadOverlappingOwnWriteIsDropped)
{
    makeMonitor();
    monitor->start();
    auto gate = std::make_shared<TestGate>();
    board.setContent(text("user copy"));
    board.setGate(QStringLiteral("text/plain;charset=utf-8"), gate);
    monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return gate->waiters() == 1; }));

    // The own write and its mark land while the user copy is still being read. Both that read's
    // result and the own write must come to nothing.
    board.write(text("pasted by us"));
    monitor->markOwnWrite();
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !monitor->isReading(); }));
    tick();
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(PasteboardMonitorTest, ReadFinishingAfterStopOrDestructionIsDropped)
{
    makeMonitor();
    monitor->start();
    auto gate = std::make_shared<TestGate>();
    board.setContent(text("late"));
    board.setGate(QStringLiteral("text/plain;charset=utf-8"), gate);
    monitor->poll();
    ASSERT_TRUE(waitUntil([&] { return gate->waiters() == 1; }));
    // Stop and destroy the monitor while its read is blocked. When the gate opens, the finishing
    // read must not reach the destroyed monitor or append to delivered.
    monitor->stop();
    monitor.reset();
    gate->open();
    // Reads run one after another on one thread: once a later read has been delivered, the
    // earlier one would have been too.
    InMemoryPasteboard other;
    // A separate board and an empty callback keep the probe from touching delivered.
    PasteboardMonitor follower(&other, 250ms, [](const PasteboardSnapshot &) {});
    follower.start();
    other.setContent(text("probe"));
    follower.poll();
    EXPECT_TRUE(waitUntil([&] { return !follower.isReading(); }));
    EXPECT_TRUE(delivered.isEmpty());
}

TEST_F(PasteboardMonitorTest, AnnouncedChangesAreReadWithoutTheTimer)
{
    board.setAnnouncesChanges(true);
    // A one-hour interval rules out the timer, so every delivery here comes from the board's
    // change announcements. isNotified confirms the monitor took them up.
    makeMonitor(std::chrono::hours(1));
    monitor->start();
    EXPECT_TRUE(monitor->isNotified());
    qsizetype expected = 0;
    for (const char *copy : { "first", "second", "third" }) {
        board.setContent(text(copy));
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return delivered.size() == expected; }));
    }
    EXPECT_EQ(texts(), (QStringList { "first", "second", "third" }));

    // Once stopped or destroyed, the monitor is no longer told anything.
    monitor->stop();
    board.setContent(text("after stop"));
    monitor->start();
    monitor.reset();
    board.setContent(text("after destruction"));
    EXPECT_EQ(delivered.size(), 3);
}

TEST_F(PasteboardMonitorTest, ClipboardManagerTakeOverIsNotHandedOver)
{
    makeMonitor();
    monitor->start();
    PasteboardOrigin manager;
    // An origin flagged byClipboardManager marks the change as a manager taking over the existing
    // copy. It is skipped, and the next ordinary copy is still delivered.
    manager.ownerWindow = 0x800001;
    manager.byClipboardManager = true;
    board.setContent(text("kept by the manager"), manager);
    tick();
    EXPECT_TRUE(delivered.isEmpty());
    board.setContent(text("next copy"));
    tick();
    EXPECT_EQ(texts(), QStringList { QStringLiteral("next copy") });
}

TEST_F(PasteboardMonitorTest, ReadThatThrowsDoesNotStopCapture)
{
    makeMonitor();
    monitor->start();
    board.setContent(text("too large for memory"));
    board.setThrowing(QStringLiteral("text/plain;charset=utf-8"));
    tick();
    board.setContent(text("next copy"));
    tick();
    EXPECT_EQ(texts(), (QStringList { QStringLiteral("<none>"), QStringLiteral("next copy") }));
}

} // namespace
