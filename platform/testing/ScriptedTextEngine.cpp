#include "platform/testing/ScriptedTextEngine.h"

#include <QMutexLocker>

ScriptedTextEngine::ScriptedTextEngine(QStringList lines)
    : m_lines(std::move(lines))
{ }

void ScriptedTextEngine::setLines(const QStringList &lines)
{
    QMutexLocker lock(&m_mutex);
    m_lines = lines;
}

QStringList ScriptedTextEngine::recognizeLines(const QImage &image)
{
    QMutexLocker lock(&m_mutex);
    m_sizes << image.size();
    m_threads << QThread::currentThread();
    m_priorities << QThread::currentThread()->priority();
    return m_lines;
}

QList<QSize> ScriptedTextEngine::seenSizes() const
{
    QMutexLocker lock(&m_mutex);
    return m_sizes;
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
