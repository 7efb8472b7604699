#pragma once

#include "core/store/ClipCollection.h"
#include "core/store/ClipItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <any>
#include <memory>

class ObservationRunner;

// A live read of the history. It delivers the current result soon after it is created (always
// asynchronously, never from inside the call that created it), then a fresh result after every
// committed write that changed a table the read depends on. Bursts of writes are coalesced, but
// the last delivered result always reflects every commit made before it was computed: a commit
// that lands while a result is being computed triggers one more run. Equal consecutive results
// are still delivered.
//
// Results are computed on the store's worker threads and delivered as signals on the thread
// this object lives in (the creating thread unless moved), so that thread needs an event loop.
// A database error is delivered once through failed() and ends the observation. Destroying the
// object ends the observation; no signal arrives after that.
//
// Thread: the object's own thread. Owner: whoever received it from ClipStore (a unique_ptr; it
// may be handed to a QObject parent instead). It keeps the database open while it lives.
class StoreObservation : public QObject
{
    Q_OBJECT

public:
    ~StoreObservation() override;

    // False once the observation has failed.
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void failed(const QString &message);

protected:
    explicit StoreObservation(QObject *parent = nullptr);
    // Emits the typed signal of the subclass.
    virtual void deliver(std::any &&result) = 0;

private:
    friend class ClipStore;
    friend class ObservationRunner;
    void receiveResult(std::any &&result);
    void receiveFailure(const QString &message);

    std::shared_ptr<ObservationRunner> m_runner;
    bool m_active = true;
};

// Live result of a ClipStore::Query (ClipStore::observe).
class ClipListObservation final : public StoreObservation
{
    Q_OBJECT

public:
    using StoreObservation::StoreObservation;

Q_SIGNALS:
    void delivered(const QList<ClipItem> &items);

protected:
    void deliver(std::any &&result) override;
};

// Live ordered list of groups (ClipStore::observeCollections).
class CollectionListObservation final : public StoreObservation
{
    Q_OBJECT

public:
    using StoreObservation::StoreObservation;

Q_SIGNALS:
    void delivered(const QList<ClipCollection> &collections);

protected:
    void deliver(std::any &&result) override;
};

// Live set of clip ids (ClipStore::observeCollectedClipIDs).
class ClipIDSetObservation final : public StoreObservation
{
    Q_OBJECT

public:
    using StoreObservation::StoreObservation;

Q_SIGNALS:
    void delivered(const QSet<qint64> &clipIDs);

protected:
    void deliver(std::any &&result) override;
};

// Live set of snippet keywords (ClipStore::observeSnippetKeywords).
class KeywordSetObservation final : public StoreObservation
{
    Q_OBJECT

public:
    using StoreObservation::StoreObservation;

Q_SIGNALS:
    void delivered(const QSet<QString> &keywords);

protected:
    void deliver(std::any &&result) override;
};
