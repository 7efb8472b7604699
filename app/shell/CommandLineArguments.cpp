/*
 * Turns the argument list into a CommandLineRequest, or into one error line saying what was wrong
 * and what is accepted. Parser walks the list once with a shared cursor: leading --data-dir
 * options, the command word, then options and words in any order until -- ends the options. Each
 * option is checked against the set its command accepts, its value read from '=value' or the next
 * argument and validated into the request by apply(); the leftover words are checked per command
 * by takeWords(). commandWord() and usage() let the shell decide whether and how to answer without
 * a full parse.
 */
#include "app/shell/CommandLineArguments.h"

#include <QStringView>

#include <array>
#include <limits>

namespace CommandLineArguments {

namespace {

using Command = CommandLineRequest::Command;

QString quoted(const QString &text)
{
    return u"'"_qs + text + u"'"_qs;
}

// Joins the toString() names of the cases in array order, for the --filter and --sort hints.
template<class Enum, size_t N> QString listOf(const std::array<Enum, N> &cases)
{
    QStringList names;
    for (Enum value : cases)
        names << toString(value);
    return names.join(u", "_qs);
}

// Whole decimal number from 1 up to `maximum`, nothing else (no sign, no spaces).
std::optional<qint64> positiveNumber(const QString &text, qint64 maximum)
{
    // The qint64 maximum has 19 digits, so longer text, leading zeros included, is refused before
    // conversion; the loop then refuses any non-digit, such as a sign or space.
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // ok fails for 19 digits above the qint64 maximum, such as 9999999999999999999; the range
    // check refuses 0 and, for --limit, anything above 2147483647, such as 3000000000.
    if (!ok || value < 1 || value > maximum)
        return std::nullopt;
    return value;
}

// "a whole number from 1 to N", the accepted range of positiveNumber().
QString rangeOf(qint64 maximum)
{
    return u"a whole number from 1 to "_qs + QString::number(maximum);
}

// --limit ends up in an int, so its ceiling is the int maximum; ids use the whole qint64 range.
constexpr qint64 maxLimit = std::numeric_limits<int>::max();
constexpr qint64 maxId = std::numeric_limits<qint64>::max();

// Options each command accepts besides --data-dir and --help.
QStringList optionsOf(Command command)
{
    switch (command) {
    case Command::list:
        return { u"--filter"_qs, u"--sort"_qs, u"--group"_qs, u"--limit"_qs, u"--json"_qs };
    case Command::show:
    case Command::stats:
    case Command::groups:
        return { u"--json"_qs };
    case Command::count:
    case Command::help:
    case Command::version:
        return {};
    }
    return {};
}

bool takesValue(const QString &option)
{
    return option == u"--filter" || option == u"--sort" || option == u"--group"
        || option == u"--limit" || option == u"--data-dir";
}

class Parser
{
public:
    explicit Parser(const QStringList &arguments)
        : m_arguments(arguments)
    { }

    Result run()
    {
        CommandLineRequest request;
        // The cursor is shared with takeOption(), which moves it past an option and its value.
        qsizetype i = 0;
        // Leading --data-dir, before the command word.
        while (i < m_arguments.size() && isDataDir(m_arguments.at(i))) {
            // m_commandName is still empty here, so an error names no command.
            if (!takeOption(i, request))
                return failure();
        }
        if (i == m_arguments.size())
            return error(u"No command given. Commands: list, search, show, count, stats, "
                         u"groups (see quillet --help)."_qs);

        const QString word = m_arguments.at(i++);
        // Help and version return at once, so nothing after them is checked; 'help' is accepted as
        // a word too.
        if (word == u"--help" || word == u"-h" || word == u"help") {
            request.command = Command::help;
            return { request, {} };
        }
        if (word == u"--version") {
            request.command = Command::version;
            return { request, {} };
        }
        // list and search give the same command; the word as typed is kept for messages.
        const auto command = commandFor(word);
        if (!command)
            return error(u"Unknown command "_qs + quoted(word)
                         + u". Commands: list, search, show, count, stats, groups."_qs);
        request.command = *command;
        m_commandName = word;

        QStringList words;
        bool optionsEnded = false;
        while (i < m_arguments.size()) {
            const QString &argument = m_arguments.at(i);
            // Only the first -- is consumed; after it every argument, another -- or one starting
            // with - included, is a word.
            if (!optionsEnded && argument == u"--") {
                optionsEnded = true;
                ++i;
            } else if (!optionsEnded && argument.startsWith(u'-') && argument.size() > 1) {
                // A lone - is a word because of the size check. --help or --version anywhere
                // before -- returns at once, so invalid arguments after them go unreported.
                if (argument == u"--help" || argument == u"-h") {
                    request.command = Command::help;
                    return { request, {} };
                }
                if (argument == u"--version") {
                    request.command = Command::version;
                    return { request, {} };
                }
                if (!takeOption(i, request))
                    return failure();
            } else {
                words << argument;
                ++i;
            }
        }
        // Words are checked after all options, so an option error is reported first.
        if (!takeWords(words, request))
            return failure();
        return { request, {} };
    }

private:
    static bool isDataDir(const QString &argument)
    {
        return argument == u"--data-dir" || argument.startsWith(u"--data-dir=");
    }

