#pragma once

#include "platform/FileTimes.h"

#include <QHash>
#include <QMutex>

// Creation dates set by the test, by absolute path; other files have none.
// Thread: any thread.
class FakeFileTimes : public FileTimes
{
public:
    void setCreationDate(const QString &path, const QDateTime &date);
    std::optional<QDateTime> creationDate(const QString &path) const override;

private:
    mutable QMutex m_mutex;
    QHash<QString, QDateTime> m_dates;
};
