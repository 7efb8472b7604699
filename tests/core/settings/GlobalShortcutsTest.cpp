/*
 * Checks how key combinations are parsed and printed, the built-in default for each global
 * shortcut name, how AppSettings reads and writes shortcuts, and how GlobalShortcuts keeps a
 * registrar in step with the settings. Combinations are stored as text. AppSettings turns that
 * text into KeyCombination values and falls back to a name's default when the text is broken or is
 * not text at all. GlobalShortcuts registers nothing until start(). After that it registers one
 * name again whenever the settings announce a change, passes presses on as triggered(name), and
 * keeps a status for each name from the registrar's answers. The fake registrar and folder watcher
 * let the tests press keys, mark combinations as taken and announce file changes by hand.
 */
#include "core/settings/GlobalShortcuts.h"

#include "core/settings/AppSettings.h"
#include "core/settings/KeyCombinationText.h"
#include "platform/testing/FakeFolderWatcher.h"
#include "platform/testing/FakeShortcutRegistrar.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <ostream>

using Modifier = KeyCombination::Modifier;
using Status = ShortcutRegistrar::Status;

// GoogleTest uses this overload when a KeyCombination appears in a failure message, so a mismatch
// shows the printed text in quotes, such as "Ctrl+Alt+V", instead of raw bytes.
inline void PrintTo(const KeyCombination &combination, std::ostream *out)
{
    *out << '"' << KeyCombinationText::print(combination).toStdString() << '"';
}

