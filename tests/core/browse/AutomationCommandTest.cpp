/*
 * Tests how AutomationCommand turns a link into a command. The scheme is checked in any case, the
 * host names the command, and query items supply an index, a search text or a keyword. Each row
 * gives a link and either the expected command or none, when the link must be rejected. The
 * parametrized test compares kind, index, query and keyword one by one. A second test checks that
 * every link in the command's own documentation parses, which holds the documented examples to
 * what the parser accepts.
 */
#include "core/browse/AutomationCommand.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using Command = AutomationCommand;

struct ParseCase
{
    const char *name;
    const char *link;
    std::optional<Command> expected;
};

// Lets gtest print a row by its name instead of dumping raw bytes when a case fails.
void PrintTo(const ParseCase &row, std::ostream *os)
{
    *os << row.name;
}

class AutomationCommandParse : public testing::TestWithParam<ParseCase>
{
};

TEST_P(AutomationCommandParse, ParsesLink)
{
    const ParseCase &row = GetParam();
    const auto parsed = Command::parse(QUrl(QString::fromUtf8(row.link)));
    // Whether the link is accepted must match first; fields are only compared when both sides hold
    // a command.
    ASSERT_EQ(parsed.has_value(), row.expected.has_value()) << row.link;
    if (parsed) {
        // Fields are compared as standard strings so gtest can print both sides on failure.
        EXPECT_EQ(toString(parsed->kind), toString(row.expected->kind));
        EXPECT_EQ(parsed->index, row.expected->index);
        EXPECT_EQ(parsed->query.toStdString(), row.expected->query.toStdString());
        EXPECT_EQ(parsed->keyword.toStdString(), row.expected->keyword.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, AutomationCommandParse,
    testing::Values(
        ParseCase { "PasteLatest", "tolva://paste-latest", Command::pasteLatest() },
        ParseCase { "OtherScheme", "quillet://paste-latest", Command::pasteLatest() },
        ParseCase { "CapitalsInSchemeAndWord", "TOLVA://PASTE-LATEST", Command::pasteLatest() },
        ParseCase { "PasteLatestIgnoresParameters", "tolva://paste-latest?index=x",
                    Command::pasteLatest() },
        ParseCase { "ShowHideToggle", "tolva://toggle", Command::toggle() },
        ParseCase { "Hide", "tolva://hide", Command::hide() },
        ParseCase { "PathAndQueryIgnored", "tolva://show/anything?x=1", Command::show() },
        ParseCase { "PasteWithoutIndex", "tolva://paste", Command::paste(1) },
        ParseCase { "PasteIndexTwo", "tolva://paste?index=2", Command::paste(2) },
        ParseCase { "PlusSignedIndex", "tolva://paste?index=+2", Command::paste(2) },
        ParseCase { "LargestIndex", "tolva://copy?index=9223372036854775807",
                    Command::copy(9223372036854775807LL) },
        ParseCase { "FirstIndexWins", "tolva://paste?index=3&index=x", Command::paste(3) },
        ParseCase { "IndexZero", "tolva://paste?index=0", std::nullopt },
        ParseCase { "IndexNegative", "tolva://paste?index=-3", std::nullopt },
        ParseCase { "IndexLetters", "tolva://paste?index=x", std::nullopt },
        ParseCase { "IndexTrailingLetter", "tolva://copy?index=2a", std::nullopt },
        ParseCase { "IndexFraction", "tolva://copy?index=1.5", std::nullopt },
        ParseCase { "IndexEmpty", "tolva://copy?index=", std::nullopt },
        ParseCase { "IndexSignOnly", "tolva://copy?index=+", std::nullopt },
        ParseCase { "IndexOverflow", "tolva://copy?index=9223372036854775808", std::nullopt },
        ParseCase { "IndexArabicIndicDigits", "tolva://copy?index=%D9%A2", std::nullopt },
        ParseCase { "IndexWithoutEqualsIsAbsent", "tolva://copy?index", Command::copy(1) },
        ParseCase { "NameIsCaseSensitive", "tolva://copy?Index=3", Command::copy(1) },
        ParseCase { "SearchWithoutQuery", "tolva://search", Command::search({}) },
        ParseCase { "SearchDecodesSpace", "tolva://search?q=a%20b", Command::search(u"a b"_qs) },
        ParseCase { "SearchKeepsPlus", "tolva://search?q=a+b", Command::search(u"a+b"_qs) },
        ParseCase {
            "SearchUnicode", "tolva://search?q=%E2%80%AB%D7%A9%D7%9C%D7%95%D7%9D%F0%9F%98%80",
            Command::search(QString::fromUtf8("\u202b\u05e9\u05dc\u05d5\u05dd\U0001F600")) },
        ParseCase { "SearchEncodedName", "tolva://search?%71=x", Command::search(u"x"_qs) },
        ParseCase { "Snippet", "tolva://snippet?keyword=%3Bsig", Command::snippet(u";sig"_qs) },
        ParseCase { "SnippetWithoutKeyword", "tolva://snippet", std::nullopt },
        ParseCase { "SnippetEmptyKeyword", "tolva://snippet?keyword=", std::nullopt },
        ParseCase { "UnknownWord", "tolva://explode", std::nullopt },
        ParseCase { "ForeignScheme", "https://paste-latest", std::nullopt },
        ParseCase { "NoHostPart", "tolva:show", std::nullopt },
        ParseCase { "EmptyHost", "tolva:///show", std::nullopt }),
    [](const testing::TestParamInfo<ParseCase> &row) { return row.param.name; });

TEST(AutomationCommandTest, DocumentedLinksParse)
{
    const auto &docs = Command::documentation();
    ASSERT_FALSE(docs.isEmpty());
    // The list starts with the show link.
    EXPECT_EQ(docs.front().url, u"tolva://show"_qs);
    for (const auto &doc : docs) {
        SCOPED_TRACE(doc.url.toStdString());
        EXPECT_TRUE(Command::parse(QUrl(doc.url)).has_value());
        EXPECT_FALSE(doc.summary.isEmpty());
    }
    // The last documented link is the snippet example, and it must parse to exactly that command.
    EXPECT_EQ(Command::parse(QUrl(docs.back().url)), Command::snippet(u";sig"_qs));
}

} // namespace
