#pragma once

#include "platform/TextRecognitionEngine.h"

#include <QList>
#include <QMutex>
#include <QSize>
#include <QThread>

// A text engine that answers with the lines the test set, and remembers what it was given.
// Thread: any thread.
class ScriptedTextEngine : public TextRecognitionEngine
{
public:
    explicit ScriptedTextEngine(QStringList lines = {});

    void setLines(const QStringList &lines);
    QStringList recognizeLines(const QImage &image) override;

    // Sizes of the pictures passed in, and the threads that ran the calls, in call order.
    QList<QSize> seenSizes() const;
    QList<QThread *> seenThreads() const;
    QList<QThread::Priority> seenPriorities() const;

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QSize> m_sizes;
    QList<QThread *> m_threads;
    QList<QThread::Priority> m_priorities;
};
