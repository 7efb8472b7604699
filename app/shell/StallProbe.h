#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

// Measures how long the main thread's event loop is held up: a 10 ms timer notes every gap
// between two of its ticks that exceeds `thresholdMs` and appends "<epoch ms> <gap ms>" to a
// file. Used by the benchmarks only; the program creates it when QUILLET_STALL_LOG names a
// file. Main thread only; nothing throws (an unwritable file disables the probe).
class StallProbe : public QObject
{
    Q_OBJECT

public:
    StallProbe(const QString &logPath, int thresholdMs, QObject *parent = nullptr);

private:
    void tick();

    QFile m_log;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    int m_threshold;
};
