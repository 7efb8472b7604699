// One-by-one pasting over the doubles: which clip each Ctrl+V of the user finds on the clipboard,
// that the press then reaches the application (or is dropped for a clip that is gone), that our
// own paste keystroke is never taken for the user's, and when Ctrl+V is the application's again.
#include "core/paste/PasteStackController.h"

#include "core/paste/PasteSeparator.h"
#include "core/paste/PasteService.h"
#include "platform/testing/FakeAccessibility.h"
#include "platform/testing/FakeKeySender.h"
#include "platform/testing/FakePasteKeyInterceptor.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "tests/core/paste/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <stdexcept>

// Readable failures for press outcomes (found by argument-dependent lookup, so not in the
// anonymous namespace).
void PrintTo(FakePasteKeyInterceptor::Outcome outcome, std::ostream *os)
{
    static const char *const names[] = { "notCaught", "delivered", "dropped", "held" };
    *os << names[int(outcome)];
}

namespace {

using Outcome = FakePasteKeyInterceptor::Outcome;

const QString plainType = u"text/plain;charset=utf-8"_qs;

ClipItem textClip(qint64 id, const QString &text)
{
    ClipItem item;
    item.id = id;
    item.kind = ClipKind::text;
    item.text = text;
    return item;
}

// A key sender that notes, for every Ctrl+V it posts, whether the interceptor would have
// caught it at that moment.
class WatchedKeySender : public FakeKeySender
{
public:
    explicit WatchedKeySender(const FakePasteKeyInterceptor &interceptor)
        : m_interceptor(interceptor)
    { }

    bool send(const QList<Stroke> &strokes) override
    {
        for (const Stroke &stroke : strokes) {
            if (stroke.press && stroke.keycode == vKey)
                m_caught.append(m_interceptor.catches());
        }
        return FakeKeySender::send(strokes);
    }

    // One entry per Ctrl+V posted.
    QList<bool> m_caught;

private:
    const FakePasteKeyInterceptor &m_interceptor;
};

class PasteStackControllerTest : public ::testing::Test
{
protected:
    PasteStackControllerTest()
        : m_images(m_root.path())
        , m_service(&m_pasteboard, m_images)
        , m_keys(m_interceptor)
        , m_controller(&m_service, &m_interceptor)
    {
        m_keys.addWindow(editor, { u"gedit"_qs, u"Gedit"_qs });
        m_keys.setActive(editor);
        m_service.setKeySender(&m_keys, &m_accessibility);
        m_service.setKeyInterceptor(&m_interceptor);
        m_pasteboard.setContent({ { plainType, "copied before" } });
    }

    QString clipboard() const
    {
        for (const PasteboardEntry &entry : m_pasteboard.content()) {
            if (entry.type == plainType)
                return QString::fromUtf8(entry.bytes);
        }
        return {};
    }

    // Three text clips A, B, C.
    static QList<ClipItem> abc()
    {
        return { textClip(1, u"A"_qs), textClip(2, u"B"_qs), textClip(3, u"C"_qs) };
    }

    // A picture clip whose stored file does not exist.
    ClipItem pictureWithoutFile(qint64 id) const
    {
        ClipItem item;
        item.id = id;
        item.kind = ClipKind::image;
        item.imagePath = QString(64, u'b') + u".png"_qs;
        return item;
    }

    struct State
    {
        int remaining;
        int position;
        int runLength;
        bool active;
        bool operator==(const State &) const = default;
        friend void PrintTo(const State &state, std::ostream *os)
        {
            *os << "{remaining " << state.remaining << ", position " << state.position << ", run "
                << state.runLength << (state.active ? ", active}" : ", idle}");
        }
    };
    State state() const
    {
        return { m_controller.remainingCount(), m_controller.position(), m_controller.runLength(),
                 m_controller.isActive() };
    }

    static constexpr KeySender::WindowId editor = 0x400001;