    static std::optional<Command> commandFor(const QString &word)
    {
        if (word == u"list" || word == u"search")
            return Command::list;
        if (word == u"show")
            return Command::show;
        if (word == u"count")
            return Command::count;
        if (word == u"stats")
            return Command::stats;
        if (word == u"groups")
            return Command::groups;
        return std::nullopt;
    }

    // Reads the option at `i` (and its value), advancing `i`.
    bool takeOption(qsizetype &i, CommandLineRequest &request)
    {
        // The name ends at the first '=': '--limit=5' gives value 5, and '--data-dir=a=b' keeps
        // 'a=b' as the folder.
        const QString &argument = m_arguments.at(i++);
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        // --help is listed as accepted but never reaches here, as run() catches it first.
        const bool known = name == u"--data-dir" || optionsOf(request.command).contains(name);
        if (!known) {
            QStringList accepted = optionsOf(request.command);
            accepted << u"--data-dir DIR"_qs << u"--help"_qs;
            const QString forCommand =
                m_commandName.isEmpty() ? QString() : u" for "_qs + m_commandName;
            m_error = u"Unknown option "_qs + quoted(name) + forCommand + u". Accepted: "_qs
                + accepted.join(u", "_qs) + u"."_qs;
            if (request.command == Command::list)
                m_error += u" Put -- before search words that start with -."_qs;
            return false;
        }

        QString value;
        if (takesValue(name)) {
            // A separate value is taken as is even when it starts with -, so '--limit --json'
            // fails as an invalid limit, not a missing value.
            if (equals >= 0) {
                value = argument.mid(equals + 1);
            } else if (i < m_arguments.size()) {
                value = m_arguments.at(i++);
            } else {
                m_error = name + u" needs a value: "_qs + valueHint(name) + u"."_qs;
                return false;
            }
        } else if (equals >= 0) {
            m_error = name + u" takes no value."_qs;
            return false;
        }
        // apply() overwrites, so a repeated option keeps its last value.
        return apply(name, value, request);
    }

    // Shared by the missing-value and invalid-value messages; any other name, that is --data-dir,
    // is described as a folder.
    static QString valueHint(const QString &name)
    {
        if (name == u"--filter")
            return u"one of "_qs + listOf(ClipStore::allFilters);
        if (name == u"--sort")
            return u"one of "_qs + listOf(ClipStore::allSortOrders);
        if (name == u"--group")
            return u"a group id (see quillet groups), "_qs + rangeOf(maxId);
        if (name == u"--limit")
            return rangeOf(maxLimit);
        return u"a folder"_qs;
    }

    bool apply(const QString &name, const QString &value, CommandLineRequest &request)
    {
        if (name == u"--data-dir") {
            // Catches '--data-dir=' and an empty next argument alike.
            if (value.isEmpty()) {
                m_error = u"--data-dir needs a folder."_qs;
                return false;
            }
            request.dataDir = value;
        } else if (name == u"--json") {
            request.json = true;
        } else if (name == u"--filter") {
            const auto filter = ClipStore::filterFromString(value);
            if (!filter)
                return invalidValue(name, value);
            request.filter = *filter;
        } else if (name == u"--sort") {
            const auto sort = ClipStore::sortOrderFromString(value);
            if (!sort)
                return invalidValue(name, value);
            request.sort = *sort;
        } else if (name == u"--group") {
            const auto group = positiveNumber(value, maxId);
            if (!group)
                return invalidValue(name, value);
            request.group = *group;
        } else if (name == u"--limit") {
            const auto limit = positiveNumber(value, maxLimit);
            if (!limit)
                return invalidValue(name, value);
            // Exact, since positiveNumber() capped the value at the int maximum.
            request.limit = int(*limit);
        }
        return true;
    }

