#include "core/capture/TextRecognizer.h"

#include "platform/testing/ScriptedTextEngine.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QThread>

#include <array>
#include <gtest/gtest.h>

// Readable failure messages: gtest would print a QString as its UTF-16 code units.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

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
    QByteArray bytes = png();
    const qsizetype ihdr = bytes.indexOf("IHDR");
    for (int i = 0; i < 4; ++i) {
        bytes[ihdr + 4 + i] = char(width >> (24 - 8 * i));
        bytes[ihdr + 8 + i] = char(height >> (24 - 8 * i));
    }
    const quint32 crc = crc32(bytes.mid(ihdr, 4 + 13));
    for (int i = 0; i < 4; ++i)
        bytes[ihdr + 17 + i] = char(crc >> (24 - 8 * i));
    return bytes;
}

struct LinesCase
{
    const char *name;
    QStringList lines;
    QString text;
};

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
        TextRecognizer recognizer(engine);
        QFuture<QString> first = recognizer.recognize(png(30, 20));
        QFuture<QString> second = recognizer.recognize(png(5, 5));
        first.waitForFinished();
        second.waitForFinished();
    }
    ASSERT_EQ(engine->seenThreads().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(engine->seenThreads()[i], QThread::currentThread());
        EXPECT_EQ(engine->seenPriorities()[i], QThread::LowPriority);
    }
    EXPECT_TRUE(engine->seenSizes().contains(QSize(30, 20)));
}

} // namespace
