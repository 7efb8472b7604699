#pragma once

#include "tests/support/WaitUntil.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QThread>

#include <functional>
#include <ostream>

// Readable failure messages: gtest would print a QString as its UTF-16 code units.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace captureTest {

// Lets the event loop run until `condition` holds (a generous limit: capture tests run many
// threads on a loaded machine).
inline bool waitUntil(const std::function<bool()> &condition)
{
    return ::waitUntil(condition, std::chrono::seconds(20));
}

template<class T> T result(QFuture<T> future)
{
    waitUntil([&] { return future.isFinished(); });
    return future.result();
}

inline void finish(QFuture<void> future)
{
    waitUntil([&] { return future.isFinished(); });
}

inline QImage image(int width, int height, QColor color = Qt::darkCyan)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(color);
    return picture;
}

inline QByteArray encoded(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(picture);
    return bytes;
}

inline QByteArray png(int width = 8, int height = 6, QColor color = Qt::darkCyan)
{
    return encoded(image(width, height, color), "png");
}

} // namespace captureTest
