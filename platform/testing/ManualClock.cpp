/*
 * Keeps time as a UTC start plus elapsed milliseconds, and keeps pending sleeps as deadlines on
 * the elapsed scale, so setNow moves wall time without moving any deadline. advance raises the
 * elapsed count, takes the due sleepers out under the lock and finishes their promises after the
 * lock is released.
 */
#include "platform/testing/ManualClock.h"

#include <QMutexLocker>

#include <algorithm>

ManualClock::ManualClock(QDateTime start)
    : m_start(start.toUTC())
{ }

void ManualClock::setNow(const QDateTime &now)
{
    QMutexLocker lock(&m_mutex);
    // Moves the start so that start plus elapsed equals now. For example, elapsed 500 and now
    // 12:00:00.500 give a start of 12:00:00.000.
    m_start = now.toUTC().addMSecs(-m_elapsed);
}

void ManualClock::advance(std::chrono::milliseconds duration)
{
    QList<Sleeper> due;
    {
        QMutexLocker lock(&m_mutex);
        m_elapsed += duration.count();
        // Due sleepers move to the front and keep their request order.
        auto notDue =
            std::stable_partition(m_sleepers.begin(), m_sleepers.end(),
                                  [&](const Sleeper &s) { return s.deadline <= m_elapsed; });
        due = QList<Sleeper>(m_sleepers.begin(), notDue);
        m_sleepers.erase(m_sleepers.begin(), notDue);
    }
    // Sorted so futures finish in deadline order, with ties in request order. They are finished
    // outside the lock so continuations can call back into the clock.
    std::stable_sort(due.begin(), due.end(),
                     [](const Sleeper &a, const Sleeper &b) { return a.deadline < b.deadline; });
    for (const auto &sleeper : due)
        sleeper.promise->finish();
}

int ManualClock::pendingSleeps() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_sleepers.size());
}

QList<std::chrono::milliseconds> ManualClock::requestedSleeps() const
{
    QMutexLocker lock(&m_mutex);
    return m_requested;
}

QDateTime ManualClock::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_start.addMSecs(m_elapsed);
}

QFuture<void> ManualClock::sleep(std::chrono::milliseconds duration)
{
    auto promise = std::make_shared<QPromise<void>>();
    auto future = promise->future();
    promise->start();
    QMutexLocker lock(&m_mutex);
    m_requested.append(duration);
    // Zero or negative durations finish at once but are still recorded in requestedSleeps.
    if (duration.count() <= 0) {
        promise->finish();
        return future;
    }
    // With elapsed 1000 and a 250 ms sleep the deadline is 1250, so advance must bring elapsed to
    // at least 1250.
    m_sleepers.append({ m_elapsed + duration.count(), std::move(promise) });
    return future;
}
