// Snippet expansion over the doubles: what is typed where, what the clipboard holds before and
// after, when nothing may be typed, and when the keyboard is listened to at all.
#include "core/paste/KeywordExpander.h"

#include "core/paste/PasteService.h"
#include "platform/AnnouncingKeySender.h"
#include "platform/testing/FakeAccessibility.h"
#include "platform/testing/FakeKeySender.h"
#include "platform/testing/FakeKeyboardListener.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "platform/testing/ManualClock.h"
#include "tests/core/paste/QtPrinters.h"
#include "tests/support/WaitUntil.h"

#include <QPromise>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

// Lets gtest print strokes as +code for a press and -code for a release, so a list mismatch is
// readable.
static void PrintTo(const KeySender::Stroke &stroke, std::ostream *os)
{
    *os << (stroke.press ? "+" : "-") << stroke.keycode;
}

namespace {

using namespace std::chrono_literals;
using Stroke = KeySender::Stroke;
using Key = KeyboardListener::KeyPress::Key;
using Outcome = KeywordExpander::Outcome;
using Field = KeywordExpander::FocusedField;

// Keycodes come from the fake sender, so expected stroke lists match whatever it reports.
constexpr quint32 bs = FakeKeySender::backSpaceKey;
constexpr quint32 ctrl = FakeKeySender::controlKey;
constexpr quint32 v = FakeKeySender::vKey;
constexpr KeySender::WindowId editor = 0x400001;
constexpr KeySender::WindowId other = 0x500001;

const QString plainType = QStringLiteral("text/plain;charset=utf-8");

// Each backspace is a press and a release, so count keys give 2 × count strokes; erasing ";sig" is
// 8 strokes.
QList<Stroke> backSpaces(int count)
{
    QList<Stroke> strokes;
    for (int i = 0; i < count; ++i)
        strokes << Stroke { bs, true } << Stroke { bs, false };
    return strokes;
}

// Four strokes: Ctrl down, V down, V up, Ctrl up, in that order.
const QList<Stroke> ctrlV { { ctrl, true }, { v, true }, { v, false }, { ctrl, false } };

ClipItem textClip(const QString &text)
{
    ClipItem clip;
    clip.id = 7;
    clip.text = text;
    return clip;
}

class KeywordExpanderTest : public ::testing::Test
{
public:
    // Sets up two windows with the editor active, a clipboard holding plain text, and the ";sig"
    // clip. It then wires the expander to the fakes. Both ";sig" and its suffix "sig" are
    // keywords, to exercise the longest match.
    KeywordExpanderTest()
    {
        m_keys->addWindow(editor, { u"gedit"_qs });
        m_keys->addWindow(other, { u"kate"_qs });
        m_keys->setActive(editor);
        m_paste.setKeySender(&m_sender, &m_accessibility);
        m_pasteboard.setContent({ { plainType, "what the user copied" } });
        m_clips.insert(u";sig"_qs, textClip(u"Kind regards,\nAda"_qs));

        KeywordExpander::Services services;
        services.paste = &m_paste;
        services.pasteboard = &m_pasteboard;
        services.listener = &m_listener;
        services.clock = &m_clock;
        // The lookup reads m_clips at call time, so rows can add clips after construction.
        services.lookup = [this](const QString &keyword) { return m_clips.value(keyword); };
        // Calling through m_field lets a test swap the focus probe per case.
        services.focusedField = [this] { return m_field(); };
        m_expander = std::make_unique<KeywordExpander>(services);
        QObject::connect(m_expander.get(), &KeywordExpander::expansionEnded,
                         [this](Outcome outcome) { m_outcomes.append(outcome); });
        m_expander->update({ u";sig"_qs, u"sig"_qs });
    }

    void typeEach(const QString &text)
    {
        for (const QChar c : text)
            m_listener.type(QString(c));
    }

