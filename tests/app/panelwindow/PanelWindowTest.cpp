/*
 * Checks the clipboard panel from its plain helpers up to the live window. Placement, the key
 * table, reduced-motion detection, desktop-entry icon lookup and source-address display are tested
 * as functions over hand-built values and temporary files. The window tests use the PanelWindow
 * fixture, whose three clips are stored oldest first, so row 0 holds "third", row 1 "second" and
 * row 2 "first". They drive the panel through PanelController::handleKey or through key events
 * sent to the window, then read back the view model, the store and the in-memory pasteboard. Waits
 * poll until loading or QML has settled.
 */
#include "app/panel/PanelClipHelper.h"
#include "app/panel/PanelController.h"
#include "app/panel/PanelIconProvider.h"
#include "app/panel/PanelKeys.h"
#include "app/panel/PanelPlacement.h"
#include "app/panel/PanelViewModel.h"
#include "app/panel/ReducedMotion.h"
#include "core/paste/PasteService.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ClipStore.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "platform/testing/ManualClock.h"
#include "tests/app/panelwindow/PanelWindowFixture.h"
#include "tests/support/WaitUntil.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using PanelPlacement::Screen;

// --- Placement -----------------------------------------------------------------------------

struct FrameCase
{
    // name becomes the instance's test name through the lambda that ends the instantiation;
    // available is the screen's usable area in logical coordinates, and expected is the whole
    // frame the panel gets there.
    const char *name;
    QRect available;
    QRect expected;
};

class PanelFrame : public testing::TestWithParam<FrameCase>
{
};

// Worked through fullHdWithTopBar with the 960x560 panel: x = (1920 − 960) / 2 = 480; the centred
// y is 32 + (1048 − 560) / 2 = 276, and six percent of 1048 is 62.88, rounded to 63, giving 276 −
// 63 = 213. The monitor above rounds 64.8 to 65 the same way, giving −820 − 65 = −885.
TEST_P(PanelFrame, IsCentredAndLiftedBySixPercentOfTheUsableHeight)
{
    EXPECT_EQ(PanelPlacement::frameIn(GetParam().available), GetParam().expected);
}

// For smallerThanThePanel the centred, lifted corner would be (−80, −60); it is pulled to the
// usable area's top-left instead, and the frame keeps the panel's full size.
INSTANTIATE_TEST_SUITE_P(
    Screens, PanelFrame,
    testing::Values(
        // A top bar of 32 takes the first rows: the centre is that of the usable area.
        FrameCase { "fullHdWithTopBar", QRect(0, 32, 1920, 1048), QRect(480, 213, 960, 560) },
        // A 2560x1600 screen at scale 2 is 1280x800 in Qt's logical coordinates.
        FrameCase { "scaledTwice", QRect(0, 0, 1280, 800), QRect(160, 72, 960, 560) },
        // A second monitor to the right of the first, with a dock at its bottom.
        FrameCase { "secondMonitor", QRect(1920, 0, 2560, 1400), QRect(2720, 336, 960, 560) },
        // A monitor above the first one has negative coordinates.
        FrameCase { "monitorAbove", QRect(0, -1080, 1920, 1080), QRect(480, -885, 960, 560) },
        // Smaller than the panel: its top-left corner stays on the screen.
        FrameCase { "smallerThanThePanel", QRect(0, 0, 800, 500), QRect(0, 0, 960, 560) }),
    [](const testing::TestParamInfo<FrameCase> &param) { return std::string(param.param.name); });

TEST(PanelScreen, IsTheOneUnderThePointerElseThePrimaryElseTheFirst)
{
    const QList<Screen> screens {
        { QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048) },
        { QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1400) },
    };
    // The third argument is the primary screen's index; a screen holding the pointer wins over it,
    // as (2000, 700) lies in the second screen.
    EXPECT_EQ(PanelPlacement::screenIndexAt(screens, QPoint(2000, 700), 0), 1);
    EXPECT_EQ(PanelPlacement::screenIndexAt(screens, QPoint(10, 10), 1), 0);
    // On the top bar: still that screen (the whole screen counts, not its usable area).
    EXPECT_EQ(PanelPlacement::screenIndexAt(screens, QPoint(1000, 5), 1), 0);
    // In the gap below the smaller screen: no screen holds the pointer.
    EXPECT_EQ(PanelPlacement::screenIndexAt(screens, QPoint(100, 1200), 1), 1);
    // A primary index of −1 stands for none, so the fallback is the first screen; with no screens
    // at all there is no index to give.
    EXPECT_EQ(PanelPlacement::screenIndexAt(screens, QPoint(100, 1200), -1), 0);
    EXPECT_EQ(PanelPlacement::screenIndexAt({}, QPoint(0, 0), 0), -1);
}

