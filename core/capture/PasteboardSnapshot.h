#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One read of the clipboard: the raw facts capture works with. Nothing here decides whether the
// copy is recorded or what it is; the classifier, the exclusion policy and the source resolvers
// do that.
//
// A plain value compared field by field: copy it freely and use it from any thread (each copy on
// one thread at a time). Reading the clipboard never fails; whatever could not be read is left
// empty (`urls` empty, flags false).
struct PasteboardSnapshot
{
    // The clipboard's change count, read during the snapshot.
    qint64 changeCount = 0;
    // The text of the copy: the plain string, else the text of the RTF, else the text of the HTML.
    std::optional<QString> plainText;
    // The RTF exactly as the owner offered it.
    std::optional<QByteArray> rtf;
    // The HTML as the owner offered it, decoded by its character set.
    std::optional<QString> html;
    // The image as PNG bytes (PNG unchanged, or TIFF/JPEG converted to PNG).
    std::optional<QByteArray> pngData;
    // Zero or one address: the clipboard's URL-type entry, parsed.
    QList<QUrl> urls;
    // The copy is a copy of files.
    bool hasFileURLs = false;
    // The owner marked the copy as secret (a password).
    bool isConcealed = false;
    // The owner marked the copy as transient or generated automatically.
    bool isTransient = false;
    // The page address a browser attached to the copy, parsed.
    std::optional<QUrl> sourceURLHint;
    // Who made the change that was read: the owner's client and the active window at the
    // moment of the change, and whether it was the clipboard manager taking over.
    PasteboardOrigin origin;

    friend bool operator==(const PasteboardSnapshot &, const PasteboardSnapshot &) = default;
};
