/*
 * Real clock: `now` gives the current UTC time; `sleep` returns a future finished by a precise
 * single-shot timer.
 */
#include "core/capture/SystemClock.h"

#include <QPromise>
#include <QTimer>

#include <memory>

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

QFuture<void> SystemClock::sleep(std::chrono::milliseconds duration)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    // The lambda's copy of the shared pointer keeps the promise alive until the timer fires.
    QTimer::singleShot(duration, Qt::PreciseTimer, [promise] { promise->finish(); });
    return future;
}
