/*
 * Tests the text recogniser, which hands pictures to a text engine on background threads and joins
 * the lines it returns. A scripted engine records every picture size, thread and priority it sees,
 * and can be held at a test gate so the tests decide when a lookup ends. This lets them queue
 * pictures behind a running one and check which are dropped, cancelled, timed out or read from
 * disk. The recogniser takes limits on time per picture and on the count and bytes of waiting
 * pictures. It also exposes the decoding step that scales and greys a picture before the engine
 * gets it.
 */
#include "core/capture/TextRecognizer.h"

#include "core/store/ImageStore.h"
#include "platform/testing/ScriptedTextEngine.h"
#include "platform/testing/TestGate.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <gtest/gtest.h>

// Readable failure messages: gtest would print a QString as its UTF-16 code units.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Encodes a blank white picture of the given size as PNG in memory; tests tell pictures apart by
// the sizes the engine reports.
QByteArray png(int width = 8, int height = 8)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Bitwise CRC-32 with the reflected polynomial, the checksum PNG stores after each chunk. 0u -
// (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is XORed in
// only for set bits.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims `width` x `height`: decoding it in full would need gigabytes.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // Starts from a real 8 x 8 PNG and rewrites its header in place.
    QByteArray bytes = png();
    const qsizetype ihdr = bytes.indexOf("IHDR");
    // Width and height are the first eight bytes after the IHDR type, each big-endian: byte i
    // takes bits 24 - 8i and up, so 100000 is written as 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        bytes[ihdr + 4 + i] = char(width >> (24 - 8 * i));
        bytes[ihdr + 8 + i] = char(height >> (24 - 8 * i));
    }
    // The checksum covers the four type bytes and the 13 header data bytes and sits right after
    // them at ihdr + 17; recomputing it keeps the chunk consistent with the new size.
    const quint32 crc = crc32(bytes.mid(ihdr, 4 + 13));
    for (int i = 0; i < 4; ++i)
        bytes[ihdr + 17 + i] = char(crc >> (24 - 8 * i));
    return bytes;
}

// One row: the lines the engine returns and the text the recogniser must give for them.
struct LinesCase
{
    const char *name;
    QStringList lines;
    QString text;
};

// Names the row in failure output instead of dumping its fields.
void PrintTo(const LinesCase &row, std::ostream *os)
{
    *os << row.name;
}

class TextRecognizerLinesTest : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(TextRecognizerLinesTest, JoinsTheEnginesLines)
{
    auto engine = std::make_shared<ScriptedTextEngine>(GetParam().lines);
    TextRecognizer recognizer(engine);
    QFuture<QString> future = recognizer.recognize(png());
    future.waitForFinished();
    EXPECT_EQ(future.result(), GetParam().text);
}

// Each line is trimmed, blank ones are dropped, and the rest are joined by newlines. So a space, "
// first ", an empty line and "second" with a trailing newline give first and second on two lines.
// No lines, or only white space, give an empty string.
INSTANTIATE_TEST_SUITE_P(
    Engine, TextRecognizerLinesTest,
    ::testing::Values(LinesCase { "several_lines",
                                  { QStringLiteral("OK"), QStringLiteral("Invoice 2024-117"),
                                    QStringLiteral("Total") },
                                  QStringLiteral("OK\nInvoice 2024-117\nTotal") },
                      LinesCase { "blank_lines_dropped",
                                  { QStringLiteral(" "), QStringLiteral("  first "), QString(),
                                    QStringLiteral("second\n") },
                                  QStringLiteral("first\nsecond") },
                      LinesCase { "nothing_found", {}, QString() },
                      LinesCase { "only_white_space",
                                  { QStringLiteral(" \t"), QStringLiteral("\n") },
                                  QString() }),
    [](const ::testing::TestParamInfo<LinesCase> &row) { return std::string(row.param.name); });

