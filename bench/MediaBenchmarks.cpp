// Picture intake and text recognition: what one captured screenshot costs.
#include "BenchPictures.h"
#include "core/capture/TextRecognizer.h"
#include "core/store/ImageStore.h"
#include "platform/linux/TesseractEngine.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>

namespace {

qint64 statusKib(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return 0;
}

// Starts a new peak: the kernel's high-water mark of resident memory is set to the current size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double mib(qint64 kib)
{
    return double(kib) / 1024.0;
}

// Random RGB pixels: they do not compress, so width x height x 3 bytes of PNG.
QByteArray noisePng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width * 3 / 4; ++x)
            line[x] = quint32(random());
    }
    return ImageStore::encode(image, "png").value();
}

// A large picture that compresses well: an 8192x8192 diagram of a few colours.
QByteArray largeDiagramPng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < side; i += 256)
        painter.fillRect(i, i, 128, side - i, QColor::fromHsv(i % 360, 200, 200));
    painter.end();
    return ImageStore::encode(image, "png").value();
}

// A screen-sized picture with a page of interface text at 13 px, encoded as PNG.
QByteArray screenshot(int width, int height)
{
    return ImageStore::encode(BenchPictures::screenOfText(width, height), "png").value();
}

const QByteArray &fullHd()
{
    static const QByteArray bytes = screenshot(1920, 1080);
    return bytes;
}

const QByteArray &ultraHd()
{
    static const QByteArray bytes = screenshot(3840, 2160);
    return bytes;
}

void BM_Dimensions(benchmark::State &state)
{
    const QByteArray &png = state.range(0) == 4 ? ultraHd() : fullHd();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageStore::dimensions(png));
}
BENCHMARK(BM_Dimensions)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_SaveNewPicture(benchmark::State &state)
{
    const QByteArray &png = state.range(0) == 4 ? ultraHd() : fullHd();
    QTemporaryDir root;
    const ImageStore store(root.path());
    quint64 n = 0;
    for (auto _ : state) {
        const QString hash = QStringLiteral("%1").arg(++n, 64, 16, QLatin1Char('0'));
        benchmark::DoNotOptimize(store.save(png, hash));
    }
}
BENCHMARK(BM_SaveNewPicture)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_RecognizeText(benchmark::State &state)
{
    const QByteArray &png = state.range(0) == 4 ? ultraHd() : fullHd();
    auto engine = TesseractEngine::forSystem();
    TextRecognizer::recognizeNow(*engine, screenshot(200, 60)); // load the model once
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRecognizer::recognizeNow(*engine, png));
}
BENCHMARK(BM_RecognizeText)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// Memory of one picture on its way into history: the resident-size peak above the size before
// (MiB) while the thumbnail is made and the picture recognised, and what stays afterwards.
void reportMemory(benchmark::State &state, qint64 beforeKib)
{
    state.counters["peak_MiB"] = mib(statusKib("VmHWM") - beforeKib);
    state.counters["after_MiB"] = mib(statusKib("VmRSS") - beforeKib);
}

void BM_ThumbnailMemory(benchmark::State &state)
{
    const QByteArray png = state.range(0) == 0 ? noisePng(2650, 2650) : largeDiagramPng(8192);
    QTemporaryDir root;
    const ImageStore store(root.path());
    const qint64 before = statusKib("VmRSS");
    resetPeak();
    quint64 n = 0;
    for (auto _ : state) {
        const QString hash = QStringLiteral("%1").arg(++n, 64, 16, QLatin1Char('0'));
        benchmark::DoNotOptimize(store.save(png, hash));
    }
    state.counters["png_MiB"] = mib(png.size() / 1024);
    reportMemory(state, before);
}
BENCHMARK(BM_ThumbnailMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Recognition through the recogniser's queue, as capture runs it: with its time limit, on its
// low-priority thread, giving freed memory back afterwards.
void BM_RecognitionMemory(benchmark::State &state)
{
    const QByteArray png = state.range(0) == 0 ? noisePng(2650, 2650)
        : state.range(0) == 1                  ? largeDiagramPng(8192)
                                               : noisePng(1800, 1800);
    TextRecognizer recognizer(TesseractEngine::forSystem());
    recognizer.recognize(screenshot(200, 60)).waitForFinished(); // load the model once
    const qint64 before = statusKib("VmRSS");
    const double cpuBefore = processCpuSeconds();
    resetPeak();
    for (auto _ : state) {
        QFuture<QString> text = recognizer.recognize(png);
        text.waitForFinished();
        benchmark::DoNotOptimize(text.result());
    }
    state.counters["png_MiB"] = mib(png.size() / 1024);
    // Every thread of the process: the recogniser's worker and Tesseract's helpers included.
    state.counters["process_cpu_s"] = processCpuSeconds() - cpuBefore;
    reportMemory(state, before);
}
BENCHMARK(BM_RecognitionMemory)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// What releasing the engine between pictures costs: loading the model for a tiny picture.
void BM_EngineLoad(benchmark::State &state)
{
    const QByteArray tiny = screenshot(200, 60);
    for (auto _ : state) {
        auto engine = TesseractEngine::forSystem();
        benchmark::DoNotOptimize(TextRecognizer::recognizeNow(*engine, tiny));
    }
}
BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// How busy the recogniser finds typical pictures (counter "busyness"), and what the test costs.
void BM_Busyness(benchmark::State &state)
{
    const QByteArray png = state.range(0) == 0 ? noisePng(1920, 1080)
        : state.range(0) == 1                  ? largeDiagramPng(2048)
                                               : fullHd();
    const QImage grey = TextRecognizer::decodeForRecognition(png);
    const QImage full = QImage::fromData(png).convertToFormat(QImage::Format_Grayscale8);
    for (auto _ : state)
        benchmark::DoNotOptimize(TextRecognizer::busyness(full));
    state.counters["busyness"] = TextRecognizer::busyness(full);
    state.counters["engine_megapixels"] = double(grey.width()) * grey.height() / 1e6;
}
BENCHMARK(BM_Busyness)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
