// Offers arbitrary payloads under the clipboard types the reader knows (and one it does not) and
// reads a snapshot, checking what every snapshot must satisfy.
//
// Input: a sequence of entries, each one byte choosing the type, two bytes of length (little
// endian) and that many payload bytes; a short final entry takes what is left.
#include "core/capture/PasteboardReader.h"
#include "platform/testing/InMemoryPasteboard.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

const std::array<const char *, 22> types { "text/plain;charset=utf-8",
                                           "UTF8_STRING",
                                           "text/plain",
                                           "text/plain;charset=utf-16",
                                           "STRING",
                                           "text/rtf",
                                           "text/richtext",
                                           "text/html",
                                           "text/x-moz-url",
                                           "text/uri-list",
                                           "x-special/gnome-copied-files",
                                           "application/x-kde-cutselection",
                                           "x-kde-passwordManagerHint",
                                           "org.nspasteboard.TransientType",
                                           "application/x-kde-syncselection",
                                           "chromium/x-source-url",
                                           "text/x-moz-url-priv",
                                           "org.chromium.source-url",
                                           "image/png",
                                           "image/tiff",
                                           "image/jpeg",
                                           "image/gif" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "pasteboard_reader";
    static char *argv[] = { name, nullptr };
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    Q_UNUSED(app);

    QList<PasteboardEntry> entries;
    size_t at = 0;
    while (at < size) {
        const QString type = QString::fromLatin1(types[data[at] % types.size()]);
        ++at;
        size_t length = size - at;
        if (size - at >= 2) {
            length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
            at += 2;
        }
        entries.append(
            { type, QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(length)) });
        at += length;
    }

    InMemoryPasteboard board;
    board.setContent(entries);
    const PasteboardSnapshot snapshot = PasteboardReader::read(*board.source());

    check(snapshot.changeCount == board.changeCount(), "change count");
    check(snapshot.urls.size() <= 1, "at most one url");
    for (const auto &url : snapshot.urls)
        check(url.isValid() && !url.isEmpty(), "valid url");
    if (snapshot.sourceURLHint)
        check(snapshot.sourceURLHint->isValid(), "valid source hint");
    // PNG bytes pass through as offered; only a converted picture is known to be a PNG.
    const bool offersPNG = std::any_of(entries.cbegin(), entries.cend(), [](const auto &entry) {
        return entry.type == QLatin1StringView("image/png") && !entry.bytes.isEmpty();
    });
    if (snapshot.pngData && !offersPNG)
        check(snapshot.pngData->startsWith("\x89PNG"), "png signature of a converted picture");
    if (snapshot.rtf)
        check(!snapshot.rtf->isNull(), "rtf present");
    return 0;
}
