#pragma once

#include "core/paste/CitationFormat.h"
#include "core/store/ClipItem.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// Where a quoted clip came from, as a citation shows it.
struct CitationSource
{
    std::optional<QString> title; // the page or document title; never empty when present
    QString display; // host and path of a page ("example.com/a/b"), or a file's name
    QUrl url; // the parsed source address
    bool isFile = false;

    friend bool operator==(const CitationSource &, const CitationSource &) = default;
};

// The rich flavours of a citation: the quote and a clickable source label, in the system font
// at 13 points. RTF for applications that read "text/rtf", HTML for those that read
// "text/html" (most Linux applications).
struct CitationRichText
{
    QByteArray rtf; // a complete RTF document, 7-bit ASCII
    QString html; // an HTML fragment with a leading <meta charset="utf-8">

    friend bool operator==(const CitationRichText &, const CitationRichText &) = default;
};

// Builds "paste with source" texts. Pure functions; any thread; nothing throws. Every function
// answers nullopt when the clip has no quotable text (only text and link clips have one, and
// it must not be blank) or no usable source address; callers then do not offer the action.
namespace CitationFormatter {

// The clip's source: the title when present and not blank; for a file address its file name;
// for any other address its host followed by its path (the path left out when it is "/"), or
// the whole address text when it has no host.
std::optional<CitationSource> source(const ClipItem &item);

// “quote”
// — Title, example.com/page        (or just the display without a title)
std::optional<QString> plain(const ClipItem &item);

// > quote line
// >
// > — [Title](https://example.com/page?q#f)     (the label alone for a file source)
// Brackets and backslashes in the label are escaped and parentheses and spaces in the target
// are percent-encoded, so the link stays one Markdown link.
std::optional<QString> markdown(const ClipItem &item);

// markdown() or plain() by `format`.
std::optional<QString> text(const ClipItem &item, CitationFormat format);

// The rich flavours: “quote”, a line break, "— " and the label (title, else display) linked to
// the source address in `fontFamily` at 13 points. The label is linked only for http, https
// and file addresses; any other scheme is shown as plain text so that a pasted document never
// carries a script or other active link from outside input. The same for both styles.
std::optional<CitationRichText> richText(const ClipItem &item, const QString &fontFamily);

} // namespace CitationFormatter
