// Feeds arbitrary bytes to the search-field parser, as UTF-8 and as raw UTF-16 (which may hold
// lone surrogates), and checks what every result must satisfy.
#include "core/browse/SearchSyntax.h"

#include <QTimeZone>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void parseAndCheck(const QString &query)
{
    static const QTimeZone zone("Europe/Berlin");
    static const QDateTime now(QDate(2024, 3, 31), QTime(12, 0), QTimeZone::utc());
    const SearchSyntax::Parsed parsed = SearchSyntax::parse(query, now, zone);

    // Free text is trimmed, single-spaced and holds no date word.
    check(parsed.text.trimmed() == parsed.text);
    check(!parsed.text.contains(QLatin1String("  ")));
    check(parsed.text.size() <= query.size());
    for (const QString &word : parsed.text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString lower = word.toLower();
        check(lower != u"today" && lower != u"yesterday" && lower != u"week");
    }
    // Bounds are local midnights no later than now, and never cross.
    if (parsed.since)
        check(*parsed.since <= now);
    if (parsed.until) {
        check(parsed.since.has_value());
        check(*parsed.since <= *parsed.until);
    }
    // The same input always gives the same result.
    check(SearchSyntax::parse(query, now, zone) == parsed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    parseAndCheck(QString::fromUtf8(bytes, qsizetype(size)));
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size / 2 * sizeof(char16_t));
    parseAndCheck(utf16);
    return 0;
}
