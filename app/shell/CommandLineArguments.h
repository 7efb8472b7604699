#pragma once

#include "core/store/ClipStore.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a read-only command line asked for, and the parser that finds out. Pure; any thread;
// never throws.
struct CommandLineRequest
{
    enum class Command {
        help,
        version,
        list, // also "search"
        show,
        count,
        stats,
        groups,
    };

    Command command = Command::help;
    QString dataDir; // --data-dir; empty: the default data folder
    QString search; // list: the SEARCH words joined by single spaces
    ClipStore::Filter filter = ClipStore::Filter::all;
    ClipStore::SortOrder sort = ClipStore::SortOrder::lastCopied;
    std::optional<qint64> group; // --group
    int limit = 200; // --limit
    qint64 id = 0; // show
    bool json = false;

    friend bool operator==(const CommandLineRequest &, const CommandLineRequest &) = default;
};

namespace CommandLineArguments {

// The commands that read the history ("list", "search", "show", "count", "stats", "groups").
const QStringList &commands();

// The command word of `arguments` (after any leading `--data-dir DIR`), or an empty string.
QString commandWord(const QStringList &arguments);

struct Result
{
    std::optional<CommandLineRequest> request; // set when the arguments made sense
    QString error; // otherwise: one line saying what was wrong and what is accepted
};

// Parses the arguments without the program name. Options may come before or after the
// command's words, as `--name value` or `--name=value`; `--` ends the options.
Result parse(const QStringList &arguments);

// The usage text printed by --help.
QString usage();

} // namespace CommandLineArguments