    QTemporaryDir m_root;
    ImageStore m_images;
    InMemoryPasteboard m_pasteboard;
    FakeAccessibility m_accessibility;
    FakePasteKeyInterceptor m_interceptor;
    PasteService m_service;
    WatchedKeySender m_keys;
    PasteStackController m_controller;
};

TEST_F(PasteStackControllerTest, FirstByOurKeystrokeThenOneClipPerUserPress)
{
    int changes = 0;
    QObject::connect(&m_controller, &PasteStackController::changed, [&] { ++changes; });
    m_controller.start(abc());
    EXPECT_EQ(clipboard(), u"A"_qs);
    EXPECT_EQ(state(), (State { 2, 2, 3, true }));

    // Our keystroke pastes A; the interceptor, armed for the user's presses, lets it be.
    ASSERT_TRUE(m_interceptor.isArmed());
    ASSERT_TRUE(m_controller.sendInitialKeystroke().result());
    EXPECT_EQ(m_keys.m_caught, QList<bool> { false });
    EXPECT_TRUE(m_interceptor.catches());

    struct Press
    {
        Outcome outcome;
        QString clipboard;
        State after;
    };
    const QList<Press> presses {
        { Outcome::delivered, u"B"_qs, { 1, 3, 3, true } },
        { Outcome::delivered, u"C"_qs, { 0, 0, 0, false } },
        // The stack is over: the press reaches the application untouched and pastes C again.
        { Outcome::notCaught, u"C"_qs, { 0, 0, 0, false } },
    };
    for (int i = 0; i < presses.size(); ++i) {
        SCOPED_TRACE(i + 2);
        EXPECT_EQ(m_interceptor.press(), presses[i].outcome);
        EXPECT_EQ(clipboard(), presses[i].clipboard);
        EXPECT_EQ(state(), presses[i].after);
    }
    EXPECT_FALSE(m_interceptor.isArmed());
    // start, the two advances; nothing for the press that was not caught.
    EXPECT_EQ(changes, 3);
}

TEST_F(PasteStackControllerTest, UserPastesEveryClipTheFirstIncluded)
{
    m_controller.startForUserPastes(abc());
    EXPECT_EQ(clipboard(), u"A"_qs);
    EXPECT_EQ(state(), (State { 3, 1, 3, true }));
    QStringList pasted;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_interceptor.press(), Outcome::delivered);
        pasted << clipboard();
    }
    EXPECT_EQ(pasted, (QStringList { u"A"_qs, u"B"_qs, u"C"_qs }));
    EXPECT_EQ(m_interceptor.press(), Outcome::notCaught);
    EXPECT_FALSE(m_controller.isActive());
    EXPECT_TRUE(m_keys.sent().isEmpty());
}

// The stack advances on the chord the window at the press pastes with: Ctrl+Shift+V in a
// terminal (a known one, or one named in the settings), Ctrl+V elsewhere. The other chord
// reaches the window untouched and leaves the stack where it was.
TEST_F(PasteStackControllerTest, AdvancesOnlyOnTheChordTheWindowPastesWith)
{
    using Chord = PasteKeyInterceptor::Chord;
    m_service.setExtraTerminalClasses({ u"MyTerm"_qs });
    struct Case
    {
        const char *name;
        QStringList windowClass;
        Chord chord;
        bool advances;
    };
    const QStringList xfce { u"xfce4-terminal"_qs, u"Xfce4-terminal"_qs };
    const QStringList listed { u"myterm"_qs, u"Custom"_qs };
    const QStringList gedit { u"gedit"_qs, u"Gedit"_qs };
    const QList<Case> cases {
        { "terminal, Ctrl+Shift+V", xfce, Chord::ctrlShiftV, true },
        { "terminal, Ctrl+V", xfce, Chord::ctrlV, false },
        { "terminal from the settings, Ctrl+Shift+V", listed, Chord::ctrlShiftV, true },
        { "terminal from the settings, Ctrl+V", listed, Chord::ctrlV, false },
        { "editor, Ctrl+V", gedit, Chord::ctrlV, true },
        { "editor, Ctrl+Shift+V", gedit, Chord::ctrlShiftV, false },
        { "no window, Ctrl+V", {}, Chord::ctrlV, true },
        { "no window, Ctrl+Shift+V", {}, Chord::ctrlShiftV, false },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        m_controller.startForUserPastes(abc());
        // After the first clip, so that a wrong advance would change the clipboard.
        ASSERT_EQ(m_interceptor.press(), Outcome::delivered);
        ASSERT_EQ(clipboard(), u"A"_qs);
        m_pasteboard.setContent({ { plainType, "copied meanwhile" } });

        EXPECT_EQ(m_interceptor.press(row.chord, row.windowClass), Outcome::delivered);
        EXPECT_EQ(clipboard(), row.advances ? u"B"_qs : u"copied meanwhile"_qs);
        EXPECT_EQ(m_controller.remainingCount(), row.advances ? 1 : 2);
    }
}