    // Lets the expansion run to its end, moving the clock along as its pauses need.
    std::optional<Outcome> settle()
    {
        // Up to 200 rounds, each with a short real wait and a 10 ms step of the manual clock. That
        // allows about 2 s of simulated time before giving up with nullopt.
        for (int i = 0; i < 200 && m_outcomes.isEmpty(); ++i) {
            waitUntil([this] { return !m_outcomes.isEmpty(); }, 5ms);
            m_clock.advance(10ms);
        }
        if (m_outcomes.isEmpty())
            return std::nullopt;
        return m_outcomes.takeFirst();
    }

    QString clipboardText() const
    {
        const auto content = m_pasteboard.content();
        // Only the first clipboard item is read, as UTF-8; an empty clipboard reads as an empty
        // string.
        return content.isEmpty() ? QString() : QString::fromUtf8(content.first().bytes);
    }

    QTemporaryDir m_root;
    InMemoryPasteboard m_pasteboard;
    FakeAccessibility m_accessibility;
    FakeKeyboardListener m_listener;
    // m_keys is owned by m_sender through the unique_ptr. It must be declared before m_sender so
    // the pointer is set when m_sender is built.
    FakeKeySender *m_keys = new FakeKeySender;
    AnnouncingKeySender m_sender { std::unique_ptr<KeySender>(m_keys), &m_listener };
    // m_root must come before m_paste because the image store is built from its path.
    PasteService m_paste { &m_pasteboard, ImageStore(m_root.path()) };
    ManualClock m_clock;
    QHash<QString, ClipItem> m_clips;
    std::function<QFuture<Field>()> m_field = [] {
        return QtFuture::makeReadyFuture(Field::ordinary);
    };
    // Declared after every service it points to, so it is destroyed first and never outlives them.
    std::unique_ptr<KeywordExpander> m_expander;
    QList<Outcome> m_outcomes;
};

TEST_F(KeywordExpanderTest, ErasesTheKeywordPastesTheClipAndPutsTheClipboardBack)
{
    ASSERT_TRUE(m_expander->isListening());
    typeEach(u"x;si"_qs);
    EXPECT_TRUE(m_keys->sent().isEmpty());
    m_listener.type(u"g"_qs);

    // The erasing comes first, and nothing is written until the pause after it.
    ASSERT_TRUE(waitUntil([this] { return !m_keys->sent().isEmpty(); }));
    // ";sig" ends the buffer, so four characters are erased, not three.
    EXPECT_EQ(m_keys->sent(), backSpaces(4)) << "the longer keyword ;sig wins over sig";
    EXPECT_EQ(m_pasteboard.writeCount(), 0);
    // The clock is only advanced once the expander is seen sleeping for erasePause, so the pause
    // is not skipped before it starts.
    ASSERT_TRUE(waitUntil(
        [this] { return m_clock.requestedSleeps().contains(KeywordExpander::erasePause); }));
    m_clock.advance(KeywordExpander::erasePause);
    // Eight erase strokes plus the four of Ctrl+V.
    ASSERT_TRUE(waitUntil([this] { return m_keys->sent().size() == 8 + 4; }));
    EXPECT_EQ(m_keys->sent().mid(8), ctrlV);
    EXPECT_EQ(clipboardText(), u"Kind regards,\nAda"_qs);

    EXPECT_EQ(settle(), Outcome::expanded);
    EXPECT_EQ(clipboardText(), u"what the user copied"_qs);
    // Two writes: the clip before pasting and the earlier text after it.
    EXPECT_EQ(m_pasteboard.writeCount(), 2);
    // Every key the expansion posted was announced to the listener first.
    EXPECT_EQ(m_listener.announced(), m_keys->sent());
}

TEST_F(KeywordExpanderTest, PutsThePreviousTextBackOnlyWhenThereWasOneAndNothingWasCopiedSince)
{
    struct Case
    {
        const char *name;
        std::optional<QString> before; // plain text on the clipboard before the keyword
        bool copyDuringPaste;
        QString after;
    };
    const QList<Case> cases {
        { "text before", u"earlier"_qs, false, u"earlier"_qs },
        { "no text before", std::nullopt, false, u"Kind regards,\nAda"_qs },
        { "a copy after the paste", u"earlier"_qs, true, u"copied meanwhile"_qs },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        if (row.before)
            m_pasteboard.setContent({ { plainType, row.before->toUtf8() } });
        else
            m_pasteboard.setContent({ { u"image/png"_qs, "png" } });
        // The fake sender keeps strokes across rows, so progress is measured from this row's
        // starting count.
        const qsizetype sentBefore = m_keys->sent().size();
        typeEach(u";sig"_qs);
        if (row.copyDuringPaste) {
            // Steps the clock until erase and paste have both been sent. Then a copy is simulated
            // before the restore happens.
            ASSERT_TRUE(waitUntil([&] {
                m_clock.advance(5ms);
                return m_keys->sent().size() == sentBefore + 8 + ctrlV.size();
            }));
            m_pasteboard.setContent({ { plainType, "copied meanwhile" } });
        }
        EXPECT_EQ(settle(), Outcome::expanded);
        EXPECT_EQ(clipboardText(), row.after);
    }
}

TEST_F(KeywordExpanderTest, TypesNothingIntoProtectedInputOrWhenThatCannotBeTold)
{
    struct Case
    {
        const char *name;
        std::function<QFuture<Field>()> field;
        std::optional<bool> grabbed; // nullopt: the probe never answers
    };
    // Promises are kept alive here so their futures stay unfinished instead of ending when the
    // promise is destroyed.
    QList<std::shared_ptr<QPromise<Field>>> unanswered;
    const auto never = [&unanswered] {
        auto promise = std::make_shared<QPromise<Field>>();
        promise->start();
        unanswered.append(promise);
        return promise->future();
    };
    const auto ready = [](Field field) {
        return [field] { return QtFuture::makeReadyFuture(field); };
    };
    const QList<Case> cases {
        { "password field", ready(Field::password), false },
        { "focus not told", ready(Field::unknown), false },
        { "accessibility silent", never, false },
        { "keyboard grabbed", ready(Field::ordinary), true },
        { "grab not told", ready(Field::ordinary), std::nullopt },
    };
    // In every row, no key is sent and the clipboard is never written.
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        m_field = row.field;
        m_listener.setGrabbed(row.grabbed);
        typeEach(u";sig"_qs);
        EXPECT_EQ(settle(), Outcome::refused);
        EXPECT_TRUE(m_keys->sent().isEmpty());
        EXPECT_EQ(m_pasteboard.writeCount(), 0);
    }
}