// --- Keys ----------------------------------------------------------------------------------

using PanelKeys::Action;

// One row of the key table: the key and modifiers pressed, the panel's situation, and the decision
// PanelKeys::decide must return for them.
struct KeyCase
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    PanelKeys::State state;
    PanelKeys::Decision expected;
};

// States are filled positionally in PanelKeys::State's field order, and browsing keeps every
// default. stacking spells its first three fields out as false, so its rows differ from the
// browsing ones only through a field whose default is not false.
constexpr PanelKeys::State browsing {};
constexpr PanelKeys::State stacking { false, false, false };
constexpr PanelKeys::State naming { true, false, true };
constexpr PanelKeys::State editing { false, true, true };
// Rows using these show plain Return, keypad Enter and Space becoming pressFocused, while
// Shift+Return, Ctrl+Return with a stack, and Escape keep their usual meaning.
constexpr PanelKeys::State onButton { false, false, true, true };
constexpr PanelKeys::State onButtonWithStack { false, false, false, true };
constexpr PanelKeys::State onButtonWhileNaming { true, false, true, true };

// A decision that takes the key; row stays −1 unless the action names a row. An expected {} in the
// table is a value-initialised Decision, used for the keys the table leaves to the focused field,
// such as letters or plain Backspace.
PanelKeys::Decision consumed(Action action, int row = -1)
{
    return { action, true, row };
}

class PanelKey : public testing::TestWithParam<KeyCase>
{
};

TEST_P(PanelKey, DoesWhatTheTableSays)
{
    const KeyCase &c = GetParam();
    EXPECT_EQ(PanelKeys::decide(c.key, c.modifiers, c.state), c.expected);
}

const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