// A terminal empties the stack with its own chord; then nothing is caught any more.
TEST_F(PasteStackControllerTest, TerminalPastesTheWholeStackWithCtrlShiftV)
{
    using Chord = PasteKeyInterceptor::Chord;
    const QStringList kitty { u"kitty"_qs, u"kitty"_qs };
    m_controller.startForUserPastes(abc());
    QStringList pasted;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_interceptor.press(Chord::ctrlV, kitty), Outcome::delivered);
        EXPECT_EQ(m_interceptor.press(Chord::ctrlShiftV, kitty), Outcome::delivered);
        pasted << clipboard();
    }
    EXPECT_EQ(pasted, (QStringList { u"A"_qs, u"B"_qs, u"C"_qs }));
    EXPECT_FALSE(m_interceptor.isArmed());
    EXPECT_EQ(m_interceptor.press(Chord::ctrlShiftV, kitty), Outcome::notCaught);
}

// Someone copied in between: the press still pastes the stacked clip.
TEST_F(PasteStackControllerTest, EachPressWritesItsClipAgain)
{
    m_controller.startForUserPastes(abc());
    m_pasteboard.setContent({ { plainType, "copied meanwhile" } });
    EXPECT_EQ(m_interceptor.press(), Outcome::delivered);
    EXPECT_EQ(clipboard(), u"A"_qs);
}

TEST_F(PasteStackControllerTest, SingleClipIsWrittenWithoutCatchingAnything)
{
    m_controller.start({ textClip(1, u"only"_qs) });
    EXPECT_EQ(clipboard(), u"only"_qs);
    EXPECT_FALSE(m_interceptor.isArmed());
    EXPECT_FALSE(m_controller.isActive());
    EXPECT_TRUE(m_controller.sendInitialKeystroke().result());
    EXPECT_EQ(m_interceptor.press(), Outcome::notCaught);
}

TEST_F(PasteStackControllerTest, CancelGivesCtrlVBack)
{
    int changes = 0;
    QObject::connect(&m_controller, &PasteStackController::changed, [&] { ++changes; });
    m_controller.start(abc());
    m_controller.cancel();
    EXPECT_EQ(state(), (State { 0, 0, 0, false }));
    EXPECT_FALSE(m_interceptor.isArmed());
    EXPECT_EQ(m_interceptor.press(), Outcome::notCaught);
    EXPECT_EQ(clipboard(), u"A"_qs);
    EXPECT_EQ(changes, 2);
    m_controller.cancel();
    EXPECT_EQ(changes, 2);
}

// A new run replaces the one in progress.
TEST_F(PasteStackControllerTest, StartingAgainReplacesTheRun)
{
    m_controller.start(abc());
    m_controller.startForUserPastes({ textClip(7, u"X"_qs), textClip(8, u"Y"_qs) });
    EXPECT_EQ(state(), (State { 2, 1, 2, true }));
    EXPECT_EQ(m_interceptor.press(), Outcome::delivered);
    EXPECT_EQ(clipboard(), u"X"_qs);
}

