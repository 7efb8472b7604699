/*
 * Logs event-loop stalls of the main thread by comparing each tick of a precise 10 ms timer
 * against the previous one.
 */
#include "app/shell/StallProbe.h"

#include <QDateTime>

namespace {
constexpr int tickMs = 10;
}

StallProbe::StallProbe(const QString &logPath, int thresholdMs, QObject *parent)
    : QObject(parent)
    , m_log(logPath)
    , m_threshold(thresholdMs)
{
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &StallProbe::tick);
    m_clock.start();
    m_timer.start();
}

void StallProbe::tick()
{
    const qint64 now = m_clock.elapsed();
    // Ticks at 100 and 145 ms give 145 - 100 - 10 = 35, which is logged with a threshold of 20.
    const qint64 gap = now - m_last - tickMs;
    m_last = now;
    if (gap <= m_threshold)
        return;
    m_log.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' '
                + QByteArray::number(gap) + '\n');
    m_log.flush();
}
