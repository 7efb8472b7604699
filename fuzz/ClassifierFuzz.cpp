// Feeds arbitrary clipboard text (as UTF-8 and as raw UTF-16, which may hold lone surrogates),
// with and without a picture, to the classifier and the link test, and checks what every result
// must satisfy.
#include "core/capture/ClipClassifier.h"
#include "core/capture/ContentHash.h"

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

void classifyAndCheck(const QString &text, bool withPicture)
{
    check(ClipClassifier::utf8Size(text) == text.toUtf8().size());

    PasteboardSnapshot snapshot;
    snapshot.plainText = text;
    if (withPicture)
        snapshot.pngData = QByteArray("\x89PNG", 4);
    const std::optional<ClassifiedContent> content = ClipClassifier::classify(snapshot);
    const QString trimmed = text.trimmed();
    if (!content) {
        check(trimmed.isEmpty() || ClipClassifier::utf8Size(text) > ClipClassifier::maxTextBytes);
        return;
    }
    check(ContentHash::compute(*content).size() == 64);
    switch (content->kind) {
    case ClipKind::text:
        check(content->text == text && !trimmed.isEmpty() && !content->pngData);
        break;
    case ClipKind::link: {
        check(content->text == trimmed && !content->rtf && !content->html);
        const std::optional<QUrl> url = ClipClassifier::singleURL(trimmed);
        check(url && !url->host().isEmpty());
        check(url->scheme() == u"http" || url->scheme() == u"https");
        break;
    }
    case ClipKind::image:
        check(withPicture && !content->text);
        check(trimmed.isEmpty() || ClipClassifier::singleURL(trimmed).has_value());
        break;
    case ClipKind::screenshot:
        check(false);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1'000'000)
        return 0;
    const bool withPicture = size > 0 && (data[0] & 1);
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    classifyAndCheck(QString::fromUtf8(bytes), withPicture);
    classifyAndCheck(utf16(data, size), withPicture);
    return 0;
}
