#pragma once

#include "platform/TextRecognitionEngine.h"
#include "platform/testing/TestGate.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QThread>

#include <memory>

// A text engine that answers with the lines the test set, and remembers what it was given.
// Thread: any thread.
class ScriptedTextEngine : public TextRecognitionEngine
{
public:
    explicit ScriptedTextEngine(QStringList lines = {});

    void setLines(const QStringList &lines);
    // Every later call waits until `gate` opens before answering; a stop requested meanwhile ends
    // the wait and the call answers nothing, as a real engine gives up. `seenSizes().size()`
    // tells how many calls have started.
    void holdAt(std::shared_ptr<TestGate> gate);
    QStringList recognizeLines(const QImage &image, const RecognitionStop &stop) override;
    void releaseIdle() override;

    // What the calls were given and where they ran, in call order.
    QList<QSize> seenSizes() const;
    QList<QImage::Format> seenFormats() const;
    QList<QThread *> seenThreads() const;
    QList<QThread::Priority> seenPriorities() const;
    // How many calls ended because their stop was requested.
    int stopped() const;
    // How often the engine was told to free what it keeps.
    int released() const;

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    std::shared_ptr<TestGate> m_gate;
    QList<QSize> m_sizes;
    QList<QImage::Format> m_formats;
    QList<QThread *> m_threads;
    QList<QThread::Priority> m_priorities;
    int m_stopped = 0;
    int m_released = 0;
};
