// Global shortcuts against a real X server: xdotool presses the keys as a user would.
#include "platform/linux/X11ShortcutRegistrar.h"

#include "tests/platform/linux/X11TestSupport.h"

#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using Modifier = KeyCombination::Modifier;
using Status = ShortcutRegistrar::Status;

// Both fixture combinations use the key V, so each near miss in the lock-key test differs from one
// of them in modifiers only.
const KeyCombination ctrlAltV { Modifier::Control | Modifier::Alt, QStringLiteral("V") };
const KeyCombination superShiftV { Modifier::Super | Modifier::Shift, QStringLiteral("V") };

// Waits up to 10 s and is true only when the program finished on its own with exit code 0; a
// timeout, a crash or a program that never started gives false.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Sends one chord through xdotool's key command, such as ctrl+alt+v, pressing the keys together
// and then releasing them.
bool press(const QString &keys)
{
    return run(QStringLiteral("xdotool"), { QStringLiteral("key"), keys });
}

// What one registrar reported, by name.
struct Recorder
{
    // activated appends names in arrival order, so tests can check both which shortcuts fired and
    // in what order; statusChanged keeps only the latest status per name.
    explicit Recorder(ShortcutRegistrar &registrar)
    {
        QObject::connect(&registrar, &ShortcutRegistrar::activated,
                         [this](const QString &name) { activated << name; });
        QObject::connect(&registrar, &ShortcutRegistrar::statusChanged,
                         [this](const QString &name, const KeyCombination &, Status status) {
                             statuses[name] = status;
                         });
    }

    // A name with no report yet counts as Unavailable, so waiting for Unavailable succeeds at once
    // even before any report arrives.
    bool waitForStatus(const QString &name, Status status)
    {
        return waitFor([&] { return statuses.value(name, Status::Unavailable) == status; });
    }

    QStringList activated;
    QMap<QString, Status> statuses;
};

class X11ShortcutRegistrarTest : public ::testing::Test
{
protected:
    // Both shortcuts are confirmed Active before each test body runs; the outcome of
    // registerShortcut arrives through statusChanged, which is why the waits are needed.
    void SetUp() override
    {
        ASSERT_TRUE(registrar.isValid());
        registrar.registerShortcut(QStringLiteral("pasteLatest"), ctrlAltV);
        registrar.registerShortcut(QStringLiteral("togglePanel"), superShiftV);
        ASSERT_TRUE(recorder.waitForStatus(QStringLiteral("pasteLatest"), Status::Active));
        ASSERT_TRUE(recorder.waitForStatus(QStringLiteral("togglePanel"), Status::Active));
    }

    X11ShortcutRegistrar registrar;
    // Declared after registrar, so the registrar already exists when the Recorder's constructor
    // connects to it.
    Recorder recorder { registrar };
};

TEST_F(X11ShortcutRegistrarTest, PressesArriveWithAndWithoutLockKeys)
{
    struct Case
    {
        const char *lock; // toggled on before and off after the presses; none when empty
    };
    // One pass per lock state: none, Num Lock on, Caps Lock on. The first press of the lock key
    // turns it on and the press at the end turns it off, so the next pass starts unlocked.
    for (const Case &c : { Case { "" }, Case { "Num_Lock" }, Case { "Caps_Lock" } }) {
        SCOPED_TRACE(c.lock);
        // Cleared on each pass so the comparison below sees only this pass's activations.
        recorder.activated.clear();
        const QString lock = QString::fromLatin1(c.lock);
        if (!lock.isEmpty()) {
            ASSERT_TRUE(press(lock));
        }
        // Near misses first: nothing may fire for them, and the last press shows it.
        ASSERT_TRUE(press(QStringLiteral("ctrl+v")));
        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+shift+v")));
        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+v")));
        ASSERT_TRUE(press(QStringLiteral("super+shift+v")));
        // Waiting stops at the second activation; the exact comparison then catches any extra
        // activation, including one from a near miss, which would come first.
        EXPECT_TRUE(waitFor([&] { return recorder.activated.size() >= 2; }));
        EXPECT_EQ(recorder.activated, QStringList({ "pasteLatest", "togglePanel" }));
        if (!lock.isEmpty()) {
            ASSERT_TRUE(press(lock));
        }
    }
}