// Ctrl with a digit picks a zero-based row, so Ctrl+3 is row 2 and Ctrl+9 row 8, while Ctrl+0
// matches no row. With Alt and Shift both on Return, Alt's citation wins; with a stack Alt adds
// nothing, so Return and Alt+Return both paste it joined.
INSTANTIATE_TEST_SUITE_P(
    Table, PanelKey,
    testing::Values(
        KeyCase { "returnPastes", Qt::Key_Return, none, browsing, consumed(Action::paste) },
        KeyCase { "keypadEnterPastes", Qt::Key_Enter, Qt::KeypadModifier, browsing,
                  consumed(Action::paste) },
        KeyCase { "altReturnCites", Qt::Key_Return, alt, browsing,
                  consumed(Action::pasteWithSource) },
        KeyCase { "shiftReturnPastesTheOtherForm", Qt::Key_Return, shift, browsing,
                  consumed(Action::pasteOtherForm) },
        KeyCase { "altIsTestedBeforeShift", Qt::Key_Return, alt | shift, browsing,
                  consumed(Action::pasteWithSource) },
        KeyCase { "returnWithAStackPastesItJoined", Qt::Key_Return, none, stacking,
                  consumed(Action::pasteStackJoined) },
        KeyCase { "altReturnWithAStackIsNoCitation", Qt::Key_Return, alt, stacking,
                  consumed(Action::pasteStackJoined) },
        KeyCase { "ctrlReturnWithAStackPastesOneByOne", Qt::Key_Return, ctrl, stacking,
                  consumed(Action::pasteStackOneByOne) },
        KeyCase { "escapeHides", Qt::Key_Escape, none, browsing, consumed(Action::hide) },
        KeyCase { "downMoves", Qt::Key_Down, none, browsing, consumed(Action::moveDown) },
        KeyCase { "upMoves", Qt::Key_Up, shift, browsing, consumed(Action::moveUp) },
        KeyCase { "ctrlBackspaceDeletes", Qt::Key_Backspace, ctrl, browsing,
                  consumed(Action::deleteSelected) },
        KeyCase { "ctrlDeleteDeletes", Qt::Key_Delete, ctrl, browsing,
                  consumed(Action::deleteSelected) },
        KeyCase { "backspaceEditsTheSearch", Qt::Key_Backspace, none, browsing, {} },
        KeyCase { "ctrlDigitPastesThatRow", Qt::Key_3, ctrl, browsing,
                  consumed(Action::pasteRow, 2) },
        KeyCase { "ctrlNinePastesTheNinthRow", Qt::Key_9, ctrl, browsing,
                  consumed(Action::pasteRow, 8) },
        KeyCase { "ctrlZeroIsNoRow", Qt::Key_0, ctrl, browsing, {} },
        KeyCase { "digitWithoutCtrlIsTyped", Qt::Key_3, none, browsing, {} },
        KeyCase { "ctrlPPins", Qt::Key_P, ctrl, browsing, consumed(Action::togglePin) },
        KeyCase { "ctrlShiftPPinsToo", Qt::Key_P, ctrl | shift, browsing,
                  consumed(Action::togglePin) },
        KeyCase { "ctrlSStacks", Qt::Key_S, ctrl, browsing, consumed(Action::toggleStack) },
        KeyCase { "ctrlOOpensTheSource", Qt::Key_O, ctrl, browsing, consumed(Action::openSource) },
        KeyCase { "ctrlCCopies", Qt::Key_C, ctrl, browsing, consumed(Action::copy) },
        KeyCase { "lettersAreTyped", Qt::Key_A, none, browsing, {} },
        KeyCase { "ctrlAIsTheFieldsOwn", Qt::Key_A, ctrl, browsing, {} },
        KeyCase { "namingReturnCreates", Qt::Key_Return, none, naming,
                  consumed(Action::commitNewGroup) },
        KeyCase { "namingEscapeCancels", Qt::Key_Escape, none, naming,
                  consumed(Action::cancelNaming) },
        KeyCase { "namingDownGoesToTheField", Qt::Key_Down, none, naming, {} },
        KeyCase { "namingCtrlDigitGoesToTheField", Qt::Key_1, ctrl, naming, {} },
        KeyCase { "editingEscapeLeavesTheField", Qt::Key_Escape, none, editing,
                  consumed(Action::leaveField) },
        KeyCase { "editingReturnGoesToTheField", Qt::Key_Return, none, editing, {} },
        KeyCase { "editingCtrlCGoesToTheField", Qt::Key_C, ctrl, editing, {} },
        KeyCase { "buttonReturnPressesIt", Qt::Key_Return, none, onButton,
                  consumed(Action::pressFocused) },
        KeyCase { "buttonKeypadEnterPressesIt", Qt::Key_Enter, Qt::KeypadModifier, onButton,
                  consumed(Action::pressFocused) },
        KeyCase { "buttonSpacePressesIt", Qt::Key_Space, none, onButton,
                  consumed(Action::pressFocused) },
        KeyCase { "buttonWhileNamingReturnPressesIt", Qt::Key_Return, none, onButtonWhileNaming,
                  consumed(Action::pressFocused) },
        KeyCase { "buttonShiftReturnStillPastesTheOtherForm", Qt::Key_Return, shift, onButton,
                  consumed(Action::pasteOtherForm) },
        KeyCase { "buttonCtrlReturnStillPastesTheStackOneByOne", Qt::Key_Return, ctrl,
                  onButtonWithStack, consumed(Action::pasteStackOneByOne) },
        KeyCase { "buttonEscapeStillHides", Qt::Key_Escape, none, onButton,
                  consumed(Action::hide) }),
    [](const testing::TestParamInfo<KeyCase> &param) { return std::string(param.param.name); });

// --- Reduced motion ------------------------------------------------------------------------

TEST(ReducedMotion, ReadsTheEnvironmentOverride)
{
    // The value is trimmed and read without regard to case, so " TRUE " counts as yes. An empty or
    // unknown value gives std::nullopt rather than false, keeping "no override" apart from an
    // explicit no.
    EXPECT_EQ(ReducedMotion::fromEnvironment("1"), true);
    EXPECT_EQ(ReducedMotion::fromEnvironment(" TRUE "), true);
    EXPECT_EQ(ReducedMotion::fromEnvironment("0"), false);
    EXPECT_EQ(ReducedMotion::fromEnvironment("no"), false);
    EXPECT_EQ(ReducedMotion::fromEnvironment(""), std::nullopt);
    EXPECT_EQ(ReducedMotion::fromEnvironment("sometimes"), std::nullopt);
}

