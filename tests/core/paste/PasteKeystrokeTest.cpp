// The paste keystroke over an in-memory key sender: which chord goes to which window, that the
// user's held modifiers are out of the way for it and back afterwards, and when nothing is sent.
#include "core/paste/PasteService.h"
#include "platform/testing/FakeAccessibility.h"
#include "platform/testing/FakeKeySender.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "tests/core/paste/QtPrinters.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

// Readable failures for recorded strokes: +37 is a press, -37 a release.
void PrintTo(const KeySender::Stroke &stroke, std::ostream *os)
{
    *os << (stroke.press ? "+" : "-") << stroke.keycode;
}

namespace {

using Stroke = KeySender::Stroke;
constexpr quint32 ctrl = FakeKeySender::controlKey;
constexpr quint32 shift = FakeKeySender::shiftKey;
constexpr quint32 v = FakeKeySender::vKey;
constexpr quint32 rightCtrl = 105;
constexpr quint32 leftAlt = 64;
constexpr quint32 superKey = 133;

constexpr KeySender::WindowId editor = 0x400001;
constexpr KeySender::WindowId terminal = 0x500001;
constexpr KeySender::WindowId panel = 0x600001;

// A service with an editor, a terminal and our own panel on the desk; the editor is active.
struct Desk
{
    Desk()
        : m_service(&m_pasteboard, ImageStore(m_root.path()))
    {
        m_keys.addWindow(editor, { u"gedit"_qs, u"Gedit"_qs });
        m_keys.addWindow(terminal, { u"xterm"_qs, u"XTerm"_qs });
        m_keys.addWindow(panel, { u"quillet"_qs, u"Quillet"_qs });
        m_keys.setActive(editor);
        m_service.setKeySender(&m_keys, &m_accessibility);
    }

    bool send() { return m_service.sendPasteKeystroke().result(); }

