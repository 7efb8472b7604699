#pragma once

#include "core/capture/PasteboardSnapshot.h"
#include "core/store/ClipItem.h"

#include <QStringView>
#include <QUrl>

#include <optional>

// Decides from one clipboard snapshot whether the copy is worth recording and as what: text,
// link or image. Pure functions without state, usable from any thread; nothing here fails or
// throws. Empty and over-size copies yield nothing.
namespace ClipClassifier {

// Largest text recorded, in UTF-8 bytes. Longer texts are dropped whole, never truncated.
inline constexpr qint64 maxTextBytes = 5'000'000;
// Largest PNG recorded, in bytes.
inline constexpr qint64 maxImageBytes = 25'000'000;

// What the copy is to be recorded as, or nothing.
//  - an image when the snapshot has a PNG and its text is blank or a single web address (a PNG
//    over maxImageBytes then records nothing at all);
//  - otherwise a link when the trimmed text is a single web address (the address as copied,
//    without the white space around it);
//  - otherwise text: the text exactly as copied, with the snapshot's RTF and HTML.
std::optional<ClassifiedContent> classify(const PasteboardSnapshot &snapshot);

// The link test on already trimmed text: a single token without white space that parses as an
// absolute http or https address (scheme compared without regard to case) with a host. Parsed
// in QUrl's tolerant mode, the mode the link cleaner parses stored links in.
std::optional<QUrl> singleURL(QStringView text);

// Number of bytes text.toUtf8() yields, counted without converting.
qint64 utf8Size(QStringView text);

} // namespace ClipClassifier
