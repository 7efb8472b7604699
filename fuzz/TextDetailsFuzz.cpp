// Feeds arbitrary bytes to the text-details detector, as UTF-8 and as raw UTF-16 (lone
// surrogates and NULs included), with a region picked by the first byte, and checks that every
// reported contact is a piece of the text.
#include "core/paste/TextDetails.h"

#include <QTextBoundaryFinder>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void detectAndCheck(const QString &text, const QString &region)
{
    const TextDetails details = TextDetails::detect(text, region);
    for (const QString &email : details.emails) {
        check(email.contains(u'@'));
        check(!email.contains(u"mailto:"));
        check(text.contains(email));
    }
    for (const QString &phone : details.phones) {
        check(!phone.isEmpty());
        check(text.contains(phone));
        check(std::any_of(phone.begin(), phone.end(), [](QChar c) { return c.isDigit(); }));
    }
    if (details.isCode)
        check(text.size() >= 3);
    if (details.color)
        check(details.color == DetectedColor::parse(text) || text.size() > 2000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString regions[] = { u"US"_qs, u"DE"_qs, u"GB"_qs, u"IN"_qs,
                                       u"JP"_qs, u"BR"_qs, u"ZZ"_qs, QString() };
    if (size == 0)
        return 0;
    const QString &region = regions[data[0] % 8];
    ++data;
    --size;
    detectAndCheck(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)),
                   region);
    detectAndCheck(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)), region);
    return 0;
}
