#pragma once

#include "core/store/ClipItem.h"

#include <QString>

// The fingerprint by which the store recognises a repeated copy of the same content. Pure
// function, usable from any thread; never fails.
namespace ContentHash {

// SHA-256 over the kind's stored name, a colon and the payload (the UTF-8 text for text and
// links, the PNG bytes for images and screenshots), as 64 lower-case hexadecimal digits. RTF and
// HTML are not part of it: the same text copied with other formatting has the same hash.
QString compute(const ClassifiedContent &content);

} // namespace ContentHash
