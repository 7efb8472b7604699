// Feeds arbitrary bytes to the link cleaner, as address text and as a parsed QUrl, and checks
// what every result must satisfy.
#include "core/paste/LinkCleaner.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // Cleaning only removes: never longer, a second pass changes nothing, and the fragment (all
    // after the first "#") is kept as written.
    const QString cleaned = LinkCleaner::cleanEncoded(text);
    check(cleaned.size() <= text.size());
    check(LinkCleaner::cleanEncoded(cleaned) == cleaned);
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0)
        check(cleaned.endsWith(QStringView(text).sliced(hash)));

    const QString cleanedText = LinkCleaner::cleanedString(text);
    check(cleanedText == text || cleanedText == cleaned);
    check(LinkCleaner::cleanedString(cleanedText) == cleanedText);

    const QUrl url(text);
    const QUrl cleanedUrl = LinkCleaner::clean(url);
    check(LinkCleaner::isTracked(url) == (cleanedUrl != url));
    if (!url.isValid())
        check(cleanedUrl == url);
    check(cleanedUrl.scheme() == url.scheme());
    check(cleanedUrl.host() == url.host());
    check(cleanedUrl.fragment(QUrl::FullyEncoded) == url.fragment(QUrl::FullyEncoded));
    return 0;
}
