// Catching Ctrl+V and Ctrl+Shift+V against a real X server: xdotool presses the keys as a user
// would, into a Qt line edit that pastes from the clipboard, or into xterm; what the window
// receives shows whether each press went on to it, and with which clipboard.
#include "platform/linux/X11PasteKeyInterceptor.h"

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
#include <thread>
// WORKAROUND: xcb/xkb.h names a struct member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

using namespace std::chrono_literals;

namespace {

bool press(const QString &keys)
{
    return xdotool({ u"key"_qs, keys });
}

// The tests' Qt line edit, with the keyboard; text() is its content after the latest change.
class LineEdit
{
public:
    LineEdit()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_output += m_process.readAllStandardOutput(); });
        m_process.start(QStringLiteral(QUILLET_LINE_EDIT_HELPER), {});
        if (!waitFor([&] { return m_output.contains("window "); }))
            return;
        m_window = KeySender::WindowId(
            m_output.mid(m_output.indexOf("window ") + 7).split('\n').first().toULong());
        // Keys sent before the field has the focus inside its window would be lost.
        XTestKeySender probe;
        m_ready = waitFor(
            [&] { return probe.activeWindow() == m_window && m_output.contains("focused\n"); });
    }
    ~LineEdit()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    bool ready() const { return m_ready; }
    QString text() const
    {
        const qsizetype at = m_output.lastIndexOf("text ");
        if (at < 0)
            return {};
        return QString::fromUtf8(m_output.mid(at + 5).split('\n').first());
    }
    bool shows(const QString &text) const
    {
        return waitFor([&] { return this->text() == text; });
    }
    // Nothing arrives for a moment: a press that went nowhere.
    bool staysAt(const QString &text) const
    {
        return !waitFor([&] { return this->text() != text; }, 500ms);
    }

private:
    QProcess m_process;
    QByteArray m_output;
    KeySender::WindowId m_window = 0;
    bool m_ready = false;
};

// The paste service as the program runs it: XTest keys, pausing the armed grab around them.
struct OwnPaste
{
    OwnPaste(Pasteboard *pasteboard, PasteKeyInterceptor *interceptor)
        : service(pasteboard, ImageStore(root.path()))
    {
        service.setKeySender(&keys, &accessibility);
        service.setKeyInterceptor(interceptor);
    }

    QTemporaryDir root;
    LinuxAccessibility accessibility;
    XTestKeySender keys;
    PasteService service;
};

class X11PasteKeyInterceptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_interceptor.isValid());
        QObject::connect(&m_interceptor, &PasteKeyInterceptor::pressed,
                         [this](PasteKeyInterceptor::PressId id, PasteKeyInterceptor::Chord chord,
                                const QStringList &windowClass) {
                             ++m_presses;
                             m_chords.append(chord);
                             m_windowClass = windowClass;
                             if (m_onPress)
                                 m_onPress(id);
                         });
        QObject::connect(&m_interceptor, &PasteKeyInterceptor::unavailable,
                         [this] { ++m_unavailable; });
        ASSERT_TRUE(m_edit.ready());
    }

    void writeClipboard(const QString &text)
    {
        m_pasteboard.write({ { u"text/plain;charset=utf-8"_qs, text.toUtf8() } });
    }

    void armAndSettle()
    {
        m_interceptor.arm();
        m_interceptor.settle();
        ASSERT_NE(m_interceptor.grabbedKeycode(), 0u);
    }

    X11Pasteboard m_pasteboard;
    X11PasteKeyInterceptor m_interceptor;
    LineEdit m_edit;
    int m_presses = 0;
    QList<PasteKeyInterceptor::Chord> m_chords;
    QStringList m_windowClass; // of the latest press
    int m_unavailable = 0;
    std::function<void(PasteKeyInterceptor::PressId)> m_onPress;
};