// Writes content into a file called name inside dir and returns its path. Opening is checked with
// EXPECT_TRUE because a fatal gtest assertion cannot stand in a function that returns a value; on
// failure the path is still returned, and the reader then meets a missing or empty file.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
}

TEST(ReducedMotion, ReadsKdeAndGtkSettingsFiles)
{
    QTemporaryDir dir;
    // A factor of 0 means reduced motion even with another group before [KDE]; 0.5 only slows
    // animations and reads as not reduced. A file without the key, or no file at all, gives no
    // answer.
    EXPECT_EQ(
        ReducedMotion::fromKdeGlobals(writeFile(
            dir, "off", "[General]\nColorScheme=Breeze\n\n[KDE]\nAnimationDurationFactor=0\n")),
        true);
    EXPECT_EQ(ReducedMotion::fromKdeGlobals(
                  writeFile(dir, "slow", "[KDE]\nAnimationDurationFactor=0.5\n")),
              false);
    EXPECT_EQ(ReducedMotion::fromKdeGlobals(writeFile(dir, "silent", "[KDE]\nSingleClick=false\n")),
              std::nullopt);
    EXPECT_EQ(ReducedMotion::fromKdeGlobals(dir.filePath("missing")), std::nullopt);
    // GTK's flag has the opposite sense: gtk-enable-animations=false means reduced, and 1 is read
    // as true, so not reduced; a file without the key gives no answer.
    EXPECT_EQ(ReducedMotion::fromGtkSettings(
                  writeFile(dir, "gtkoff", "[Settings]\ngtk-enable-animations=false\n")),
              true);
    EXPECT_EQ(ReducedMotion::fromGtkSettings(
                  writeFile(dir, "gtkon", "[Settings]\ngtk-enable-animations=1\n")),
              false);
    EXPECT_EQ(ReducedMotion::fromGtkSettings(
                  writeFile(dir, "gtksilent", "[Settings]\ngtk-theme-name=Adwaita\n")),
              std::nullopt);
}

// --- Application icons ---------------------------------------------------------------------

