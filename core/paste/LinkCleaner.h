#pragma once

#include <QString>
#include <QUrl>

// Removes tracking parameters from web addresses.
//
// Pure functions over constant tables, usable from any thread at the same time. Nothing here
// throws: an address that cannot be taken apart or put back together comes back unchanged.
//
// The work is done on the address text exactly as written. Parameters that survive keep their
// order, letter case and percent-encoding; scheme, user, host, port and fragment are never
// touched. On hosts that have a label "amazon" the "tag" parameter and every path segment that
// starts with "ref=" go too.
namespace LinkCleaner {

// The cleaned address; `url` itself when it is not valid or the cleaned text would not be.
QUrl clean(const QUrl &url);

// The text form used for link clips: `text` cleaned when it is an absolute address with a
// host (parsed in QUrl's tolerant mode, as capture parses links), otherwise `text` unchanged. Works on the text as written, so nothing but the removed
// parameters and path segments changes.
QString cleanedString(const QString &text);

// True when clean(url) differs from url.
bool isTracked(const QUrl &url);

// The cleaning step on an address text as written (no validation beyond splitting it into
// scheme, authority, path, query and fragment). Returns `address` unchanged when there is
// nothing to remove. Exposed for the tests and the fuzzer.
QString cleanEncoded(const QString &address);

} // namespace LinkCleaner