TEST(TextRecognizer, UnreadableOrOversizedPicturesNeverReachTheEngine)
{
    auto engine = std::make_shared<ScriptedTextEngine>(QStringList { QStringLiteral("text") });
    TextRecognizer recognizer(engine);
    // Empty bytes, text that is no picture, a PNG cut after 40 bytes and one claiming 100000 x
    // 100000 must each end empty without reaching the engine.
    const std::array<QByteArray, 4> inputs = { QByteArray(), QByteArray("not a picture"),
                                               png().left(40), pngClaiming(100'000, 100'000) };
    for (const QByteArray &bytes : inputs) {
        SCOPED_TRACE(bytes.size());
        QFuture<QString> future = recognizer.recognize(bytes);
        future.waitForFinished();
        EXPECT_EQ(future.result(), QString());
    }
    EXPECT_TRUE(engine->seenSizes().isEmpty());
}

TEST(TextRecognizer, RunsInTheBackgroundAtLowPriority)
{
    auto engine = std::make_shared<ScriptedTextEngine>(QStringList { QStringLiteral("x") });
    {
        // The recogniser is destroyed inside this block, after both futures have finished and
        // before the checks.
        TextRecognizer recognizer(engine);
        QFuture<QString> first = recognizer.recognize(png(30, 20));
        QFuture<QString> second = recognizer.recognize(png(5, 5));
        first.waitForFinished();
        second.waitForFinished();
    }
    // Both pictures ran off the test thread at low priority, and the 30 x 20 picture reached the
    // engine at its own size.
    ASSERT_EQ(engine->seenThreads().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(engine->seenThreads()[i], QThread::currentThread());
        EXPECT_EQ(engine->seenPriorities()[i], QThread::LowPriority);
    }
    EXPECT_TRUE(engine->seenSizes().contains(QSize(30, 20)));
}

} // namespace

