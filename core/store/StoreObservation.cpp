/*
 * Receives an observation's results: the runner calls receiveResult or receiveFailure. While
 * m_active holds, each result goes to the subclass's deliver, which any_casts it to its own type
 * and emits the typed signal.
 */
#include "core/store/StoreObservation.h"

#include "core/store/ClipStoreShared.h"

StoreObservation::StoreObservation(QObject *parent)
    : QObject(parent)
{ }

StoreObservation::~StoreObservation()
{
    if (m_runner)
        m_runner->detach();
}

void StoreObservation::receiveResult(std::any &&result)
{
    if (m_active)
        deliver(std::move(result));
}

void StoreObservation::receiveFailure(const QString &message)
{
    if (!m_active)
        return;
    // The first failure ends the observation, so later results and failures are dropped.
    m_active = false;
    Q_EMIT failed(message);
}

void ClipListObservation::deliver(std::any &&result)
{
    Q_EMIT delivered(std::any_cast<QList<ClipItem>>(std::move(result)));
}

void CollectionListObservation::deliver(std::any &&result)
{
    Q_EMIT delivered(std::any_cast<QList<ClipCollection>>(std::move(result)));
}

void ClipIDSetObservation::deliver(std::any &&result)
{
    Q_EMIT delivered(std::any_cast<QSet<qint64>>(std::move(result)));
}

void KeywordSetObservation::deliver(std::any &&result)
{
    Q_EMIT delivered(std::any_cast<QSet<QString>>(std::move(result)));
}