    QTemporaryDir m_root;
    InMemoryPasteboard m_pasteboard;
    FakeAccessibility m_accessibility;
    FakeKeySender m_keys;
    PasteService m_service;
};

class PasteKeystrokeTest : public ::testing::Test, public Desk
{
};

TEST_F(PasteKeystrokeTest, SendsCtrlVToAnOrdinaryWindow)
{
    ASSERT_TRUE(send());
    EXPECT_EQ(m_keys.sent(),
              (QList<Stroke> { { ctrl, true }, { v, true }, { v, false }, { ctrl, false } }));
    EXPECT_TRUE(m_keys.held().isEmpty());
}

TEST_F(PasteKeystrokeTest, SendsCtrlShiftVToATerminal)
{
    m_keys.setActive(terminal);
    ASSERT_TRUE(send());
    EXPECT_EQ(m_keys.sent(),
              (QList<Stroke> { { ctrl, true },
                               { shift, true },
                               { v, true },
                               { v, false },
                               { shift, false },
                               { ctrl, false } }));
}

TEST_F(PasteKeystrokeTest, ReleasesHeldModifiersAndPressesExactlyThoseAgain)
{
    // The user still holds Ctrl+Alt (right Ctrl) of the shortcut, or Super+Shift.
    const QList<QList<quint32>> cases { { rightCtrl, leftAlt }, { superKey, shift }, { ctrl } };
    for (const QList<quint32> &held : cases) {
        FakeKeySender keys;
        keys.addWindow(editor, { u"gedit"_qs });
        keys.setActive(editor);
        keys.setHeld(held);
        m_service.setKeySender(&keys, &m_accessibility);
        ASSERT_TRUE(send());

        const QList<Stroke> sent = keys.sent();
        // While v is down only Ctrl is: replay the strokes from the held state.
        QList<quint32> down = held;
        for (const Stroke &stroke : sent) {
            if (stroke.keycode == v && stroke.press) {
                EXPECT_EQ(down, QList<quint32> { ctrl });
            }
            if (stroke.press) {
                down.append(stroke.keycode);
            } else {
                down.removeAll(stroke.keycode);
            }
        }
        QList<quint32> after = keys.held();
        std::sort(after.begin(), after.end());
        QList<quint32> expected = held;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
        EXPECT_EQ(sent.count(Stroke { v, true }), 1);
    }
}

TEST_F(PasteKeystrokeTest, TerminalsAreKnownByClassOrDesktopIdAndTheSetting)
{
    struct Case
    {
        QStringList windowClass;
        QStringList extra;
        bool terminal;
    };
    const QList<Case> cases {
        { { u"xterm"_qs, u"XTerm"_qs }, {}, true },
        { { u"gnome-terminal-server"_qs, u"Gnome-terminal"_qs }, {}, true },
        { { u"org.wezfurlong.wezterm"_qs, u"org.wezfurlong.wezterm"_qs }, {}, true },
        { { u"Alacritty"_qs, u"Alacritty"_qs }, {}, true },
        { { u"st-256color"_qs, u"st-256color"_qs }, {}, true },
        { { u"firefox"_qs, u"Firefox"_qs }, {}, false },
        // A name that only contains a terminal's name is not one.
        { { u"stellarium"_qs, u"Stellarium"_qs }, {}, false },
        { { u"myterm"_qs, u"MyTerm"_qs }, { u" myterm "_qs }, true },
        { { u"myterm"_qs, u"MyTerm"_qs }, { u"otherterm"_qs }, false },
        { {}, {}, false },
    };
    for (const Case &row : cases) {
        EXPECT_EQ(PasteService::isTerminal(row.windowClass, row.extra), row.terminal)
            << row.windowClass.join(u',').toStdString();
    }

    m_keys.addWindow(0x700001, { u"myterm"_qs, u"MyTerm"_qs });
    m_keys.setActive(0x700001);
    m_service.setExtraTerminalClasses({ u"MyTerm"_qs });
    ASSERT_TRUE(send());
    EXPECT_TRUE(m_keys.sent().contains(Stroke { shift, true }));
}

TEST_F(PasteKeystrokeTest, GivesTheKeyboardBackToTheRememberedTarget)
{
    m_keys.setActive(terminal);
    EXPECT_EQ(m_service.rememberPasteTarget().result(), terminal);
    EXPECT_EQ(m_service.pasteTarget(), terminal);
    m_keys.setActive(panel); // our panel took the focus meanwhile

    ASSERT_TRUE(send());
    EXPECT_EQ(m_keys.activeWindow(), terminal);
    EXPECT_EQ(m_keys.activationRequests(), 1);
    // The chord is chosen for the target, not for the window that had the focus.
    EXPECT_TRUE(m_keys.sent().contains(Stroke { shift, true }));

    // Still active: no second request.
    ASSERT_TRUE(send());
    EXPECT_EQ(m_keys.activationRequests(), 1);
}

TEST_F(PasteKeystrokeTest, SendsNothingWhenItCannotOrMayNot)
{
    struct Case
    {
        const char *name;
        std::function<void(Desk &)> arrange;
    };
    const QList<Case> cases {
        { "not trusted", [](Desk &t) { t.m_accessibility.setTrusted(false); } },
        { "target keeps losing the keyboard",
          [](Desk &t) {
              t.m_service.rememberPasteTarget().waitForFinished();
              t.m_keys.setActive(panel);
              t.m_keys.setActivationWorks(false);
          } },
        { "no key for v", [](Desk &t) { t.m_keys.setKeycode(KeySender::Key::v, std::nullopt); } },
        { "terminal without shift",
          [](Desk &t) {
              t.m_keys.setActive(terminal);
              t.m_keys.setKeycode(KeySender::Key::shift, std::nullopt);
          } },
    };
    for (const Case &row : cases) {
        Desk fixture;
        row.arrange(fixture);
        EXPECT_FALSE(fixture.send()) << row.name;
        EXPECT_TRUE(fixture.m_keys.sent().isEmpty()) << row.name;
    }

    PasteService withoutSender(&m_pasteboard, ImageStore(m_root.path()));
    EXPECT_FALSE(withoutSender.sendPasteKeystroke().result());
}

} // namespace