TEST_F(X11ShortcutRegistrarTest, ACombinationAnotherClientHoldsIsReportedAsTaken)
{
    // The other client: a connection of its own that grabbed Ctrl+Alt+B first.
    const KeyCombination ctrlAltB { Modifier::Control | Modifier::Alt, QStringLiteral("B") };
    X11ShortcutRegistrar other;
    Recorder otherRecorder(other);
    other.registerShortcut(QStringLiteral("theirs"), ctrlAltB);
    // Confirming the other grab first fixes the order in which the two clients grab Ctrl+Alt+B.
    ASSERT_TRUE(otherRecorder.waitForStatus(QStringLiteral("theirs"), Status::Active));

    // Conflicts are checked both ways: we fail on their Ctrl+Alt+B, and they fail on our
    // Ctrl+Alt+V. Each is reported as Taken, not Unavailable.
    registrar.registerShortcut(QStringLiteral("pasteSecond"), ctrlAltB);
    other.registerShortcut(QStringLiteral("theirsToo"), ctrlAltV);
    EXPECT_TRUE(recorder.waitForStatus(QStringLiteral("pasteSecond"), Status::Taken));
    EXPECT_TRUE(otherRecorder.waitForStatus(QStringLiteral("theirsToo"), Status::Taken));

    // Our failed attempt left their grab alone, and ours still work.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+b")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+v")));
    // Waits for one activation on each side; the exact lists then show that B reached only the
    // other client and V only us.
    EXPECT_TRUE(waitFor(
        [&] { return otherRecorder.activated.size() >= 1 && recorder.activated.size() >= 1; }));
    EXPECT_EQ(otherRecorder.activated, QStringList({ "theirs" }));
    EXPECT_EQ(recorder.activated, QStringList({ "pasteLatest" }));
}

TEST_F(X11ShortcutRegistrarTest, UnregisteredAndReplacedCombinationsStopFiring)
{
    const KeyCombination ctrlAltP { Modifier::Control | Modifier::Alt, QStringLiteral("P") };
    registrar.registerShortcut(QStringLiteral("pasteLatest"), ctrlAltP);
    registrar.unregisterShortcut(QStringLiteral("togglePanel"));
    ASSERT_TRUE(waitFor([&] { return recorder.statuses.size() == 2; }));

    // V is pressed with both old combinations, then the new one. Re-registering a name replaces
    // its combination and togglePanel is gone, so only Ctrl+Alt+P should fire.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+v")));
    ASSERT_TRUE(press(QStringLiteral("super+shift+v")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+p")));
    // Stops at the first activation. Had an old combination still fired, it would come first, and
    // the comparison below would fail.
    EXPECT_TRUE(waitFor([&] { return !recorder.activated.isEmpty(); }));
    EXPECT_EQ(recorder.activated, QStringList({ "pasteLatest" }));

    // Another client can now have what we let go of.
    X11ShortcutRegistrar other;
    Recorder otherRecorder(other);
    other.registerShortcut(QStringLiteral("theirs"), ctrlAltV);
    // Active here shows that the replacement released the Ctrl+Alt+V grab on the server, not just
    // that it stopped reporting it.
    EXPECT_TRUE(otherRecorder.waitForStatus(QStringLiteral("theirs"), Status::Active));
}

TEST_F(X11ShortcutRegistrarTest, GrabsAgainAfterTheKeyboardLayoutChanges)
{
    // German layout swaps Y and Z: Z moves to another key code.
    const KeyCombination ctrlAltZ { Modifier::Control | Modifier::Alt, QStringLiteral("Z") };
    registrar.registerShortcut(QStringLiteral("pauseCapture"), ctrlAltZ);
    ASSERT_TRUE(recorder.waitForStatus(QStringLiteral("pauseCapture"), Status::Active));
    // Taken before the layout switch, so the wait below can tell when the registrar has handled
    // the new mapping.
    const int before = registrar.mappingChanges();

    // Switches the server to the German layout. The registrar must look up Z's new key code and
    // grab it again.
    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), { QStringLiteral("de") }));
    ASSERT_TRUE(waitFor([&] { return registrar.mappingChanges() > before; }));
    // Y now sits on Z's old key: it must not fire, and the press of V after it shows that.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+y")));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+v")));
    // xdotool resolves Z under the current layout, so firing here proves the grab moved with the
    // key.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+z")));
    EXPECT_TRUE(waitFor([&] { return recorder.activated.size() >= 2; }));
    EXPECT_EQ(recorder.activated, QStringList({ "pasteLatest", "pauseCapture" }));
    // Still Active: grabbing again after the mapping change met no conflict.
    EXPECT_EQ(recorder.statuses.value(QStringLiteral("pauseCapture")), Status::Active);

    // Restores the US layout that the other tests' key presses assume.
    ASSERT_TRUE(run(QStringLiteral("setxkbmap"), { QStringLiteral("us") }));
}

TEST(X11ShortcutRegistrarWithoutDisplay, ReportsEveryCombinationUnavailable)
{
    // A display the registrar cannot connect to, as the isValid check confirms; registrations are
    // still accepted.
    X11ShortcutRegistrar registrar(QByteArrayLiteral(":9999"));
    EXPECT_FALSE(registrar.isValid());
    Recorder recorder(registrar);
    registrar.registerShortcut(QStringLiteral("pasteLatest"), ctrlAltV);
    // Uses contains rather than waitForStatus, because waitForStatus treats a missing report as
    // Unavailable and would pass before any status had arrived.
    EXPECT_TRUE(waitFor([&] { return recorder.statuses.contains("pasteLatest"); }));
    EXPECT_EQ(recorder.statuses.value("pasteLatest"), Status::Unavailable);
}

} // namespace
