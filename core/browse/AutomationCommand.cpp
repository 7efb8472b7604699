/*
 * Turns a command link into an AutomationCommand. parse checks the scheme and takes the
 * lower-cased host as the command word. Commands with parameters read them through queryValue,
 * which splits the raw encoded query at "&" and decodes each name and value itself. An index
 * parameter goes through indexOf and parseDecimal, which reject sign-only, non-digit and
 * out-of-range text. documentation() returns a fixed list of example links, and toString gives
 * each kind its log name.
 */
#include "core/browse/AutomationCommand.h"

#include <limits>

namespace {

// The decoded value of the first query item named exactly `name`. An item written without
// "=" has no value and counts as absent.
std::optional<QString> queryValue(const QUrl &url, QStringView name)
{
    if (!url.hasQuery())
        return std::nullopt;
    // The query is split while still encoded, so an encoded "&" or "=" inside a value cannot cut
    // it apart. fromPercentEncoding decodes only percent escapes, so "+" stays "+".
    const QString query = url.query(QUrl::FullyEncoded);
    for (QStringView item : QStringView(query).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        // An item with no "=" is compared by its whole text. A bare "index" therefore matches and
        // ends the search with no value, even if a later item gives that name a value.
        const QStringView rawName = equals >= 0 ? item.first(equals) : item;
        if (QUrl::fromPercentEncoding(rawName.toUtf8()) != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.sliced(equals + 1).toUtf8());
    }
    return std::nullopt;
}

// Digits only, optionally after one "+" or "-", fitting a signed 64-bit integer.
std::optional<qint64> parseDecimal(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Checks before multiplying that value * 10 - digit stays at or above the minimum. Integer
        // division truncates toward zero here, which rounds the negative bound up.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // For "9223372036854775808", value ends exactly at the minimum after passing every check.
    // Negating it would overflow, so it is rejected unless a "-" was given.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

// The "index" parameter: 1 when absent; nullopt when present but not an integer >= 1.
std::optional<qint64> indexOf(const QUrl &url)
{
    const auto value = queryValue(url, u"index");
    if (!value)
        return 1;
    const auto index = parseDecimal(*value);
    // "+2" gives 2, while "0", "-3", "+" and "2x" all give nullopt.
    if (!index || *index < 1)
        return std::nullopt;
    return index;
}

} // namespace

std::optional<AutomationCommand> AutomationCommand::parse(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"tolva" && scheme != u"quillet")
        return std::nullopt;
    // The command word is the host, so a link with host "PASTE" selects paste.
    const QString word = url.host(QUrl::FullyDecoded).toLower();
    if (word.isEmpty())
        return std::nullopt;

    if (word == u"show")
        return show();
    if (word == u"hide")
        return hide();
    if (word == u"toggle")
        return toggle();
    if (word == u"paste-latest")
        return pasteLatest();
    if (word == u"paste" || word == u"copy") {
        // A missing index means 1. An index that is present but invalid rejects the whole link
        // rather than falling back to 1.
        const auto index = indexOf(url);
        if (!index)
            return std::nullopt;
        return word == u"paste" ? paste(*index) : copy(*index);
    }
    if (word == u"search")
        return search(queryValue(url, u"q").value_or(QString()));
    if (word == u"snippet") {
        const auto keyword = queryValue(url, u"keyword");
        // Both "keyword=" and a bare "keyword" reject the link, which keeps snippet keywords
        // non-empty.
        if (!keyword || keyword->isEmpty())
            return std::nullopt;
        return snippet(*keyword);
    }
    return std::nullopt;
}

const QList<AutomationCommand::Doc> &AutomationCommand::documentation()
{
    // The list is built on the first call, and later calls return the same object.
    static const QList<Doc> docs {
        { u"tolva://show"_qs, u"Open the Quillet panel"_qs },
        { u"tolva://hide"_qs, u"Close the panel"_qs },
        { u"tolva://toggle"_qs, u"Open or close the panel"_qs },
        { u"tolva://paste?index=2"_qs, u"Paste the 2nd most recent item into the active app"_qs },
        { u"tolva://paste-latest"_qs, u"Paste the most recent item"_qs },
        { u"tolva://copy?index=2"_qs, u"Put the 2nd most recent item on the clipboard"_qs },
        { u"tolva://search?q=invoice"_qs, u"Open the panel with a search"_qs },
        { u"tolva://snippet?keyword=%3Bsig"_qs, u"Paste the snippet with keyword ;sig"_qs },
    };
    return docs;
}

QString toString(AutomationCommand::Kind kind)
{
    switch (kind) {
    case AutomationCommand::Kind::paste:
        return u"paste"_qs;
    case AutomationCommand::Kind::copy:
        return u"copy"_qs;
    case AutomationCommand::Kind::search:
        return u"search"_qs;
    case AutomationCommand::Kind::snippet:
        return u"snippet"_qs;
    case AutomationCommand::Kind::show:
        return u"show"_qs;
    case AutomationCommand::Kind::hide:
        return u"hide"_qs;
    case AutomationCommand::Kind::toggle:
        return u"toggle"_qs;
    case AutomationCommand::Kind::pasteLatest:
        return u"pasteLatest"_qs;
    }
    // Reached only for a value outside the enumerators, such as a cast integer; it yields an empty
    // string.
    return {};
}