// Each caught press finds the clipboard as the answer left it, with any lock key on; other
// chords with v never come to us and reach the field as they were.
TEST_F(X11PasteKeyInterceptorTest, CatchesThePasteChordsAndReplaysThemIntoTheField)
{
    int count = 0;
    m_onPress = [&](PasteKeyInterceptor::PressId id) {
        writeClipboard(u"<%1>"_qs.arg(++count));
        EXPECT_TRUE(m_interceptor.answer(id, true));
    };
    writeClipboard(u"before"_qs);
    armAndSettle();

    QString expected;
    for (const QString &lock : { u""_qs, u"Num_Lock"_qs, u"Caps_Lock"_qs }) {
        SCOPED_TRACE(lock.toStdString());
        if (!lock.isEmpty()) {
            ASSERT_TRUE(press(lock));
        }
        ASSERT_TRUE(press(u"ctrl+v"_qs));
        expected += u"<%1>"_qs.arg(count + 1);
        EXPECT_TRUE(m_edit.shows(expected)) << m_edit.text().toStdString();
        if (!lock.isEmpty()) {
            ASSERT_TRUE(press(lock));
        }
    }
    EXPECT_EQ(m_presses, 3);
    // Each press names the window that has the keyboard.
    XTestKeySender probe;
    const QStringList editClass = probe.windowClass(probe.activeWindow());
    ASSERT_FALSE(editClass.isEmpty());
    EXPECT_EQ(m_windowClass, editClass);

    // Ctrl+Shift+V is caught too, with its own chord; it is no paste chord of a line edit, so the
    // replayed press leaves the field as it was.
    ASSERT_TRUE(press(u"ctrl+shift+v"_qs));
    ASSERT_TRUE(waitFor([&] { return m_presses == 4; }));
    EXPECT_TRUE(m_edit.staysAt(expected));
    using Chord = PasteKeyInterceptor::Chord;
    EXPECT_EQ(m_chords,
              (QList<Chord> { Chord::ctrlV, Chord::ctrlV, Chord::ctrlV, Chord::ctrlShiftV }));
    EXPECT_EQ(m_windowClass, editClass);

    // A plain v is typed; Ctrl+Alt+V is no paste chord, so the field stays as it was, and
    // neither is caught.
    ASSERT_TRUE(press(u"v"_qs));
    expected += u'v';
    EXPECT_TRUE(m_edit.shows(expected));
    ASSERT_TRUE(press(u"ctrl+alt+v"_qs));
    EXPECT_TRUE(m_edit.staysAt(expected));
    EXPECT_EQ(m_presses, 4);

    // Disarmed, Ctrl+V is the field's own again, and both chords are free for other programs.
    m_interceptor.disarm();
    m_interceptor.settle();
    EXPECT_EQ(m_interceptor.grabbedKeycode(), 0u);
    XcbConnection other;
    for (const quint16 modifiers :
         { quint16(XCB_MOD_MASK_CONTROL), quint16(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT) }) {
        SCOPED_TRACE(modifiers);
        const auto cookie = xcb_grab_key_checked(other.get(), 0, other.root(), modifiers, 55,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        EXPECT_EQ(XcbPtr<xcb_generic_error_t>(xcb_request_check(other.get(), cookie)), nullptr);
        xcb_ungrab_key(other.get(), 55, other.root(), modifiers);
    }
    other.flush();
    writeClipboard(u"[free]"_qs);
    ASSERT_TRUE(press(u"ctrl+v"_qs));
    expected += u"[free]"_qs;
    EXPECT_TRUE(m_edit.shows(expected));
    ASSERT_TRUE(press(u"ctrl+shift+v"_qs));
    EXPECT_TRUE(m_edit.staysAt(expected));
    EXPECT_EQ(m_presses, 4);
    EXPECT_EQ(m_unavailable, 0);
}

// In a terminal both chords go on as they were made: Ctrl+Shift+V pastes the clipboard the answer
// left, Ctrl+V arrives as the control character it is there; our own Ctrl+Shift+V is not caught.
TEST_F(X11PasteKeyInterceptorTest, BothChordsReachATerminal)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(u"out"_qs);
    const QString ready = dir.filePath(u"ready"_qs);
    // WORKAROUND: xterm has no clipboard paste on a key by default; with "!" this binding takes
    // exactly Ctrl+Shift+V. The reader takes every byte as it comes (no line editing, no echo).
    QProcess term;
    term.start(
        u"xterm"_qs,
        { u"-xrm"_qs,
          u"XTerm*VT100.translations: #override !Shift Ctrl <Key>v: insert-selection(CLIPBOARD)"_qs,
          u"-e"_qs, u"sh"_qs, u"-c"_qs, u"stty -icanon -echo; : > \"$1\"; exec cat > \"$0\""_qs,
          out, ready });
    ASSERT_TRUE(term.waitForStarted());
    XTestKeySender probe;
    ASSERT_TRUE(waitFor([&] {
        return probe.windowClass(probe.activeWindow()).contains(u"XTerm"_qs)
            && QFile::exists(ready);
    }));
    const auto received = [&] {
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    int count = 0;
    m_onPress = [&](PasteKeyInterceptor::PressId id) {
        writeClipboard(u"<%1>"_qs.arg(++count));
        EXPECT_TRUE(m_interceptor.answer(id, true));
    };
    armAndSettle();
    ASSERT_TRUE(press(u"ctrl+v"_qs));
    ASSERT_TRUE(press(u"ctrl+shift+v"_qs));
    EXPECT_TRUE(waitFor([&] { return received() == "\x16<2>"; })) << received().toStdString();
    using Chord = PasteKeyInterceptor::Chord;
    EXPECT_EQ(m_chords, (QList<Chord> { Chord::ctrlV, Chord::ctrlShiftV }));
    EXPECT_TRUE(m_windowClass.contains(u"XTerm"_qs)) << m_windowClass.join(u',').toStdString();

    // The paste keystroke's own Ctrl+Shift+V for the terminal goes past the armed grab.
    OwnPaste own(&m_pasteboard, &m_interceptor);
    PasteService &service = own.service;
    service.writeString(u"(ours)"_qs);
    ASSERT_TRUE(service.sendPasteKeystroke().result());
    EXPECT_TRUE(waitFor([&] { return received() == "\x16<2>(ours)"; })) << received().toStdString();
    EXPECT_EQ(m_presses, 2);
    term.kill();
    term.waitForFinished();
}

TEST_F(X11PasteKeyInterceptorTest, DroppedPressNeverReachesTheField)
{
    m_onPress = [&](PasteKeyInterceptor::PressId id) { m_interceptor.answer(id, false); };
    writeClipboard(u"dropped"_qs);
    armAndSettle();
    ASSERT_TRUE(press(u"ctrl+v"_qs));
    ASSERT_TRUE(waitFor([&] { return m_presses == 1; }));
    EXPECT_TRUE(m_edit.staysAt(QString()));
    // The keyboard works on.
    ASSERT_TRUE(press(u"x"_qs));
    EXPECT_TRUE(m_edit.shows(u"x"_qs));
}

// A press nobody answers goes on by itself: the keyboard is never left frozen.
TEST_F(X11PasteKeyInterceptorTest, UnansweredPressGoesOnAfterTheLimit)
{
    PasteKeyInterceptor::PressId held = 0;
    m_onPress = [&](PasteKeyInterceptor::PressId id) { held = id; };
    writeClipboard(u"late"_qs);
    armAndSettle();
    ASSERT_TRUE(press(u"ctrl+v"_qs));
    EXPECT_TRUE(m_edit.shows(u"late"_qs));
    EXPECT_NE(held, 0u);
    EXPECT_FALSE(m_interceptor.answer(held, true));
}

// Our own paste keystroke (XTest, as the paste service posts it) goes past the armed grab; the
// user's next press is caught again.
TEST_F(X11PasteKeyInterceptorTest, OwnPasteKeystrokeIsNotCaught)
{
    OwnPaste own(&m_pasteboard, &m_interceptor);
    PasteService &service = own.service;
    m_onPress = [&](PasteKeyInterceptor::PressId id) {
        writeClipboard(u"(user)"_qs);
        m_interceptor.answer(id, true);
    };

    armAndSettle();
    service.writeString(u"(ours)"_qs);
    ASSERT_TRUE(service.sendPasteKeystroke().result());
    EXPECT_TRUE(m_edit.shows(u"(ours)"_qs));
    EXPECT_EQ(m_presses, 0);

    m_interceptor.settle();
    ASSERT_TRUE(press(u"ctrl+v"_qs));
    EXPECT_TRUE(m_edit.shows(u"(ours)(user)"_qs));
    EXPECT_EQ(m_presses, 1);
}

// The grab follows the key that types v: a new layout moves it, a switch of layout group too.
TEST_F(X11PasteKeyInterceptorTest, GrabFollowsTheLayout)
{
    armAndSettle();
    EXPECT_EQ(m_interceptor.grabbedKeycode(), 55u);
    struct Case
    {
        QStringList setxkbmap;
        quint32 keycode;
    };
    // Evdev keycodes: v is 55 in QWERTY and 60 in Dvorak.
    const QList<Case> cases {
        { { u"-layout"_qs, u"us"_qs, u"-variant"_qs, u"dvorak"_qs }, 60 },
        { { u"-layout"_qs, u"us"_qs, u"-variant"_qs, u""_qs }, 55 },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.setxkbmap.join(u' ').toStdString());
        ASSERT_TRUE(setxkbmap(row.setxkbmap));
        EXPECT_TRUE(waitFor([&] { return m_interceptor.grabbedKeycode() == row.keycode; }))
            << m_interceptor.grabbedKeycode();
    }

    // Two groups, QWERTY and Dvorak: switching the group moves the grab, as it moves the key the
    // paste keystroke uses.
    ASSERT_TRUE(setxkbmap({ u"-layout"_qs, u"us,us"_qs, u"-variant"_qs, u",dvorak"_qs }));
    XcbConnection switcher;
    XcbPtr<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        switcher.get(), xcb_xkb_use_extension(switcher.get(), 1, 0), nullptr));
    ASSERT_TRUE(xkb && xkb->supported);
    const auto lockGroup = [&](quint8 group) {
        xcb_xkb_latch_lock_state(switcher.get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        switcher.flush();
    };
    for (const auto &[group, keycode] : { std::pair<quint8, quint32> { 1, 60 }, { 0, 55 } }) {
        SCOPED_TRACE(group);
        lockGroup(group);
        EXPECT_TRUE(waitFor([&] { return m_interceptor.grabbedKeycode() == keycode; }))
            << m_interceptor.grabbedKeycode();
    }
    ASSERT_TRUE(setxkbmap({ u"-layout"_qs, u"us"_qs, u"-variant"_qs, u""_qs }));
    EXPECT_EQ(m_unavailable, 0);
}