TEST(AppIconName, ComesFromTheDesktopEntryOfTheApplication)
{
    // The entries go into the writable applications folder that QStandardPaths reports; the kde
    // subfolder is made first because one entry lives inside it.
    const QDir applications(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    ASSERT_TRUE(applications.mkpath(QStringLiteral("kde")));
    QTemporaryDir unused;
    // A failed open returns only from this lambda, not from the test; the lookups below then fail
    // on their own.
    const auto write = [&](const QString &name, const QByteArray &content) {
        QFile file(applications.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    // The entry's own Icon=, not a translated one or an action's.
    write(QStringLiteral("org.example.Notes.desktop"),
          "[Desktop Entry]\nName=Notes\nIcon[de]=notizen\nIcon = accessories-text-editor\n"
          "[Desktop Action new]\nIcon=document-new\n");
    // Desktop file ids turn a subfolder into a dash prefix, so this entry is found as kde-kwrite;
    // its Icon is an absolute path and is returned as it stands.
    write(QStringLiteral("kde/kwrite.desktop"), "[Desktop Entry]\nIcon=/opt/kwrite/kwrite.png\n");
    write(QStringLiteral("org.example.Bare.desktop"), "[Desktop Entry]\nName=Bare\n");

    // Only the unlocalised Icon key of the [Desktop Entry] group counts, with the spaces around
    // '=' dropped; Icon[de] and the action's Icon are passed over.
    EXPECT_EQ(PanelIconProvider::iconNameOf(QStringLiteral("org.example.Notes")),
              QStringLiteral("accessories-text-editor"));
    EXPECT_EQ(PanelIconProvider::iconNameOf(QStringLiteral("kde-kwrite")),
              QStringLiteral("/opt/kwrite/kwrite.png"));
    // An entry without Icon, an unknown id, an id climbing out of the folder with "..", and an
    // empty id all give an empty name.
    EXPECT_EQ(PanelIconProvider::iconNameOf(QStringLiteral("org.example.Bare")), QString());
    EXPECT_EQ(PanelIconProvider::iconNameOf(QStringLiteral("org.example.Gone")), QString());
    EXPECT_EQ(PanelIconProvider::iconNameOf(QStringLiteral("../org.example.Notes")), QString());
    EXPECT_EQ(PanelIconProvider::iconNameOf(QString()), QString());
}

// --- Source addresses ----------------------------------------------------------------------

TEST(SourceAddress, ShowsHostAndPathOfAPageAndThePathOfAFile)
{
    // For web addresses the host and path are kept, without a lone trailing slash, query or
    // fragment; text that is not an address comes back unchanged.
    EXPECT_EQ(PanelClipHelper::displayAddress(QStringLiteral("https://example.org/")),
              QStringLiteral("example.org"));
    EXPECT_EQ(PanelClipHelper::displayAddress(QStringLiteral("https://example.org")),
              QStringLiteral("example.org"));
    EXPECT_EQ(PanelClipHelper::displayAddress(
                  QStringLiteral("https://docs.example.org/guide/install?step=2#top")),
              QStringLiteral("docs.example.org/guide/install"));
    EXPECT_EQ(PanelClipHelper::displayAddress(QStringLiteral("not an address")),
              QStringLiteral("not an address"));
    // filePath answers only for file: URLs and percent-decodes them, %20 becoming a space; any
    // other scheme gives an empty string.
    EXPECT_EQ(PanelClipHelper::filePath(QStringLiteral("file:///home/ana/Notes%20on%20it.txt")),
              QStringLiteral("/home/ana/Notes on it.txt"));
    EXPECT_EQ(PanelClipHelper::filePath(QStringLiteral("https://example.org/a.txt")), QString());
}

// --- The window ----------------------------------------------------------------------------

using panelWindowTest::PanelWindow;

TEST_F(PanelWindow, OpensOnceBuiltAndClosesExactlyOnce)
{
    // The window is taken before open() and compared after it, so showing must reuse the window
    // the controller already has.
    QQuickView *window = m_controller->window();
    open();
    EXPECT_EQ(window, m_controller->window()) << "the window is built once and kept";
    EXPECT_EQ(window->size(), PanelPlacement::panelSize);
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    // activationCount counts showings: one here, and the toggle below must make it two.
    EXPECT_EQ(m_viewModel->activationCount(), 1);

    // The view model's own request (after a paste) and a second hide while hiding: one closing.
    m_viewModel->onRequestHide();
    // m_closings comes from the fixture's isOpenChanged handler, which counts each change to
    // closed; two hide requests in a row must change it once.
    m_controller->hide();
    EXPECT_FALSE(m_controller->isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(m_closings, 1);
    EXPECT_TRUE(m_controller->lastHiddenAt().isValid());

    m_controller->toggle();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_EQ(m_viewModel->activationCount(), 2);
    // The second toggle hides at once, so no wait comes before the check.
    m_controller->toggle();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PanelWindow, KeysActOnTheListAndEscapeClosesOnlyWhenNothingElseIsGoingOn)
{
    open();
    // The selection starts on row 0 and stops at the last of the three rows, 0 → 1 → 2 → 2; Up
    // then gives 1.
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(m_viewModel->selectedIndex(), 2);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(m_viewModel->selectedIndex(), 1);
    EXPECT_FALSE(press(Qt::Key_A)) << "letters go to the search field";

    // Escape undoes one thing at a time: naming a group first, then editing a field, and only with
    // neither going on does it hide the panel.
    m_viewModel->beginNamingGroup(false);
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(m_viewModel->isNamingGroup());
    EXPECT_TRUE(m_controller->isVisible()) << "Escape ended naming, not the panel";

    m_viewModel->setIsEditingField(true);
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(m_viewModel->isEditingField());
    EXPECT_TRUE(m_controller->isVisible());
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(m_controller->isVisible());
    EXPECT_FALSE(press(Qt::Key_Down)) << "a closed panel takes no keys";
}

TEST_F(PanelWindow, HoldingDownGoesOnPastTheFirstPageOfRows)
{
    // The fixture's three clips count toward total, so the loop adds rows 3 to total − 1. The
    // clock goes back a minute before each is stamped, making every added clip older than all
    // before it, and each hash, the number padded on the left with 'f' to 64 characters, is
    // distinct.
    const int total = PanelViewModel::pageSize + 30;
    for (int i = 3; i < total; ++i) {
        ClipItem item;
        item.text = QStringLiteral("older %1").arg(i);
        item.contentHash = QString::number(i).rightJustified(64, u'f');
        m_clock.setNow(m_clock.now().addSecs(-60));
        item.createdAt = m_clock.now();
        item.lastUsedAt = m_clock.now();
        m_store->upsert(item);
    }
    m_controller->show();
    // Showing loads only the first page; the rest must come as the selection nears its end.
    ASSERT_TRUE(waitUntil([&] { return m_viewModel->itemCount() == PanelViewModel::pageSize; }));
    // total − 1 presses move from row 0 to the last row. Each wait's result is ignored and capped
    // at two seconds, so a slow page only delays the loop; the checks after it decide the test.
    for (int i = 0; i < total - 1; ++i) {
        press(Qt::Key_Down);
        // The next page arrives from the store's worker while the keys go on.
        waitUntil([&] { return m_viewModel->selectedIndex() == i + 1; }, std::chrono::seconds(2));
    }
    EXPECT_EQ(m_viewModel->selectedIndex(), total - 1);
    EXPECT_EQ(m_viewModel->itemCount(), total);
}

TEST_F(PanelWindow, ALongTextIsPreviewedWholeOnceTheSelectionRestsOrTheTextIsUsed)
{
    // Each text is 6000 copies of one letter plus a distinct ending, and each hash is 64 copies of
    // its first letter, so the two differ. The clock moves forward before each, so the 'b' clip is
    // the newest and selected on showing.
    const auto longText = [](QChar fill, const char *end) -> QString {
        return QString(6000, fill) + QString::fromLatin1(end);
    };
    for (const QString &text : { longText(u'a', " end of a"), longText(u'b', " end of b") }) {
        ClipItem item;
        item.text = text;
        item.contentHash = QString(64, text.at(0));
        m_clock.advance(std::chrono::seconds(1));
        item.createdAt = m_clock.now();
        item.lastUsedAt = m_clock.now();
        item.byteSize = int(text.size());
        m_store->upsert(item);
    }
    m_controller->show();
    // Three seeded clips plus the two long ones.
    ASSERT_TRUE(waitUntil([&] { return m_viewModel->itemCount() == 5; }));
    // clipText is the preview's text item; shown reads its text property afresh on each call.
    auto *preview = m_controller->window()->rootObject()->findChild<QQuickItem *>(u"clipText"_qs);
    ASSERT_NE(preview, nullptr);
    const auto shown = [&] { return preview->property("text").toString(); };

    // Left alone, the selected text is soon shown to its end.
    EXPECT_TRUE(waitUntil([&] { return shown().endsWith(u" end of b"_qs); }));

    // Moving on shows the start of the next one; taking the text in hand (to select and copy
    // it) shows all of it at once, so a selection never stops at the first screenful.
    press(Qt::Key_Down);
    // Down moves to the 'a' clip, so the preview now begins with that clip's letters.
    ASSERT_TRUE(shown().startsWith(u"aaa"_qs));
    // With the preview focused, selectAll must select the full text with its ending, not a
    // shortened one.
    preview->forceActiveFocus();
    QMetaObject::invokeMethod(preview, "selectAll");
    EXPECT_EQ(preview->property("selectedText").toString(), longText(u'a', " end of a"));
}

TEST_F(PanelWindow, CtrlCWithNothingSelectedCopiesTheWholeClipAndCloses)
{
    open();
    // Row 1 holds "second"; Ctrl+C with no text selected in the preview copies that whole clip and
    // hides the panel. written() reads the plain-text entry of the last pasteboard write.
    press(Qt::Key_Down);
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_EQ(written(), QStringLiteral("second"));
    EXPECT_FALSE(m_controller->isVisible());
}

TEST_F(PanelWindow, CtrlDigitPastesThatRowAndAMissingRowIsStillConsumed)
{
    open();
    // Ctrl+9 names row 8, past the three rows: the key is still taken, yet nothing is pasted and
    // the panel stays. Ctrl+3 then names row 2, the oldest clip "first".
    EXPECT_TRUE(press(Qt::Key_9, Qt::ControlModifier));
    EXPECT_TRUE(m_controller->isVisible()) << "there is no ninth row";
    EXPECT_TRUE(press(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(written(), QStringLiteral("first"));
    EXPECT_FALSE(m_controller->isVisible());
}

// Return pastes from the search field and the list; on a button (reached with Tab) Return,
// Enter and Space press the button instead, and in the name and keyword fields Return saves
// what was typed. Keys go through the window as the user's would.
TEST_F(PanelWindow, ReturnActsOnWhatHasTheKeyboardFocus)
{
    // Each outcome is checked its own way below: pasted by the pasteboard text, settingsShown by
    // the counter, and the two saves by polling the store.
    enum class Outcome { pasted, settingsShown, nameSaved, keywordSaved };
    struct Case
    {
        const char *name;
        const char *focus; // objectName of the item given the focus
        const char *typed; // typed into it first
        int key;
        Qt::KeyboardModifiers modifiers;
        Outcome outcome;
    };
    const QList<Case> cases {
        { "searchFieldReturn", "searchField", "", Qt::Key_Return, Qt::NoModifier, Outcome::pasted },
        { "searchFieldKeypadEnter", "searchField", "", Qt::Key_Enter, Qt::KeypadModifier,
          Outcome::pasted },
        { "listReturn", "clipList", "", Qt::Key_Return, Qt::NoModifier, Outcome::pasted },
        { "buttonReturn", "settingsButton", "", Qt::Key_Return, Qt::NoModifier,
          Outcome::settingsShown },
        { "buttonKeypadEnter", "settingsButton", "", Qt::Key_Enter, Qt::KeypadModifier,
          Outcome::settingsShown },
        { "buttonSpace", "settingsButton", "", Qt::Key_Space, Qt::NoModifier,
          Outcome::settingsShown },
        { "nameFieldReturn", "nameField", "Groceries", Qt::Key_Return, Qt::NoModifier,
          Outcome::nameSaved },
        { "keywordFieldReturn", "keywordField", "gro", Qt::Key_Return, Qt::NoModifier,
          Outcome::keywordSaved },
    };
    int settingsShown = 0;
    // onShowSettings is replaced so that pressing the settings button is only counted.
    m_viewModel->onShowSettings = [&] { ++settingsShown; };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Each case starts from a zero count and the current number of writes, since earlier cases
        // may have pasted; the panel is opened anew because the case before ends with it hidden.
        settingsShown = 0;
        const int writes = m_pasteboard.writeCount();
        open();
        // Row 0, the newest clip "third", is what a paste writes.
        ASSERT_TRUE(waitUntil([&] { return m_viewModel->selectedIndex() == 0; }));
        auto *item = m_controller->window()->rootObject()->findChild<QQuickItem *>(
            QString::fromLatin1(row.focus));
        ASSERT_NE(item, nullptr);
        // Focus is requested on every poll rather than once, and the case goes on only when the
        // item reports active focus.
        ASSERT_TRUE(waitUntil([&] {
            item->forceActiveFocus(Qt::TabFocusReason);
            return item->hasActiveFocus();
        }));
        // Each character goes through the window as a key event; Qt::Key codes for letters equal
        // their upper-case code points, so 'g' is sent as Qt::Key_G with the text "g".
        for (const QChar c : QString::fromLatin1(row.typed))
            type(Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
        // The text sent with the key is a space for Space and a carriage return for Return and
        // Enter, as a real keyboard gives.
        type(Qt::Key(row.key), row.modifiers,
             row.key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));

        // The store's first clip by its default query is the one whose saved name or keyword is
        // polled for below.
        const ClipItem first = m_store->fetch(ClipStore::Query {}).first();
        if (row.outcome == Outcome::pasted)
            EXPECT_EQ(written(), u"third"_qs);
        else
            EXPECT_EQ(m_pasteboard.writeCount(), writes) << "nothing was pasted";
        // The panel closes only on a paste; pressing a button or saving a field leaves it open.
        EXPECT_EQ(m_controller->isVisible(), row.outcome != Outcome::pasted);
        EXPECT_EQ(settingsShown, row.outcome == Outcome::settingsShown ? 1 : 0);
        if (row.outcome == Outcome::nameSaved) {
            EXPECT_TRUE(
                waitUntil([&] { return m_store->item(*first.id)->name == u"Groceries"_qs; }));
        }
        if (row.outcome == Outcome::keywordSaved) {
            EXPECT_TRUE(waitUntil([&] { return m_store->item(*first.id)->keyword == u"gro"_qs; }));
        }
        // Hidden so the next case's open() shows it again.
        m_controller->hide();
    }
}

// In an open menu, Return chooses the focused entry, as Space does.
TEST_F(PanelWindow, ReturnOnAButtonOpensItsMenuAndChoosesTheFocusedEntry)
{
    open();
    QQuickItem *root = m_controller->window()->rootObject();
    auto *sortButton = root->findChild<QQuickItem *>(u"sortButton"_qs);
    ASSERT_NE(sortButton, nullptr);
    sortButton->forceActiveFocus(Qt::TabFocusReason);
    // Return on the focused sort button opens its menu instead of pasting.
    type(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The menu is made when it is first opened.
    QObject *sortMenu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sortMenu = root->findChild<QObject *>(u"sortMenu"_qs);
        return sortMenu && sortMenu->property("opened").toBool();
    }));

    QQuickItem *largest = nullptr;
    // Entries are reached through the menu's itemAt method, index by index, and the one whose text
    // is "Largest" is kept.
    for (int i = 0; i < sortMenu->property("count").toInt(); ++i) {
        QQuickItem *entry = nullptr;
        QMetaObject::invokeMethod(sortMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry),
                                  Q_ARG(int, i));
        if (entry && entry->property("text") == u"Largest"_qs)
            largest = entry;
    }
    ASSERT_NE(largest, nullptr);
    largest->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(largest->hasActiveFocus());
    // Return on the focused entry picks it: the sort order changes, the menu closes, and the panel
    // stays open with nothing pasted.
    type(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(m_viewModel->sortOrderName(), u"largest"_qs);
    EXPECT_TRUE(waitUntil([&] { return !sortMenu->property("visible").toBool(); }));
    EXPECT_TRUE(m_controller->isVisible());
    EXPECT_EQ(m_pasteboard.writeCount(), 0);
}

// Tab from the search field goes through every control of the panel and back, and a screen
// reader has a name for each one it lands on.
TEST_F(PanelWindow, TabReachesEveryControlAndAScreenReaderCanNameEach)
{
    open();
    QQuickItem *root = m_controller->window()->rootObject();
    auto *search = root->findChild<QQuickItem *>(u"searchField"_qs);
    ASSERT_NE(search, nullptr);
    // Focus is asked for on every poll until the search field holds it, so the walk starts from
    // there.
    ASSERT_TRUE(waitUntil([&] {
        search->forceActiveFocus(Qt::TabFocusReason);
        return search->hasActiveFocus();
    }));

    // chain records each item in the order Tab reaches it. The walk ends after 80 presses or when
    // the search field gets the focus back; an item reached twice before that means the cycle
    // skips the search field.
    QList<QQuickItem *> chain { search };
    QStringList unnamed;
    for (int step = 0; step < 80; ++step) {
        type(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        QQuickItem *focused = m_controller->window()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        if (focused == search)
            break;
        ASSERT_FALSE(chain.contains(focused)) << "Tab went round without the search field";
        chain.append(focused);
        EXPECT_TRUE(focused->isVisible());
        // A field's own text item takes the focus for its control: the control is what is named.
        QQuickItem *control = focused;
        // Walk up from the focused item to the nearest ancestor with an accessible interface; that
        // item's name is what a screen reader reads.
        while (control && QAccessible::queryAccessibleInterface(control) == nullptr)
            control = control->parentItem();
        QAccessibleInterface *accessible =
            control ? QAccessible::queryAccessibleInterface(control) : nullptr;
        // An item with no accessible ancestor, or with a name that is empty once trimmed, is
        // listed by its objectName, or by its class name when it has none.
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << (focused->objectName().isEmpty()
                            ? QString::fromLatin1(focused->metaObject()->className())
                            : focused->objectName());
    }
    EXPECT_EQ(m_controller->window()->activeFocusItem(), search) << "Tab never came back";
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u", ").toStdString();

    QStringList reached;
    for (const QQuickItem *item : std::as_const(chain))
        reached << item->objectName();
    // Every one of these named controls must be in the chain, and the chain must hold at least 12
    // stops.
    for (const char *name : { "groupsButton", "sortButton", "settingsButton", "nameField",
                              "keywordField", "moreActions" })
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
    EXPECT_GE(chain.size(), 12) << "the filters, the preview's and the action bar's controls";
    // Moving the focus with Tab must never write to the pasteboard.
    EXPECT_EQ(m_pasteboard.writeCount(), 0);
}

} // namespace