// The focus probe is held unanswered while typing continues. A key that types text then cancels,
// even though the field later proves ordinary.
TEST_F(KeywordExpanderTest, TypingOnBeforeTheKeywordIsErasedCancels)
{
    auto answer = std::make_shared<QPromise<Field>>();
    answer->start();
    m_field = [answer] { return answer->future(); };
    typeEach(u";sig"_qs);
    // A modifier press types nothing and does not count.
    m_listener.type(QString());
    m_listener.type(u" "_qs);
    answer->addResult(Field::ordinary);
    answer->finish();
    EXPECT_EQ(settle(), Outcome::cancelled);
    EXPECT_TRUE(m_keys->sent().isEmpty());
    EXPECT_EQ(m_pasteboard.writeCount(), 0);
}

TEST_F(KeywordExpanderTest, AKeywordWithoutUsableClipOrKeysChangesNothing)
{
    // An empty clip has no text. "gone" is absent, and QHash::value then also yields an empty
    // clip, so both give noClip.
    m_clips.insert(u"@@"_qs, ClipItem {}); // a picture clip: no text
    m_expander->update({ u";sig"_qs, u"@@"_qs, u"gone"_qs });
    for (const QString &keyword : { u"@@"_qs, u"gone"_qs }) {
        typeEach(keyword);
        EXPECT_EQ(settle(), Outcome::noClip);
    }
    // Without trust for posting keys nothing is erased and the clipboard stays.
    m_accessibility.setTrusted(false);
    typeEach(u";sig"_qs);
    EXPECT_EQ(settle(), Outcome::failed);
    EXPECT_TRUE(m_keys->sent().isEmpty());
    EXPECT_EQ(m_pasteboard.writeCount(), 0);
}