namespace {

// Starts a recognition and loops until the engine has seen one more picture. The caller then knows
// this picture holds the engine before it queues others.
QFuture<QString> recognizeHeld(TextRecognizer &recognizer, ScriptedTextEngine &engine,
                               const QByteArray &bytes, std::stop_token cancelled = {})
{
    const qsizetype before = engine.seenSizes().size();
    QFuture<QString> future = recognizer.recognize(bytes, std::move(cancelled));
    while (engine.seenSizes().size() == before)
        QThread::msleep(1);
    return future;
}

struct QueueCase
{
    const char *name;
    TextRecognizer::Limits limits;
    // Limits handed to the recogniser; the rows vary the second and third values, the waiting
    // count and the byte budget.
    QList<QSize> recognised; // after the first, which holds the engine while the others arrive
};

void PrintTo(const QueueCase &row, std::ostream *os)
{
    *os << row.name;
}

class TextRecognizerQueueTest : public ::testing::TestWithParam<QueueCase>
{
};

TEST_P(TextRecognizerQueueTest, AFullQueueDropsTheOldestWaitingPictures)
{
    auto engine = std::make_shared<ScriptedTextEngine>(QStringList { QStringLiteral("x") });
    auto gate = std::make_shared<TestGate>();
    engine->holdAt(gate);
    TextRecognizer recognizer(engine, GetParam().limits);
    // The 10 x 10 picture holds the engine at the gate, so the next four all have to wait.
    QFuture<QString> running = recognizeHeld(recognizer, *engine, png(10, 10));

    QList<QFuture<QString>> waiting;
    for (int side = 11; side <= 14; ++side)
        waiting << recognizer.recognize(png(side, side));
    // The newest `kept` waiting pictures survive and those before them were dropped. by_count
    // keeps 2 of 4, so futures 0 and 1 (11 and 12) must finish empty.
    const qsizetype kept = GetParam().recognised.size();
    for (qsizetype i = 0; i < waiting.size() - kept; ++i) {
        SCOPED_TRACE(i);
        waiting[i].waitForFinished(); // dropped: finished although the engine is still held
        EXPECT_EQ(waiting[i].result(), QString());
    }
    gate->open();
    running.waitForFinished();
    for (qsizetype i = waiting.size() - kept; i < waiting.size(); ++i) {
        waiting[i].waitForFinished();
        EXPECT_EQ(waiting[i].result(), QStringLiteral("x"));
    }
    // Entry 0 is the held 10 x 10 picture, so it is cut off before comparing the survivors.
    EXPECT_EQ(engine->seenSizes().mid(1), GetParam().recognised) << "oldest first";
    EXPECT_EQ(engine->released(), 1) << "told once, when nothing was left waiting";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TextRecognizerQueueTest,
    ::testing::Values(
        QueueCase {
            "by_count", { std::chrono::minutes(1), 2, 1 << 30 }, { QSize(13, 13), QSize(14, 14) } },
        // Every picture is larger than the byte budget: only the newest waits.
        QueueCase { "by_bytes", { std::chrono::minutes(1), 10, 10 }, { QSize(14, 14) } },
        QueueCase { "room_for_all",
                    { std::chrono::minutes(1), 4, 1 << 30 },
                    { QSize(11, 11), QSize(12, 12), QSize(13, 13), QSize(14, 14) } }),
    [](const ::testing::TestParamInfo<QueueCase> &row) { return std::string(row.param.name); });

TEST(TextRecognizer, StopsAPictureAtItsTimeLimitAndGoesOn)
{
    auto engine = std::make_shared<ScriptedTextEngine>(QStringList { QStringLiteral("x") });
    auto gate = std::make_shared<TestGate>();
    engine->holdAt(gate); // never opened: the first picture runs until it is stopped
    // 50 ms per picture. With the gate shut, only this limit ends the first picture, which then
    // finishes empty and counts one stop.
    TextRecognizer recognizer(engine, { std::chrono::milliseconds(50), 4, 1 << 30 });
    QFuture<QString> slow = recognizer.recognize(png(10, 10));
    slow.waitForFinished();
    EXPECT_EQ(slow.result(), QString());
    EXPECT_EQ(engine->stopped(), 1);

    // Removing the hold lets the next picture run normally, showing the recogniser carries on
    // after a stop.
    engine->holdAt(nullptr);
    QFuture<QString> next = recognizer.recognize(png(11, 11));
    next.waitForFinished();
    EXPECT_EQ(next.result(), QStringLiteral("x"));
}

TEST(TextRecognizer, CancellingStopsTheRunningPictureAndSkipsAWaitingOne)
{
    auto engine = std::make_shared<ScriptedTextEngine>(QStringList { QStringLiteral("x") });
    auto gate = std::make_shared<TestGate>();
    engine->holdAt(gate);
    TextRecognizer recognizer(engine);
    std::stop_source running;
    std::stop_source waiting;
    QFuture<QString> first = recognizeHeld(recognizer, *engine, png(10, 10), running.get_token());
    QFuture<QString> second = recognizer.recognize(png(11, 11), waiting.get_token());
    // The waiting one is cancelled first, while the held one still occupies the engine, so it is
    // skipped before the engine ever becomes free.
    waiting.request_stop();
    running.request_stop();
    first.waitForFinished();
    second.waitForFinished();
    EXPECT_EQ(first.result(), QString());
    EXPECT_EQ(second.result(), QString());
    // Only the running picture needed the engine to stop; the skipped one never reached it.
    EXPECT_EQ(engine->stopped(), 1);
    EXPECT_EQ(engine->seenSizes(), QList<QSize> { QSize(10, 10) }) << "the cancelled one waited";
}

TEST(TextRecognizer, ReadsAStoredPictureWhenItsTurnComes)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.png"));
    const QString removed = dir.filePath(QStringLiteral("removed.png"));
    for (const auto &[path, side] : { std::pair { kept, 12 }, std::pair { removed, 13 } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(side, side));
    }
    auto engine = std::make_shared<ScriptedTextEngine>(QStringList { QStringLiteral("x") });
    auto gate = std::make_shared<TestGate>();
    engine->holdAt(gate);
    // Files waiting hold no bytes: a byte budget of 1 keeps them all.
    TextRecognizer recognizer(engine, { std::chrono::minutes(1), 4, 1 });
    QFuture<QString> running = recognizeHeld(recognizer, *engine, png(10, 10));
    // Queued by path behind the held picture; the file is read only when its turn comes.
    QFuture<QString> fromKept = recognizer.recognizeFile(kept);
    QFuture<QString> fromRemoved = recognizer.recognizeFile(removed);
    // Removed before its turn, so reading it fails and that future ends empty without the engine
    // ever seeing 13 x 13.
    ASSERT_TRUE(QFile::remove(removed));
    gate->open();
    fromKept.waitForFinished();
    fromRemoved.waitForFinished();
    EXPECT_EQ(fromKept.result(), QStringLiteral("x"));
    EXPECT_EQ(fromRemoved.result(), QString());
    EXPECT_EQ(engine->seenSizes(), (QList<QSize> { QSize(10, 10), QSize(12, 12) }));
}

