/*
 * Table-driven tests for KeywordMatcher. The matcher keeps a bounded buffer of typed text and
 * reports a keyword when the buffer ends with one, then empties the buffer. Each case builds a
 * fresh matcher from a keyword set and replays steps of typing, backspace or reset. It checks the
 * reported keyword and, when given, the exact buffer. The cases cover the 32-character limit
 * counted in characters, Unicode normalization and character boundaries, and empty keywords.
 */
#include "core/paste/KeywordMatcher.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// One thing the user does: type `typed` (backspace when it is null, reset when it is "<reset>"),
// after which `completes` is the keyword reported (none when null) and, when `buffer` is not
// null, the buffer holds exactly that.
struct Step
{
    // Null means a backspace step, and "<reset>" means a reset step.
    const char *typed;
    const char *completes = nullptr;
    const char *buffer = nullptr;
};

// Sentinels compared against Step::typed: a null pointer and the reset text.
constexpr const char *backspace = nullptr;
constexpr const char *reset = "<reset>";

struct Case
{
    const char *name;
    QSet<QString> keywords;
    std::vector<Step> steps;
};

QString repeated(const char *unit, int count)
{
    return QString::fromUtf8(unit).repeated(count);
}

TEST(KeywordMatcherTest, TypingSequences)
{
    // Forty characters typed at once must leave the last 32. The emoji pair checks that the limit
    // counts characters, where each emoji is two UTF-16 code units.
    static const QByteArray forty = repeated("x", 40).toUtf8();
    static const QByteArray thirtyTwo = repeated("x", 32).toUtf8();
    static const QByteArray fortyEmoji = repeated("🙂", 40).toUtf8();
    static const QByteArray thirtyTwoEmoji = repeated("🙂", 32).toUtf8();
    // 33 characters is one over the buffer, so this keyword can never fully fit and never matches.
    static const QByteArray tooLong = repeated("k", 33).toUtf8();
    const Case cases[] = {
        { "LongestOfOverlappingKeywordsWins",
          { u";sig"_qs, u"sig"_qs },
          { { ";" }, { "s" }, { "i" }, { "g", ";sig", "" } } },
        { "ShorterKeywordAloneStillMatches",
          { u";sig"_qs, u"sig"_qs },
          { { "x" }, { "s" }, { "i" }, { "g", "sig", "" } } },
        { "BackspaceDropsTheLastCharacter",
          { u";sig"_qs },
          { { "a" },
            { ";" },
            { "s" },
            { "i" },
            { backspace, nullptr, "a;s" },
            { "i", nullptr, "a;si" },
            { "g", ";sig", "" } } },
        { "BackspaceOnEmptyBufferIsHarmless",
          { u"ab"_qs },
          { { backspace, nullptr, "" }, { "a" }, { "b", "ab" } } },
        { "KeywordMustEndTheBuffer",
          { u"sig"_qs },
          { { "si" }, { "gx", nullptr, "sigx" }, { "sig", "sig" } } },
        { "WholeKeywordInOnePiece", { u";sig"_qs }, { { "a;sig", ";sig", "" } } },
        { "CaseMatters", { u";Sig"_qs }, { { ";sig", nullptr }, { ";S" }, { "ig", ";Sig" } } },
        { "ShiftedCapitalsAreTypedText", { u"ABC"_qs }, { { "A" }, { "B" }, { "C", "ABC" } } },
        { "ResetForgetsWhatWasTyped",
          { u";sig"_qs },
          { { ";si" }, { reset, nullptr, "" }, { "g", nullptr, "g" } } },
        { "MatchEmptiesTheBuffer",
          { u"ab"_qs, u"b"_qs },
          { { "a" }, { "b", "ab", "" }, { "b", "b" } } },
        { "BufferKeepsTheLast32Characters",
          { u";sig"_qs },
          { { forty.constData(), nullptr, thirtyTwo.constData() }, { ";sig", ";sig" } } },
        { "KeywordLongerThanTheBufferNeverMatches",
          { QString::fromUtf8(tooLong) },
          { { tooLong.constData(), nullptr } } },
        { "LimitCountsCharactersNotCodeUnits",
          { u"🙂!"_qs },
          { { fortyEmoji.constData(), nullptr, thirtyTwoEmoji.constData() }, { "!", "🙂!" } } },
        { "NonAsciiKeyword",
          { u"ёлка"_qs, u"日本"_qs },
          { { "ё" }, { "л" }, { "к" }, { "а", "ёлка" }, { "日" }, { "本", "日本" } } },
        { "AccentTypedAsCombiningMarkMatchesComposedKeyword",
          { u";caf\u00e9"_qs },
          { { ";cafe" }, { "\u0301", ";caf\u00e9" } } },
        { "ComposedAccentMatchesKeywordStoredDecomposed",
          { u";cafe\u0301"_qs },
          { { ";caf" }, { "\u00e9", ";cafe\u0301" } } },
        { "KeywordNeverStartsInsideACharacter",
          { u"\U0001F469"_qs },
          { { "\U0001F468\u200D\U0001F469", nullptr } } },
        { "BackspaceRemovesAWholeCharacter",
          { u"zz"_qs },
          { { "a\U0001F44D\U0001F3FD" }, { backspace, nullptr, "a" } } },
        { "NoKeywordsKeepsNothing", {}, { { "abc", nullptr, "" } } },
        { "EmptyKeywordIsIgnored", { QString() }, { { "a", nullptr, "" } } },
        { "EmptyKeywordBesideOthers",
          { QString(), u"x"_qs },
          { { "a", nullptr, "a" }, { "x", "x" } } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        KeywordMatcher matcher(row.keywords);
        int index = 0;
        for (const Step &step : row.steps) {
            SCOPED_TRACE(index++);
            std::optional<QString> completed;
            // Only append reports a keyword; backspace and reset steps expect none.
            if (!step.typed)
                matcher.backspace();
            else if (QByteArray(step.typed) == reset)
                matcher.reset();
            else
                completed = matcher.append(QString::fromUtf8(step.typed));
            const std::optional<QString> expected =
                step.completes ? std::optional(QString::fromUtf8(step.completes)) : std::nullopt;
            EXPECT_EQ(completed, expected);
            if (step.buffer) {
                EXPECT_EQ(matcher.buffer(), QString::fromUtf8(step.buffer));
            }
        }
    }
}

// After the buffer is full and trimming, a keyword typed one character at a time must still be
// found.
TEST(KeywordMatcherTest, KeywordsTypedCharacterByCharacterAfterLongText)
{
    const QString keyword = u";addr"_qs;
    KeywordMatcher matcher({ keyword });
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(matcher.append(u"y"_qs), std::nullopt);
    std::optional<QString> completed;
    for (const QChar c : keyword)
        completed = matcher.append(QString(c));
    EXPECT_EQ(completed, keyword);
}

// keywords() returns the set as given, keeping the empty keyword and the decomposed form
// unnormalized.
TEST(KeywordMatcherTest, KeepsTheKeywordsAsGiven)
{
    const QSet<QString> keywords = { u";a"_qs, QString(), u"e\u0301"_qs };
    EXPECT_EQ(KeywordMatcher(keywords).keywords(), keywords);
    EXPECT_TRUE(KeywordMatcher().keywords().isEmpty());
}

} // namespace