namespace {

// Builds an expected value; every key name used in these tests is ASCII, so reading it as Latin-1
// is enough.
KeyCombination combo(KeyCombination::Modifiers modifiers, const char *key)
{
    return { modifiers, QString::fromLatin1(key) };
}

// A flag set, so adding "| Modifier::Shift" gives a third modifier without changing this constant.
const auto ctrlAlt = KeyCombination::Modifiers(Modifier::Control) | Modifier::Alt;

// Parsing ignores blanks around parts and accepts modifiers in any order and case. It maps aliases
// such as Win to Super, enter to Return and pgdown to PageDown, and upper-cases a letter key.
// Printing puts the modifiers in one fixed order, so "Shift+Super+v" prints as "Super+Shift+V".
TEST(KeyCombinationText, ReadsAndPrintsCombinations)
{
    // One row: the typed text, the combination it must parse to, and the canonical text that print
    // must give back.
    struct Case
    {
        const char *text;
        KeyCombination expected;
        const char *printed;
    };
    const Case cases[] = {
        { "Ctrl+Alt+V", combo(ctrlAlt, "V"), "Ctrl+Alt+V" },
        { "Super+Shift+V", combo(Modifier::Super | Modifier::Shift, "V"), "Super+Shift+V" },
        { "Shift+Super+v", combo(Modifier::Super | Modifier::Shift, "V"), "Super+Shift+V" },
        { " control + alt + shift + b ", combo(ctrlAlt | Modifier::Shift, "B"),
          "Ctrl+Alt+Shift+B" },
        { "Win+1", combo(Modifier::Super, "1"), "Super+1" },
        { "Ctrl+Alt+enter", combo(ctrlAlt, "Return"), "Ctrl+Alt+Return" },
        { "ctrl+esc", combo(Modifier::Control, "Escape"), "Ctrl+Escape" },
        { "Alt+pgdown", combo(Modifier::Alt, "PageDown"), "Alt+PageDown" },
        { "Ctrl+Plus", combo(Modifier::Control, "Plus"), "Ctrl+Plus" },
        // Function keys may stand alone or with Shift only.
        { "F12", combo({}, "F12"), "F12" },
        { "shift+f1", combo(Modifier::Shift, "F1"), "Shift+F1" },
        { "Super+F24", combo(Modifier::Super, "F24"), "Super+F24" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = KeyCombinationText::parse(QString::fromLatin1(c.text));
        // A failed parse ends the whole test, not just this case, because the lines below
        // dereference the optional.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
        EXPECT_EQ(KeyCombinationText::print(*parsed), QString::fromLatin1(c.printed));
        // Reparsing the printed text must give the same combination, so text written to the
        // settings reads back unchanged.
        EXPECT_EQ(KeyCombinationText::parse(KeyCombinationText::print(*parsed)), parsed);
    }
}

// Each refusal must yield std::nullopt rather than a partial result. Function keys run from F1 to
// F24 with no leading zero. A plain key with no modifier, or with Shift alone, is refused as well.
TEST(KeyCombinationText, RefusesWhatIsNotOneCombination)
{
    const char *const refused[] = {
        "", // nothing
        "   ", // blanks only
        "Ctrl+Alt", // no key
        "Ctrl+Alt+", // empty last part
        "Ctrl++V", // empty part in between
        "Ctrl+V+Alt", // key not last
        "Ctrl+V+B", // two keys
        "Ctrl+Ctrl+V", // repeated modifier
        "Hyper+V", // unknown modifier
        "Ctrl+Alt+ä", // unknown key
        "Ctrl+F0", // no such function key
        "Ctrl+F25",
        "Ctrl+F01",
        "V", // would swallow typing
        "Shift+V",
        "Space",
        "Shift+Return",
    };
    for (const char *text : refused) {
        SCOPED_TRACE(text);
        // Read as UTF-8 because the "ä" case holds a non-ASCII character, which a Latin-1 reading
        // would turn into different characters.
        EXPECT_EQ(KeyCombinationText::parse(QString::fromUtf8(text)), std::nullopt);
    }
}

// The names come in a fixed order, and the defaults array is indexed in parallel with them. A name
// outside the list, such as openSettings, has no default.
TEST(GlobalShortcutsDefaults, FiveNamesWithTheirLinuxDefaults)
{
    const QStringList names = GlobalShortcuts::names();
    // ASSERT rather than EXPECT: the loop indexes defaults by position in names, and it would run
    // past the five-element array if the list grew.
    ASSERT_EQ(names,
              QStringList({ "togglePanel", "pasteLatest", "pasteLatestPlain", "pasteSecond",
                            "pauseCapture" }));
    const char *const defaults[] = { "Super+Shift+V", "Ctrl+Alt+V", "Ctrl+Alt+Shift+V",
                                     "Ctrl+Alt+B", "Ctrl+Alt+P" };
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_EQ(GlobalShortcuts::defaultCombination(names.at(i)),
                  KeyCombinationText::parse(QString::fromLatin1(defaults[i])));
    }
    EXPECT_EQ(GlobalShortcuts::defaultCombination("openSettings"), std::nullopt);
}

// AppSettings resolves each name from its stored value. Valid text is used as it is, and empty
// text means switched off. Text that fails to parse, a value that is not text, or a missing entry
// gives the built-in default. A name that is not a shortcut gives nothing.
TEST(AppSettingsShortcuts, ReadsTheUsersCombinationFromTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Quillet.conf");
    {
        // Written in an inner scope so this QSettings is destroyed, and its values saved to the
        // file, before AppSettings opens the same path.
        QSettings file(path, QSettings::IniFormat);
        file.setValue("pasteLatest", "Super+Alt+V");
        file.setValue("pasteSecond", ""); // switched off
        file.setValue("pauseCapture", "Ctrl+Alt+"); // broken: the default applies
        file.setValue("togglePanel", 42); // not a text: the default applies
    }
    AppSettings settings(std::make_unique<IniSettingsStore>(path));
    EXPECT_EQ(settings.shortcut("pasteLatest"), combo(Modifier::Super | Modifier::Alt, "V"));
    EXPECT_EQ(settings.shortcut("pasteSecond"), std::nullopt);
    EXPECT_EQ(settings.shortcut("pauseCapture"), combo(ctrlAlt, "P"));
    EXPECT_EQ(settings.shortcut("togglePanel"), combo(Modifier::Super | Modifier::Shift, "V"));
    EXPECT_EQ(settings.shortcut("pasteLatestPlain"), combo(ctrlAlt | Modifier::Shift, "V"));
    EXPECT_EQ(settings.shortcut("notAShortcut"), std::nullopt);

    // setShortcut stores the printed text. Clearing a shortcut stores an empty string instead of
    // removing the key, so the name stays off rather than falling back to its default on the next
    // read.
    settings.setShortcut("pasteSecond", combo(ctrlAlt, "N"));
    settings.setShortcut("pasteLatest", std::nullopt);
    QSettings reread(path, QSettings::IniFormat);
    EXPECT_EQ(reread.value("pasteSecond").toString(), "Ctrl+Alt+N");
    EXPECT_EQ(reread.value("pasteLatest").toString(), "");
}

// shortcutChanged fires only when the combination in effect for a name changes. Setting
// pasteLatest to Ctrl+Alt+V, its current default, sends nothing. Moving it to C sends one signal,
// and repeating C sends none. Switching pauseCapture off sends one, and an unknown name is ignored
// without a signal.
TEST(AppSettingsShortcuts, AnnouncesOnlyRealChanges)
{
    AppSettings settings(std::make_unique<MemorySettingsStore>());
    QStringList changed;
    QObject::connect(&settings, &AppSettings::shortcutChanged,
                     [&](const QString &name) { changed << name; });

    settings.setShortcut("pasteLatest", combo(ctrlAlt, "V")); // equals the default
    settings.setShortcut("pasteLatest", combo(ctrlAlt, "C"));
    settings.setShortcut("pasteLatest", combo(ctrlAlt, "C"));
    settings.setShortcut("pauseCapture", std::nullopt);
    settings.setShortcut("bogus", combo(ctrlAlt, "X"));
    EXPECT_EQ(changed, QStringList({ "pasteLatest", "pauseCapture" }));
    // The unknown name is not added to the table of defaults either.
    EXPECT_FALSE(settings.defaults().contains("bogus"));
}

// Members are built in declaration order, so settings and registrar exist before shortcuts, which
// is handed both, and they are destroyed after it.
class GlobalShortcutsTest : public ::testing::Test
{
protected:
    AppSettings settings { std::make_unique<MemorySettingsStore>() };
    FakeShortcutRegistrar registrar;
    GlobalShortcuts shortcuts { settings, registrar };
};

// Changes made before start() are only stored. start() then registers each name that has a
// combination, using the settings at that moment, and a switched-off name gets no status.
TEST_F(GlobalShortcutsTest, RegistersEveryNameOnStartAndPassesPressesOn)
{
    settings.setShortcut("pasteSecond", combo(ctrlAlt, "N"));
    settings.setShortcut("pauseCapture", std::nullopt);
    EXPECT_EQ(registrar.registerCount(), 0); // nothing before start()

    shortcuts.start();
    const QMap<QString, KeyCombination> expected {
        { "togglePanel", combo(Modifier::Super | Modifier::Shift, "V") },
        { "pasteLatest", combo(ctrlAlt, "V") },
        { "pasteLatestPlain", combo(ctrlAlt | Modifier::Shift, "V") },
        { "pasteSecond", combo(ctrlAlt, "N") },
    };
    EXPECT_EQ(registrar.active(), expected);
    EXPECT_EQ(shortcuts.status("pasteLatest"), Status::Active);
    EXPECT_EQ(shortcuts.status("pauseCapture"), std::nullopt);

    QStringList triggered;
    QObject::connect(&shortcuts, &GlobalShortcuts::triggered,
                     [&](const QString &name) { triggered << name; });
    registrar.press(combo(ctrlAlt, "N"));
    // Ctrl+Alt+B triggers nothing because pasteSecond was moved off it before start(), so it was
    // never registered.
    registrar.press(combo(ctrlAlt, "B")); // the old default of pasteSecond
    registrar.press(combo(ctrlAlt | Modifier::Shift, "V"));
    EXPECT_EQ(triggered, QStringList({ "pasteSecond", "pasteLatestPlain" }));
}

// After start(), a settings change registers only the changed name again: exactly one more
// register call, and the old combination stops triggering. Switching the name off unregisters it
// once and clears its status.
TEST_F(GlobalShortcutsTest, AChangedCombinationIsRegisteredAgainWithoutRestart)
{
    shortcuts.start();
    const int before = registrar.registerCount();

    settings.setShortcut("pasteLatest", combo(Modifier::Super, "V"));
    EXPECT_EQ(registrar.registerCount(), before + 1);
    EXPECT_EQ(registrar.active().value("pasteLatest"), combo(Modifier::Super, "V"));

    QStringList triggered;
    QObject::connect(&shortcuts, &GlobalShortcuts::triggered,
                     [&](const QString &name) { triggered << name; });
    registrar.press(combo(ctrlAlt, "V"));
    registrar.press(combo(Modifier::Super, "V"));
    EXPECT_EQ(triggered, QStringList({ "pasteLatest" }));

    settings.setShortcut("pasteLatest", std::nullopt);
    EXPECT_FALSE(registrar.active().contains("pasteLatest"));
    EXPECT_EQ(registrar.unregisterCount(), 1);
    EXPECT_EQ(shortcuts.status("pasteLatest"), std::nullopt);
}

TEST_F(GlobalShortcutsTest, ATakenCombinationIsReportedAndTheOthersStillWork)
{
    // The fake registrar answers Taken whenever this combination is registered.
    registrar.setTaken({ combo(ctrlAlt, "V") });
    QStringList statusChanges;
    // Connected before start() so that the status reported during start() is recorded too.
    QObject::connect(&shortcuts, &GlobalShortcuts::statusChanged,
                     [&](const QString &name) { statusChanges << name; });

    shortcuts.start();
    EXPECT_EQ(shortcuts.status("pasteLatest"), Status::Taken);
    EXPECT_EQ(shortcuts.status("pasteSecond"), Status::Active);
    EXPECT_TRUE(statusChanges.contains("pasteLatest"));

    // Moving it to a free combination clears the report.
    settings.setShortcut("pasteLatest", combo(ctrlAlt, "C"));
    EXPECT_EQ(shortcuts.status("pasteLatest"), Status::Active);
}

// An answer whose combination is no longer the name's current one must be dropped. Here the late
// Taken for Ctrl+Alt+V must leave the status for Ctrl+Alt+C at Active.
TEST_F(GlobalShortcutsTest, AnAnswerForAnOlderCombinationIsIgnored)
{
    shortcuts.start();
    settings.setShortcut("pasteLatest", combo(ctrlAlt, "C"));
    // A registrar that grabs on its own thread may still answer for the previous combination.
    Q_EMIT registrar.statusChanged("pasteLatest", combo(ctrlAlt, "V"), Status::Taken);
    EXPECT_EQ(shortcuts.status("pasteLatest"), Status::Active);
}

} // namespace

