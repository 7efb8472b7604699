// The paste keystroke against real applications on an X server: a Qt line edit pastes with
// Ctrl+V and xterm with Ctrl+Shift+V, while the user still holds Ctrl+Alt of a shortcut; a
// remembered target gets the keyboard back from a window that took it.
#include "core/paste/PasteService.h"
#include "platform/linux/LinuxAccessibility.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/XTestKeySender.h"
#include "tests/platform/linux/X11TestSupport.h"
#include "tests/support/ToolRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Holds keys down with xdotool, as a user still holding a shortcut; lets go when destroyed.
class HeldKeys
{
public:
    explicit HeldKeys(const QString &keys)
        : m_keys(keys)
    {
        m_held = xdotool({ u"keydown"_qs, keys });
    }
    ~HeldKeys()
    {
        if (m_held)
            xdotool({ u"keyup"_qs, m_keys });
    }
    bool held() const { return m_held; }

private:
    QString m_keys;
    bool m_held = false;
};

class X11KeystrokeTest : public ::testing::Test
{
protected:
    X11KeystrokeTest()
        : m_service(&m_pasteboard, ImageStore(m_root.path()))
    {
        m_service.setKeySender(&m_keys, &m_accessibility);
    }

    // A second sender for looking at the desk, so the service's worker keeps its own.
    XTestKeySender m_probe;
    QTemporaryDir m_root;
    X11Pasteboard m_pasteboard;
    LinuxAccessibility m_accessibility;
    XTestKeySender m_keys;
    PasteService m_service;
};

TEST_F(X11KeystrokeTest, LineEditPastesWhileTheUserHoldsCtrlAlt)
{
    ASSERT_TRUE(m_accessibility.isProcessTrusted());
    const QString text = u"pasted by a keystroke ünïcode"_qs;
    m_service.writeString(text);

    QProcess edit;
    edit.start(QStringLiteral(QUILLET_LINE_EDIT_HELPER), {});
    ASSERT_TRUE(edit.waitForStarted());
    QByteArray output;
    QObject::connect(&edit, &QProcess::readyReadStandardOutput,
                     [&] { output += edit.readAllStandardOutput(); });
    ASSERT_TRUE(waitFor([&] { return output.contains("window "); }));
    const auto editWindow = KeySender::WindowId(
        output.mid(output.indexOf("window ") + 7).split('\n').first().toULong());
    ASSERT_TRUE(waitFor([&] { return m_probe.activeWindow() == editWindow; }));

    // The shortcut was pressed in the line edit; then another window took the keyboard.
    ASSERT_EQ(m_service.rememberPasteTarget().result(), editWindow);
    WindowProcess other({});
    ASSERT_TRUE(other.activate());
    ASSERT_NE(m_probe.activeWindow(), editWindow);

    {
        HeldKeys shortcut(u"ctrl+alt"_qs);
        ASSERT_TRUE(shortcut.held());
        const QList<quint32> held = m_probe.heldModifierKeys();
        ASSERT_EQ(held.size(), 2);

        ASSERT_TRUE(m_service.sendPasteKeystroke().result());
        EXPECT_EQ(m_probe.activeWindow(), editWindow);
        // The user's keys are down again, and no other.
        EXPECT_EQ(m_probe.heldModifierKeys(), held);
    }
    const QByteArray expected = "text " + text.toUtf8() + '\n';
    EXPECT_TRUE(waitFor([&] { return output.contains(expected); })) << output.constData();
    edit.kill();
    edit.waitForFinished();
}

TEST_F(X11KeystrokeTest, TerminalPastesWithCtrlShiftV)
{
    m_service.writeString(u"echoed through the terminal\n"_qs);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"line"_qs);

    // WORKAROUND: xterm has no clipboard paste on a key by default; this binding is the one its
    // users add, and with "!" it takes exactly Ctrl+Shift+V.
    QProcess term;
    term.start(
        u"xterm"_qs,
        { u"-xrm"_qs,
          u"XTerm*VT100.translations: #override !Shift Ctrl <Key>v: insert-selection(CLIPBOARD)"_qs,
          u"-e"_qs, u"sh"_qs, u"-c"_qs, u"read l; echo \"$l\" > \"$0\""_qs, file });
    ASSERT_TRUE(term.waitForStarted());
    ASSERT_TRUE(
        waitFor([&] { return m_probe.windowClass(m_probe.activeWindow()).contains(u"XTerm"_qs); }));

    {
        HeldKeys shortcut(u"ctrl+alt"_qs);
        ASSERT_TRUE(shortcut.held());
        ASSERT_TRUE(m_service.sendPasteKeystroke().result());
    }
    EXPECT_TRUE(waitFor([&] {
        QFile line(file);
        return line.open(QIODevice::ReadOnly) && line.readAll() == "echoed through the terminal\n";
    }));
    term.kill();
    term.waitForFinished();
}

TEST_F(X11KeystrokeTest, FindsTheKeyForVInTheLayoutOfTheMoment)
{
    struct Case
    {
        QStringList setxkbmap;
        quint32 v;
    };
    // Evdev keycodes: 55 is v in QWERTY, 60 (QWERTY's period) in Dvorak; a first layout without
    // a Latin v falls back to the group that has one.
    const QList<Case> cases {
        { { u"-layout"_qs, u"us"_qs, u"-variant"_qs, u"dvorak"_qs }, 60 },
        { { u"-layout"_qs, u"ru,us"_qs, u"-variant"_qs, u","_qs }, 55 },
        { { u"-layout"_qs, u"us"_qs, u"-variant"_qs, u""_qs }, 55 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.setxkbmap.join(u' ').toStdString());
        QProcess setxkbmap;
        setxkbmap.start(u"setxkbmap"_qs, row.setxkbmap);
        ASSERT_TRUE(setxkbmap.waitForFinished() && setxkbmap.exitCode() == 0);
        EXPECT_EQ(m_probe.keycodeFor(KeySender::Key::v), row.v);
        EXPECT_EQ(m_probe.keycodeFor(KeySender::Key::control), 37u);
    }
}

} // namespace
