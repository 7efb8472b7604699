#pragma once

#include "core/store/ClipItem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>

namespace storetest {

inline const QDateTime baseTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), Qt::UTC);

inline QDateTime minutesAfterBase(int minutes)
{
    return baseTime.addSecs(qint64(minutes) * 60);
}

inline QString hashOf(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A new text clip (not inserted) whose hash follows from its text.
inline ClipItem textClip(const QString &text, const QDateTime &at = baseTime,
                         ClipKind kind = ClipKind::text)
{
    ClassifiedContent content;
    content.kind = kind;
    content.text = text;
    return ClipItem::make(content, hashOf(text), std::nullopt, std::nullopt, at);
}

// A new picture clip (not inserted) with recognised text.
inline ClipItem pictureClip(const QString &tag, const std::optional<QString> &ocr,
                            const QDateTime &at = baseTime, ClipKind kind = ClipKind::screenshot)
{
    ClassifiedContent content;
    content.kind = kind;
    content.pngData = tag.toUtf8();
    ClipItem item = ClipItem::make(content, hashOf(u"png:" + tag), std::nullopt, std::nullopt, at);
    item.imagePath = item.contentHash + u".png";
    item.imageWidth = 10;
    item.imageHeight = 10;
    item.ocrText = ocr;
    return item;
}

// Runs the event loop until `done` holds or a generous guard expires (so that a fault shows as
// a failed expectation instead of a hung test). Returns whether `done` held; `done` may keep
// state, it is not asked again once it held.
inline bool waitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds guard = std::chrono::seconds(20))
{
    bool met = done();
    if (met)
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!met && done()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(guard, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return met;
}

} // namespace storetest
