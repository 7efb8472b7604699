// Feeds arbitrary bytes to the RTF reader, once as they are and once behind an RTF header, and
// checks that the text is well-formed UTF-16 within the length limit.
#include "core/capture/RtfReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readAndCheck(QByteArrayView rtf)
{
    const std::optional<QString> text = RtfReader::plainText(rtf);
    if (!text)
        return;
    check(text->size() <= RtfReader::maxOutputLength + 2);
    for (qsizetype i = 0; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c.isHighSurrogate()) {
            check(i + 1 < text->size() && text->at(i + 1).isLowSurrogate());
            ++i;
        } else {
            check(!c.isSurrogate());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    readAndCheck(bytes);
    QByteArray wrapped("{\\rtf1\\ansi\\ansicpg1252 ");
    wrapped.append(bytes);
    readAndCheck(wrapped);
    return 0;
}