// A clip that cannot be pasted when its turn comes is skipped; the press meant for it is dropped,
// so that the application does not paste the previous clip a second time.
TEST_F(PasteStackControllerTest, ClipGoneMeanwhileIsSkippedAndItsPressDropped)
{
    struct Case
    {
        const char *name;
        ClipItem middle;
        std::function<std::optional<ClipItem>(qint64)> lookup;
    };
    const auto asGiven = [](const QList<ClipItem> &items) {
        return [items](qint64 id) -> std::optional<ClipItem> {
            for (const ClipItem &item : items) {
                if (item.id == id)
                    return item;
            }
            return std::nullopt;
        };
    };
    const ClipItem a = textClip(1, u"A"_qs);
    const ClipItem b = textClip(2, u"B"_qs);
    const ClipItem c = textClip(3, u"C"_qs);
    const QList<Case> cases {
        { "picture file gone", pictureWithoutFile(2), nullptr },
        { "deleted from the history", b, asGiven({ a, c }) },
        { "history unreadable", b,
          [a, c](qint64 id) -> std::optional<ClipItem> {
              if (id == 2)
                  throw std::runtime_error("disk I/O error");
              return id == 1 ? a : c;
          } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        m_controller.setClipLookup(row.lookup);
        m_controller.startForUserPastes({ a, row.middle, c });
        EXPECT_EQ(m_interceptor.press(), Outcome::delivered);
        EXPECT_EQ(clipboard(), u"A"_qs);
        EXPECT_EQ(m_interceptor.press(), Outcome::dropped);
        EXPECT_EQ(clipboard(), u"A"_qs);
        EXPECT_EQ(m_interceptor.press(), Outcome::delivered);
        EXPECT_EQ(clipboard(), u"C"_qs);
        EXPECT_FALSE(m_controller.isActive());
        EXPECT_FALSE(m_interceptor.isArmed());
    }
}

// The clip the history holds now is pasted, not the one stacked (its text may have been
// recognised or edited since).
TEST_F(PasteStackControllerTest, LookupGivesTheCurrentRecord)
{
    m_controller.setClipLookup(
        [](qint64 id) -> std::optional<ClipItem> { return textClip(id, u"now %1"_qs.arg(id)); });
    m_controller.startForUserPastes(abc());
    EXPECT_EQ(clipboard(), u"now 1"_qs);
    m_interceptor.press();
    m_interceptor.press();
    EXPECT_EQ(clipboard(), u"now 2"_qs);
}

TEST_F(PasteStackControllerTest, FirstClipThatCannotBeWrittenStacksNothing)
{
    m_controller.start({ pictureWithoutFile(1), textClip(2, u"B"_qs) });
    EXPECT_EQ(clipboard(), u"copied before"_qs);
    EXPECT_FALSE(m_controller.isActive());
    EXPECT_FALSE(m_interceptor.isArmed());
}

TEST_F(PasteStackControllerTest, ChordThatCannotBeCaughtEndsTheStack)
{
    m_interceptor.setAvailable(false);
    m_controller.start(abc());
    EXPECT_EQ(clipboard(), u"A"_qs);
    EXPECT_FALSE(m_controller.isActive());
    EXPECT_FALSE(m_interceptor.isArmed());
}

// The interceptor let the press go before the clip was written: the application pasted what was
// there, and the clip waits for the next press instead of being lost.
TEST_F(PasteStackControllerTest, PressLetGoBeforeItsClipKeepsTheClip)
{
    m_controller.start(abc());
    m_interceptor.setAnswersTooLate(true);
    m_interceptor.press();
    EXPECT_EQ(state(), (State { 2, 2, 3, true }));
    m_interceptor.setAnswersTooLate(false);
    EXPECT_EQ(m_interceptor.press(), Outcome::delivered);
    EXPECT_EQ(clipboard(), u"B"_qs);
}

TEST_F(PasteStackControllerTest, JoinedPaste)
{
    m_service.setCleanLinks(true);
    ClipItem link;
    link.id = 5;
    link.kind = ClipKind::link;
    link.text = u"https://example.com/page?utm_source=mail"_qs;
    ASSERT_TRUE(m_controller.writeJoined({ textClip(1, u"a"_qs), pictureWithoutFile(2), link },
                                         string(PasteSeparator::comma)));
    EXPECT_EQ(clipboard(), u"a, https://example.com/page"_qs);

    const int writes = m_pasteboard.writeCount();
    EXPECT_FALSE(
        m_controller.writeJoined({ pictureWithoutFile(2) }, string(PasteSeparator::comma)));
    EXPECT_EQ(m_pasteboard.writeCount(), writes);
}

} // namespace
