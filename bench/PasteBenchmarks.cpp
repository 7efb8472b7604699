// Writing a picture clip back to the X11 clipboard: how long the paste waits until the
// clipboard is ours (write → owner ready), and until another client has read the PNG or the
// TIFF. Run inside a private X server:
//   scripts/with-xvfb build/bench/quillet_paste_bench
#include "BenchPictures.h"
#include "core/paste/PasteService.h"
#include "core/store/ImageStore.h"
#include "platform/linux/X11Pasteboard.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// A screen-sized picture, encoded as PNG: a page of interface text at 13 px above, a photo
// below (a gradient with fine grain, which PNG compresses as poorly as a real photograph).
QByteArray screenshot(int width, int height)
{
    QImage image = BenchPictures::screenOfText(width, height);
    std::mt19937 grain(7);
    for (int y = height / 2; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(grain() % 9) - 4;
            line[x] = qRgb(std::clamp(x * 255 / width + noise, 0, 255),
                           std::clamp(y * 255 / height + noise, 0, 255), 128 + noise);
        }
    }
    return ImageStore::encode(image, "png").value();
}

enum class Then { nothing, readPng, readTiff };

// Arg 0: 2 for 1920x1080, 4 for 3840x2160.
void pastePicture(benchmark::State &state, Then then)
{
    const bool ultraHd = state.range(0) == 4;
    const QByteArray png = ultraHd ? screenshot(3840, 2160) : screenshot(1920, 1080);
    QTemporaryDir root;
    const ImageStore images(root.path());
    const QString hash(64, u'a');
    ClipItem item;
    item.kind = ClipKind::screenshot;
    item.imagePath = images.save(png, hash).relativePath;
    X11Pasteboard pasteboard;
    if (!pasteboard.isValid()) {
        state.SkipWithError("no X display");
        return;
    }
    PasteService service(&pasteboard, images);
    for (auto _ : state) {
        if (!service.write(item)) {
            state.SkipWithError("write failed");
            return;
        }
        if (then == Then::nothing)
            continue;
        const QString type = then == Then::readPng ? u"image/png"_qs : u"image/tiff"_qs;
        const PasteboardData read = pasteboard.source()->data(type, 256 << 20);
        if (!read.isOk()) {
            state.SkipWithError("the client read failed");
            return;
        }
    }
    state.counters["png_bytes"] = double(png.size());
}

void BM_WritePicture(benchmark::State &state)
{
    pastePicture(state, Then::nothing);
}
void BM_WritePictureThenReadPng(benchmark::State &state)
{
    pastePicture(state, Then::readPng);
}
void BM_WritePictureThenReadTiff(benchmark::State &state)
{
    pastePicture(state, Then::readTiff);
}
BENCHMARK(BM_WritePicture)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePictureThenReadPng)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePictureThenReadTiff)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Fonts and painting only; the clipboard is reached through xcb directly.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
