#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Turns clipboard HTML into text.
//
// decode() picks the character set the way a browser does for a fragment: a byte order mark,
// else UTF-16 recognised by its zero bytes, else the charset a <meta> element declares (Firefox
// prefixes one), else UTF-8.
//
// plainText() is a small tolerant reader, not a full HTML parser: tags are dropped; paragraphs
// end with a blank line and other block elements (div, li, tr, headings, ...) with one line
// break; <br> is a line break and table cells are separated by tabs; white space collapses to
// one space except inside <pre> and <textarea>; character references are decoded; the content of
// script, style, title, template and noscript is dropped, as are comments.
//
// Pure functions without state, usable from any thread at the same time (no QTextDocument, so
// no fonts and no QGuiApplication are involved); never throw. Malformed markup yields the text
// that could be read; every character is looked at a bounded number of times.
namespace HtmlReader {

// Reading stops once the text is longer than this many UTF-16 code units (see RtfReader).
inline constexpr qsizetype maxOutputLength = 5'000'001;

// The HTML of `bytes` as a string, decoded by its character set. Trailing NUL bytes, which some
// owners add, are dropped.
QString decode(QByteArrayView bytes);

// The text a reader sees in `html`.
QString plainText(QStringView html);

} // namespace HtmlReader
