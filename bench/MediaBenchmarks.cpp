// Picture intake and text recognition: what one captured screenshot costs.
#include "core/capture/TextRecognizer.h"
#include "core/store/ImageStore.h"
#include "platform/linux/TesseractEngine.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A screen-sized picture with a page of interface text at 13 px, encoded as PNG.
QByteArray screenshot(int width, int height)
{
    static const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    QPainter painter(&image);
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int y = 40; y < height / 2; y += 22)
        painter.drawText(
            40, y, QStringLiteral("Line %1 of the quarterly report, total amount 1234.56").arg(y));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
