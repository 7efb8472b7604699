#pragma once

#include "core/capture/PasteboardSnapshot.h"

#include <QSet>
#include <QString>

class PasteboardSource;

// Reads everything capture needs from the clipboard in one pass.
//
// Thread: `read` makes blocking requests to the clipboard's owner, so it runs on the pasteboard
// monitor's reader thread, never on the main thread. No state. Never throws: whatever cannot be
// read is left empty.
namespace PasteboardReader {

// Largest payload transferred for one type. Larger payloads are refused by the source without
// being transferred in full; capture's own limits (5,000,000 bytes of text, 25,000,000 bytes of
// PNG) are applied later by the classifier, so these caps only keep memory bounded.
inline constexpr qsizetype maxTextTransferBytes = 64 * 1024 * 1024;
inline constexpr qsizetype maxImageTransferBytes = 128 * 1024 * 1024;
inline constexpr qsizetype maxSmallTransferBytes = 1024 * 1024; // markers, addresses, file lists

// One snapshot of the clipboard:
//  - first, right after the list of types, the markers that need their data: the password
//    hint and the file lists. They fail closed: a hint that does not answer in time counts as
//    "secret", and a text/uri-list that is too large or does not answer counts as files. A
//    copy of files is read no further;
//  - `origin`: who made the change, as the source reports it;
//  - text: the first plain-text type that answers (UTF-8 types, then UTF-16, then Latin-1),
//    else the text of the RTF (text/rtf, text/richtext, application/rtf), else the text of the
//    HTML (text/html decoded by its byte-order mark or charset, else UTF-8); a text payload over
//    the cap leaves the snapshot without text and without image, so nothing is recorded;
//  - `urls`: the first line of text/x-moz-url, else the first non-file entry of text/uri-list;
//  - `sourceURLHint`: chromium/x-source-url (UTF-8) or text/x-moz-url-priv (UTF-16);
//  - `changeCount`: read after the text and before the image;
//  - `pngData`: see `pngData` below; not read when the text is non-blank and is not a single
//    web address, because such text is recorded instead of the picture (and asking some owners
//    for a rendered picture is slow);
//  - `hasFileURLs`: file entries in text/uri-list; by presence alone the file managers' own
//    types (x-special/gnome-copied-files, x-special/mate-copied-files,
//    application/x-kde-cutselection, application/x-kde4-urilist, the portal's file types,
//    public.file-url); or an older file manager's plain-text list;
//  - `isConcealed`: the concealed marker, or x-kde-passwordManagerHint whose data is "secret"
//    in any letter case;
//  - `isTransient`: the transient or auto-generated marker, or a clipboard tool's own re-set.
PasteboardSnapshot read(PasteboardSource &source);

// The picture of the clipboard as PNG: image/png unchanged; else image/tiff, then image/jpeg,
// decoded and encoded as PNG. Only types in `types` are asked for. Empty when none gives a
// picture.
std::optional<QByteArray> pngData(PasteboardSource &source, const QSet<QString> &types);

// Text of a clipboard payload whose encoding is not declared: a UTF-16 byte-order mark, or a
// zero byte in the first two bytes, means UTF-16 (little- or big-endian); anything else is
// UTF-8. Trailing NUL characters are dropped.
QString decodeUnicode(const QByteArray &bytes);

} // namespace PasteboardReader
