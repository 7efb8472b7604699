#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// A command given to the program through a "tolva://" or "quillet://" link, for example
// "tolva://paste?index=2". A plain value compared field by field, usable from any thread;
// parse() and documentation() are pure and never throw.
struct AutomationCommand
{
    enum class Kind {
        paste, // paste the index-th clip of the default listing
        copy, // put that clip on the clipboard only
        search, // open the panel with `query` as search text
        snippet, // paste the clip whose keyword is `keyword`
        show,
        hide,
        toggle,
        pasteLatest,
    };

    // A documented example link and what it does.
    struct Doc
    {
        QString url;
        QString summary;

        friend bool operator==(const Doc &, const Doc &) = default;
    };

    Kind kind = Kind::show;
    qint64 index = 0; // paste and copy: counted from 1
    QString query; // search: may be empty
    QString keyword; // snippet: never empty

    friend bool operator==(const AutomationCommand &, const AutomationCommand &) = default;

    static AutomationCommand paste(qint64 index) { return { Kind::paste, index, {}, {} }; }
    static AutomationCommand copy(qint64 index) { return { Kind::copy, index, {}, {} }; }
    static AutomationCommand search(const QString &query) { return { Kind::search, 0, query, {} }; }
    static AutomationCommand snippet(const QString &keyword)
    {
        return { Kind::snippet, 0, {}, keyword };
    }
    static AutomationCommand show() { return { Kind::show, 0, {}, {} }; }
    static AutomationCommand hide() { return { Kind::hide, 0, {}, {} }; }
    static AutomationCommand toggle() { return { Kind::toggle, 0, {}, {} }; }
    static AutomationCommand pasteLatest() { return { Kind::pasteLatest, 0, {}, {} }; }

    // The command a link stands for, or nullopt when the link is no valid command (wrong
    // scheme, no host, unknown command word, invalid index, missing keyword). Scheme and
    // command word are compared lower-cased; parameter names exactly; the first parameter of
    // a name wins; values are percent-decoded and a "+" stays a "+".
    static std::optional<AutomationCommand> parse(const QUrl &url);

    // The example links the settings window lists, in display order.
    static const QList<Doc> &documentation();
};

// Stable name of a kind, for logs and the command line ("pasteLatest", ...).
QString toString(AutomationCommand::Kind kind);
