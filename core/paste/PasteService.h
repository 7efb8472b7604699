#pragma once

#include "core/paste/CitationFormat.h"
#include "core/store/ClipItem.h"
#include "core/store/ImageStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Pasteboard;
struct PasteboardEntry;

// Puts recorded clips back on the clipboard: as copied, as plain text, as a clean link, or as a
// citation, and plain strings for the views that copy a value.
//
// What each clip offers (MIME types; the X11 pasteboard adds UTF8_STRING, STRING and TEXT for
// the plain text):
//  - text: "text/plain;charset=utf-8", then "text/rtf" and "text/html" when the clip has them
//    and the paste is not plain;
//  - link: the address as plain text, as "text/uri-list" and as "text/x-moz-url" (UTF-16LE, the
//    browsers' form), cleaned of tracking parameters when asked;
//  - image or screenshot: "image/png" (the stored file's bytes as they are) and "image/tiff"
//    (re-encoded from it, left out when that fails); pasted as plain text, the recognised text.
//
// A write that cannot be made (a picture whose file is gone, a plain paste of a picture without
// recognised text, a citation without source) leaves the clipboard as it was, so the user's
// current clipboard is never lost to a failed paste. Every write that reached the clipboard is
// reported through `ownWriteReporter` (the container wires it to
// PasteboardMonitor::markOwnWrite) so that capture never records it as a copy; nothing is
// reported when nothing was written, because taking the change count as seen then could hide a
// real copy that has not been read yet.
//
// Thread: main thread only. Ownership: the application container owns it; `pasteboard` must
// outlive it. Errors: never throws; failures are the `false` results.
class PasteService
{
public:
    using OwnWriteReporter = std::function<void()>;

    // `ownWriteReporter` may be empty (contexts without capture). `citationFontFamily` is the
    // family the rich flavours of a citation are set in (the desktop's UI font).
    PasteService(Pasteboard *pasteboard, ImageStore images, OwnWriteReporter ownWriteReporter = {},
                 QString citationFontFamily = QStringLiteral("sans-serif"));

    // Whether link clips are cleaned when the caller does not say (the "cleanLinks" setting).
    bool cleanLinks() const { return m_cleanLinks; }
    void setCleanLinks(bool clean) { m_cleanLinks = clean; }

    // Replaces the clipboard with `item`; true when something was written. `cleanLink` absent:
    // follow cleanLinks(). `plainTextOnly` leaves out a text clip's rich flavours and turns a
    // picture into its recognised text (trimmed); it does not change links.
    bool write(const ClipItem &item, bool plainTextOnly = false,
               std::optional<bool> cleanLink = std::nullopt);

    // Replaces the clipboard with one plain string (an empty one included).
    void writeString(const QString &text);

    // Writes `item` as a citation in `format` as plain text, with the quote and its linked
    // source as RTF and HTML. False, and the clipboard untouched, when the clip has no
    // citation (see CitationFormatter).
    bool writeCitation(const ClipItem &item, CitationFormat format);

private:
    // The entries for `item`, or nullopt when nothing usable can be written.
    std::optional<QList<PasteboardEntry>> entriesFor(const ClipItem &item, bool plainTextOnly,
                                                     std::optional<bool> cleanLink) const;
    std::optional<QList<PasteboardEntry>> pictureEntries(const ClipItem &item) const;
    void writeEntries(const QList<PasteboardEntry> &entries);

    Pasteboard *m_pasteboard;
    ImageStore m_images;
    OwnWriteReporter m_ownWriteReporter;
    QString m_citationFontFamily;
    bool m_cleanLinks = false;
};