namespace {

// followEdits watches the folder that holds the settings file and returns true once the watch is
// set. Each change notice then makes GlobalShortcuts read the settings again and register only the
// names whose combination changed.
TEST(GlobalShortcutsEdits, AHandEditOfTheSettingsFileIsAppliedWithoutRestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Quillet.conf");
    AppSettings settings(std::make_unique<IniSettingsStore>(path));
    FakeShortcutRegistrar registrar;
    FakeFolderWatcher watcher;
    GlobalShortcuts shortcuts(settings, registrar);
    shortcuts.start();
    ASSERT_TRUE(shortcuts.followEdits(watcher, path));
    EXPECT_EQ(watcher.folder(), dir.path());
    const int before = registrar.registerCount();

    {
        // The user's text editor; QSettings in this process would share the program's cache.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The new text holds only two keys. The other names were at their defaults before and
        // still are, because a missing key reads as the default, so they are not registered again.
        // pasteSecond gets one register call, and the emptied pauseCapture gets one unregister
        // call.
        file.write("[General]\npasteSecond=Super+B\npauseCapture=\n");
    }
    ASSERT_TRUE(watcher.notifyChange());
    EXPECT_EQ(registrar.active().value("pasteSecond"), combo(Modifier::Super, "B"));
    EXPECT_FALSE(registrar.active().contains("pauseCapture"));
    // Only the two edited names were touched.
    EXPECT_EQ(registrar.registerCount(), before + 1);
    EXPECT_EQ(registrar.unregisterCount(), 1);

    // A change in the folder that leaves the shortcuts as they are registers nothing.
    ASSERT_TRUE(watcher.notifyChange());
    EXPECT_EQ(registrar.registerCount(), before + 1);
}

} // namespace