TEST_F(KeywordExpanderTest, WhatEmptiesTheBufferBetweenTwoHalvesOfAKeyword)
{
    struct Case
    {
        const char *name;
        std::function<void(KeywordExpanderTest &)> between;
        bool expands;
    };
    const QList<Case> cases {
        { "nothing", [](KeywordExpanderTest &) {}, true },
        { "window switch", [](KeywordExpanderTest &t) { t.m_listener.switchWindow(); }, false },
        { "Return", [](KeywordExpanderTest &t) { t.m_listener.press(Key::lineEnd); }, false },
        { "Tab", [](KeywordExpanderTest &t) { t.m_listener.press(Key::tab); }, false },
        { "Escape", [](KeywordExpanderTest &t) { t.m_listener.press(Key::escape); }, false },
        { "arrow", [](KeywordExpanderTest &t) { t.m_listener.press(Key::arrow); }, false },
        { "Ctrl chord", [](KeywordExpanderTest &t) { t.m_listener.type(u"v"_qs, true); }, false },
        { "pause over 5 s", [](KeywordExpanderTest &t) { t.m_clock.advance(5001ms); }, false },
        { "pause of 5 s", [](KeywordExpanderTest &t) { t.m_clock.advance(5000ms); }, true },
        { "typed line break", [](KeywordExpanderTest &t) { t.m_listener.type(u"\r"_qs); }, true },
        { "control character", [](KeywordExpanderTest &t) { t.m_listener.type(u"\x7f"_qs); },
          true },
        { "key typing nothing", [](KeywordExpanderTest &t) { t.m_listener.type(QString()); },
          true },
        { "BackSpace and retype",
          [](KeywordExpanderTest &t) {
              t.m_listener.press(Key::backSpace);
              t.m_listener.type(u"s"_qs);
          },
          true },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // update resets the buffer, so rows do not carry typed text into each other.
        m_expander->update({ u";sig"_qs }); // empties the buffer
        typeEach(u";s"_qs);
        row.between(*this);
        typeEach(u"ig"_qs);
        // A row that does not expand has no outcome to await, so it waits 20 ms of real time and
        // checks that none arrived.
        if (row.expands) {
            EXPECT_EQ(settle(), Outcome::expanded);
        } else {
            waitUntil([] { return false; }, 20ms);
            EXPECT_TRUE(m_outcomes.isEmpty());
        }
        m_outcomes.clear();
    }
}

TEST_F(KeywordExpanderTest, ListensOnlyWhileEnabledWithAKeyword)
{
    struct Step
    {
        const char *name;
        std::function<void(KeywordExpander &)> act;
        bool listening;
    };
    // Steps run in order, each starting from the state the previous one left. Listening requires
    // both enabled and at least one non-empty keyword.
    const QList<Step> steps {
        { "enabled with keywords", [](KeywordExpander &) {}, true },
        { "disabled", [](KeywordExpander &e) { e.setEnabled(false); }, false },
        { "keywords while disabled", [](KeywordExpander &e) { e.update({ u";a"_qs }); }, false },
        { "enabled again", [](KeywordExpander &e) { e.setEnabled(true); }, true },
        { "no keywords", [](KeywordExpander &e) { e.update({}); }, false },
        { "only the empty keyword", [](KeywordExpander &e) { e.update({ QString() }); }, false },
        { "a keyword again", [](KeywordExpander &e) { e.update({ u";b"_qs }); }, true },
        { "stopped", [](KeywordExpander &e) { e.stop(); }, false },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act(*m_expander);
        EXPECT_EQ(m_expander->isListening(), step.listening);
        EXPECT_EQ(m_listener.isListening(), step.listening);
    }
    // A stop in the middle of a keyword forgets what was typed.
    m_expander->update({ u";b"_qs });
    m_listener.type(u";"_qs);
    m_expander->setEnabled(false);
    m_expander->setEnabled(true);
    m_listener.type(u"b"_qs);
    waitUntil([] { return false; }, 20ms);
    EXPECT_TRUE(m_outcomes.isEmpty());
}

} // namespace