// Another program holding Ctrl+V: reported, nothing caught.
TEST_F(X11PasteKeyInterceptorTest, ChordHeldElsewhereIsReported)
{
    XcbConnection other;
    ASSERT_TRUE(other.isValid());
    const auto cookie = xcb_grab_key_checked(other.get(), 0, other.root(), XCB_MOD_MASK_CONTROL, 55,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(XcbPtr<xcb_generic_error_t>(xcb_request_check(other.get(), cookie)), nullptr);

    m_interceptor.arm();
    EXPECT_TRUE(waitFor([&] { return m_unavailable == 1; }));
    EXPECT_EQ(m_interceptor.grabbedKeycode(), 0u);
}

// Another program holding only Ctrl+Shift+V: Ctrl+V is still caught, Ctrl+Shift+V stays theirs.
TEST_F(X11PasteKeyInterceptorTest, CtrlShiftVHeldElsewhereLeavesCtrlV)
{
    XcbConnection other;
    ASSERT_TRUE(other.isValid());
    const auto cookie = xcb_grab_key_checked(other.get(), 0, other.root(),
                                             XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, 55,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(XcbPtr<xcb_generic_error_t>(xcb_request_check(other.get(), cookie)), nullptr);

    m_onPress = [&](PasteKeyInterceptor::PressId id) { m_interceptor.answer(id, true); };
    armAndSettle();
    ASSERT_TRUE(press(u"ctrl+shift+v"_qs));
    ASSERT_TRUE(press(u"ctrl+v"_qs));
    ASSERT_TRUE(waitFor([&] { return m_presses == 1; }));
    EXPECT_EQ(m_chords, QList<PasteKeyInterceptor::Chord> { PasteKeyInterceptor::Chord::ctrlV });
    EXPECT_EQ(m_unavailable, 0);
}

} // namespace