TEST(TextRecognizer, DestroyingItEndsWaitingPicturesEmpty)
{
    auto engine = std::make_shared<ScriptedTextEngine>(QStringList { QStringLiteral("x") });
    auto gate = std::make_shared<TestGate>();
    engine->holdAt(gate);
    QFuture<QString> waiting;
    {
        // The held picture ends at its time limit, long after the recogniser started going.
        TextRecognizer recognizer(engine, { std::chrono::milliseconds(200), 4, 1 << 30 });
        QFuture<QString> running = recognizeHeld(recognizer, *engine, png(10, 10));
        // Queued behind the held picture; the block then ends while the engine is still held.
        waiting = recognizer.recognize(png(11, 11));
    }
    // Right after destruction the waiting future is already finished, with an empty result.
    EXPECT_TRUE(waiting.isFinished());
    EXPECT_EQ(waiting.result(), QString());
}

TEST(TextRecognizer, GivesTheEngineBoundedGreyPictures)
{
    // Large: scaled while decoding to at most the input cap, aspect ratio kept.
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::white);
    // 4000 x 3000 is 12 million pixels. The result must land between 99 % and 100 % of
    // inputMaxPixels, keep the 4 : 3 ratio within 0.01, and be 8-bit grey.
    const QImage scaled =
        TextRecognizer::decodeForRecognition(ImageStore::encode(large, "png").value());
    EXPECT_EQ(scaled.format(), QImage::Format_Grayscale8);
    EXPECT_LE(qint64(scaled.width()) * scaled.height(), TextRecognizer::inputMaxPixels);
    EXPECT_GT(qint64(scaled.width()) * scaled.height(), TextRecognizer::inputMaxPixels * 99 / 100);
    EXPECT_NEAR(double(scaled.width()) / scaled.height(), 4.0 / 3.0, 0.01);

    // Transparent parts are shown on white; opaque black stays black.
    QImage clear(4, 1, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // One opaque black pixel on the left; the other three stay fully transparent.
    clear.setPixel(0, 0, qRgba(0, 0, 0, 255));
    const QImage flat =
        TextRecognizer::decodeForRecognition(ImageStore::encode(clear, "png").value());
    ASSERT_EQ(flat.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(flat.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(flat.pixelColor(3, 0), QColor(Qt::white));

    // Noise: busy, so looked at in the smaller size.
    QImage noise(1500, 1000, QImage::Format_Grayscale8);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.scanLine(y)[x] = uchar(((x * 7919) ^ (y * 104729)) * 2654435761u >> 24);
    // The pattern must count as busy, and a busy picture is held to busyInputMaxPixels instead.
    EXPECT_GT(TextRecognizer::busyness(noise), TextRecognizer::busyThreshold);
    const QImage calmed =
        TextRecognizer::decodeForRecognition(ImageStore::encode(noise, "png").value());
    EXPECT_LE(qint64(calmed.width()) * calmed.height(), TextRecognizer::busyInputMaxPixels);
    // A single-colour picture has zero busyness.
    EXPECT_EQ(TextRecognizer::busyness(large.convertToFormat(QImage::Format_Grayscale8)), 0.0);
}

} // namespace
