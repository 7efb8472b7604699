// Pictures from the clipboard and the screenshot folder are outside input: size reading,
// thumbnail making and the recogniser's capped decoding must survive any bytes. The screenshot
// tool's settings file is read the same way.
#include "core/capture/TextRecognizer.h"
#include "core/store/ImageStore.h"
#include "platform/TextRecognitionEngine.h"
#include "platform/linux/DesktopScreenshotLocation.h"

#include <QTemporaryDir>

#include <cstdint>

namespace {

class SilentEngine : public TextRecognitionEngine
{
public:
    QStringList recognizeLines(const QImage &image, const RecognitionStop &) override
    {
        // The decoder's cap holds for every picture that reaches an engine.
        if (qint64(image.width()) * image.height() > TextRecognizer::inputMaxPixels)
            __builtin_trap();
        return {};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static SilentEngine engine;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const std::optional<QSize> dimensions = ImageStore::dimensions(bytes);
    bool thumbnailWritten = false;
    try {
        ImageStore::writeThumbnail(bytes, folder.filePath(QStringLiteral("thumb.png")));
        thumbnailWritten = true;
    } catch (const ImageStoreError &) { }
    // A picture good enough for a thumbnail always has a size.
    if (thumbnailWritten && !dimensions)
        __builtin_trap();

    TextRecognizer::recognizeNow(engine, bytes);
    DesktopScreenshotLocation::spectacleFolder(bytes);
    return 0;
}
