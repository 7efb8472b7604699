#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QMutex>
#include <QPromise>

#include <memory>

// A clock that moves only when the test says so. `sleep` futures finish when `advance` passes
// their deadline (in deadline order, each finished on the thread that calls `advance`).
// Thread: any thread; the test usually advances it from its main thread.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 250),
                                                     Qt::UTC));

    void setNow(const QDateTime &now);
    // Moves the clock forward and finishes every sleep that is due.
    void advance(std::chrono::milliseconds duration);
    // Sleeps that have been asked for and are not yet due.
    int pendingSleeps() const;
    // Every duration ever passed to `sleep`, in call order.
    QList<std::chrono::milliseconds> requestedSleeps() const;

    QDateTime now() const override;
    QFuture<void> sleep(std::chrono::milliseconds duration) override;

private:
    struct Sleeper
    {
        qint64 deadline; // milliseconds since the clock's start
        std::shared_ptr<QPromise<void>> promise;
    };

    mutable QMutex m_mutex;
    QDateTime m_start;
    qint64 m_elapsed = 0;
    QList<Sleeper> m_sleepers;
    QList<std::chrono::milliseconds> m_requested;
};
