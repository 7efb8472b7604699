// Feeds arbitrary typed text to the host normaliser and the site check, and checks the form of
// every stored domain.
#include "core/capture/ExclusionPolicy.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The bytes as UTF-16 code units, lone surrogates and all (copied: the input may be unaligned).
QString utf16(const uint8_t *data, size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);
    return text;
}

void normalizeAndCheck(const QString &text)
{
    const std::optional<QString> host = ExclusionPolicy::normalizeHost(text);
    if (!host)
        return;
    check(!host->isEmpty() && host->contains(u'.'));
    check(*host == host->toLower());
    check(!host->contains(u'/') && !host->contains(u'?') && !host->contains(u'#'));
    check(!host->endsWith(u'.'));

    // A policy built from the typed text stores exactly the normalised form. Where that form is
    // stable (it is not when a second "www." or inner white space was left), the excluded
    // domain covers itself and every subdomain but no longer name with the same ending.
    const ExclusionPolicy policy({}, true, { text });
    check(policy.excludedHosts() == QSet<QString> { *host });
    if (ExclusionPolicy::normalizeHost(*host) != host)
        return;
    check(policy.shouldSkip(*host));
    check(policy.shouldSkip(u"sub."_qs + *host));
    check(!policy.shouldSkip(u"x"_qs + *host) || host->startsWith(u'.'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 100'000)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    normalizeAndCheck(QString::fromUtf8(bytes));
    normalizeAndCheck(utf16(data, size));
    return 0;
}