    bool invalidValue(const QString &name, const QString &value)
    {
        m_error = u"Invalid value "_qs + quoted(value) + u" for "_qs + name + u": expected "_qs
            + valueHint(name) + u"."_qs;
        return false;
    }

    // list joins all words with one space, so ['from:mail', 'invoice'] searches 'from:mail
    // invoice'; no words give an empty search.
    bool takeWords(const QStringList &words, CommandLineRequest &request)
    {
        switch (request.command) {
        case Command::list:
            request.search = words.join(u' ');
            return true;
        case Command::show: {
            if (words.size() != 1) {
                m_error = words.isEmpty() ? u"show needs a clip id: quillet show ID."_qs
                                          : u"show takes one clip id, got "_qs
                        + QString::number(words.size()) + u": "_qs + words.join(u' ') + u"."_qs;
                return false;
            }
            const auto id = positiveNumber(words.first(), maxId);
            if (!id) {
                m_error = u"Invalid clip id "_qs + quoted(words.first()) + u": expected "_qs
                    + rangeOf(maxId) + u" (see quillet list)."_qs;
                return false;
            }
            request.id = *id;
            return true;
        }
        case Command::count:
        case Command::stats:
        case Command::groups:
        case Command::help:
        case Command::version:
            // Help and version returned before words are read, so only count, stats and groups
            // reach here; the message quotes just the first extra word.
            if (!words.isEmpty()) {
                m_error = m_commandName + u" takes no arguments, got "_qs + quoted(words.first())
                    + u"."_qs;
                return false;
            }
            return true;
        }
        return true;
    }

    // error() carries a message made on the spot; failure() passes on the one the failing step
    // stored in m_error.
    Result error(const QString &message) { return { std::nullopt, message }; }
    Result failure() { return { std::nullopt, m_error }; }

    // Refers to the caller's list, which parse() keeps alive for its single run() call.
    const QStringList &m_arguments;
    QString m_commandName;
    QString m_error;
};

} // namespace

const QStringList &commands()
{
    static const QStringList names { u"list"_qs,  u"search"_qs, u"show"_qs,
                                     u"count"_qs, u"stats"_qs,  u"groups"_qs };
    return names;
}

// Skips --data-dir options as the parser does but never validates them; ['--data-dir', 'list']
// gives an empty word, because 'list' is taken as the folder.
QString commandWord(const QStringList &arguments)
{
    qsizetype i = 0;
    while (i < arguments.size()) {
        const QString &argument = arguments.at(i);
        if (argument == u"--data-dir")
            i += 2;
        else if (argument.startsWith(u"--data-dir="))
            i += 1;
        else
            return argument;
    }
    return {};
}

Result parse(const QStringList &arguments)
{
    return Parser(arguments).run();
}

QString usage()
{
    return u"Usage: quillet [--data-dir DIR] COMMAND [OPTIONS]\n"
           u"\n"
           u"Reads the clipboard history; works whether or not Quillet is running.\n"
           u"\n"
           u"Commands:\n"
           u"  list [SEARCH...]   list clips, newest first; SEARCH uses the panel's query\n"
           u"                     language (words, from:APP, site:HOST, type:KIND, today,\n"
           u"                     yesterday, week)\n"
           u"      --filter F     all, text, links, images, screenshots, snippets, pinned\n"
           u"      --sort S       lastCopied, firstCopied, mostCopied, largest\n"
           u"      --group ID     only the clips of one group (see groups)\n"
           u"      --limit N      at most N clips (default 200)\n"
           u"  search [SEARCH...] the same as list\n"
           u"  show ID            everything about one clip\n"
           u"  count              the number of clips\n"
           u"  stats              statistics of the past 30 days\n"
           u"  groups             the groups and their sizes\n"
           u"\n"
           u"Options:\n"
           u"  --json             print records as JSON (list, show, stats, groups)\n"
           u"  --data-dir DIR     read DIR/clips.sqlite instead of the default data folder\n"
           u"  --help             show this text\n"
           u"  --version          show the version\n"
           u"\n"
           u"Exit status: 0 success, 1 no such clip or group, 2 bad arguments or unreadable\n"
           u"history.\n"_qs;
}

} // namespace CommandLineArguments
