#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Reads the plain text out of an RTF document, the way a text view would show it: paragraph and
// line breaks become line feeds, tabs and table cells tabs, and everything that is not body text
// (font, colour and style tables, document information, pictures, objects, field instructions,
// headers, footers and every "\*" destination) is left out. Characters come from "\uN" (with the
// "\ucN" fallbacks skipped) or from "\'hh" and 8-bit bytes decoded in the code page of the
// current font, else of the document ("\ansicpg", "\mac", "\pc", "\pca"; Windows-1252 when
// none is named).
//
// Pure function without state, usable from any thread at the same time; never throws. Malformed
// input yields the text that could be read: unbalanced braces end the document, unknown control
// words are ignored, and input past maxInputBytes is not read. Every byte is looked at a bounded
// number of times, and group nesting costs no stack (groups deeper than maxDepth are skipped).
namespace RtfReader {

inline constexpr qsizetype maxInputBytes = 64 * 1024 * 1024;
inline constexpr int maxDepth = 256;
// Reading stops once the text is longer than this many UTF-16 code units. Longer text is over
// the classifier's limit anyway (it counts UTF-8 bytes, never fewer than UTF-16 units), so a
// clipped text is still discarded whole.
inline constexpr qsizetype maxOutputLength = 5'000'001;

// The text of `rtf`, or nothing when it does not start with "{\rtf" (white space before it is
// allowed).
std::optional<QString> plainText(QByteArrayView rtf);

} // namespace RtfReader
