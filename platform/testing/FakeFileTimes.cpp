/*
 * Keeps test-set creation dates keyed by absolute path under a mutex, so a relative path and its
 * absolute form name one entry; unset paths give nullopt.
 */
#include "platform/testing/FakeFileTimes.h"

#include <QFileInfo>
#include <QMutexLocker>

void FakeFileTimes::setCreationDate(const QString &path, const QDateTime &date)
{
    QMutexLocker lock(&m_mutex);
    m_dates.insert(QFileInfo(path).absoluteFilePath(), date);
}

std::optional<QDateTime> FakeFileTimes::creationDate(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_dates.constFind(QFileInfo(path).absoluteFilePath());
    if (it == m_dates.constEnd())
        return std::nullopt;
    return *it;
}
