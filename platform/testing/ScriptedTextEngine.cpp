/*
 * Records each recognizeLines call's image size, format, thread and thread priority. It then polls
 * an optional gate until the gate opens or a stop is requested, and answers with the scripted
 * lines, or nothing if stopped. One mutex guards every record. The mutex is released during the
 * wait, so other calls and the test's readers are not blocked.
 */
#include "platform/testing/ScriptedTextEngine.h"

#include <QMutexLocker>

#include <chrono>
#include <thread>

ScriptedTextEngine::ScriptedTextEngine(QStringList lines)
    : m_lines(std::move(lines))
{ }

void ScriptedTextEngine::setLines(const QStringList &lines)
{
    QMutexLocker lock(&m_mutex);
    m_lines = lines;
}

void ScriptedTextEngine::holdAt(std::shared_ptr<TestGate> gate)
{
    QMutexLocker lock(&m_mutex);
    m_gate = std::move(gate);
}

QStringList ScriptedTextEngine::recognizeLines(const QImage &image, const RecognitionStop &stop)
{
    std::shared_ptr<TestGate> gate;
    {
        QMutexLocker lock(&m_mutex);
        m_sizes << image.size();
        m_formats << image.format();
        m_threads << QThread::currentThread();
        m_priorities << QThread::currentThread()->priority();
        // Copied under the lock, so a later holdAt does not change a call that has already
        // started.
        gate = m_gate;
    }
    // Polls every 2 ms instead of blocking in TestGate::wait, because a stop request must also be
    // able to end the wait.
    while (gate && !gate->isOpen() && !stop.requested())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QMutexLocker lock(&m_mutex);
    // Checked again after the wait, so a stop requested after the gate opened still gives an empty
    // answer and is counted.
    if (stop.requested()) {
        ++m_stopped;
        return {};
    }
    return m_lines;
}

QList<QSize> ScriptedTextEngine::seenSizes() const
{
    QMutexLocker lock(&m_mutex);
    return m_sizes;
}

QList<QImage::Format> ScriptedTextEngine::seenFormats() const
{
    QMutexLocker lock(&m_mutex);
    return m_formats;
}

QList<QThread *> ScriptedTextEngine::seenThreads() const
{
    QMutexLocker lock(&m_mutex);
    return m_threads;
}

QList<QThread::Priority> ScriptedTextEngine::seenPriorities() const
{
    QMutexLocker lock(&m_mutex);
    return m_priorities;
}

int ScriptedTextEngine::stopped() const
{
    QMutexLocker lock(&m_mutex);
    return m_stopped;
}

void ScriptedTextEngine::releaseIdle()
{
    QMutexLocker lock(&m_mutex);
    // Nothing is freed; the call is only counted.
    ++m_released;
}

int ScriptedTextEngine::released() const
{
    QMutexLocker lock(&m_mutex);
    return m_released;
}
