// Feeds arbitrary bytes to the clipboard HTML decoder and the text extractor, and checks the
// shape of the text.
#include "core/capture/HtmlReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void extractAndCheck(const QString &html)
{
    const QString text = HtmlReader::plainText(html);
    check(text.size() <= HtmlReader::maxOutputLength + 2);
    check(!text.contains(QChar(0)));
    // Outside preformatted text, collapsed white space never leads the text or doubles a space.
    const bool preformatted = html.contains(u"<pre"_qs, Qt::CaseInsensitive)
        || html.contains(u"<textarea"_qs, Qt::CaseInsensitive)
        || html.contains(u"<listing"_qs, Qt::CaseInsensitive)
        || html.contains(u"<xmp"_qs, Qt::CaseInsensitive);
    if (!preformatted) {
        check(!text.startsWith(u' '));
        check(!text.contains(u"  "_qs));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString decoded = HtmlReader::decode(bytes);
    check(!decoded.endsWith(QChar(0)));
    extractAndCheck(decoded);
    extractAndCheck(QString::fromLatin1(bytes));
    return 0;
}
