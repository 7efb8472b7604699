#pragma once

// Internal to the store: the connections behind a ClipStore and the runners of its live
// observations. Not for use outside core/store.

#include "core/store/Connection.h"
#include "core/store/DatabaseError.h"

#include <QSet>
#include <QString>

#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class StoreObservation;
class ObservationRunner;

// Owns the writer connection and the reader pool. Thread-safe. Kept alive by the ClipStore and
// by every live observation.
class ClipStoreShared
{
public:
    static constexpr int maxReaders = 5;

    // `path` empty: everything runs on `writer` (in memory or a caller's connection). Readers
    // are opened on `path` with `readerMode`.
    ClipStoreShared(std::unique_ptr<Connection> writer, QString path,
                    Connection::Mode readerMode = Connection::Mode::readWrite);
    ~ClipStoreShared();

    // One read transaction on a reader (or on the writer when there is no pool).
    void read(const std::function<void(Connection &)> &f);
    // One write transaction on the writer, then the observers of the touched tables are told.
    void write(const std::function<void(Connection &)> &f);

    void addRunner(const std::shared_ptr<ObservationRunner> &runner);

    // Checks the whole file on a thread of its own; the first write waits for the verdict and
    // every write throws the damage it found.
    void checkIntegrityInBackground();
    // Copies committed changes from the log into the database file on a thread of its own,
    // a short while after writes (at most `delay` after the first unsaved one).
    void startCheckpointing(std::chrono::milliseconds delay);
    // See ClipStore::close().
    void close();
    // Between the parts of a long series of writes: waits (up to 50 ms) until writers that
    // are waiting for the writer connection had their turn. The mutex alone would let the
    // series take it again first.
    void letWaitingWritersIn();

private:
    std::unique_ptr<Connection> acquireReader();
    void releaseReader(std::unique_ptr<Connection> reader);
    void notify(const QSet<QString> &tables);
    void stopBackgroundWork();
    void checkpointLoop(std::chrono::milliseconds delay);
    // Merges full-text segments in short write transactions, letting copies in between.
    void mergeIndexes();
    [[noreturn]] void throwClosed() const;

    std::unique_ptr<Connection> m_writer; // null once closed
    std::recursive_mutex m_writerMutex;
    std::atomic<int> m_waitingWriters = 0;
    const QString m_path;
    const Connection::Mode m_readerMode;

    std::mutex m_readersMutex;
    std::condition_variable m_readerReturned;
    std::vector<std::unique_ptr<Connection>> m_idleReaders;
    int m_openReaders = 0;
    bool m_closed = false; // guarded by m_readersMutex

    std::mutex m_runnersMutex;
    std::vector<std::weak_ptr<ObservationRunner>> m_runners;

    std::shared_future<std::optional<DatabaseError>> m_integrity;

    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWake;
    bool m_unsaved = false; // guarded by m_checkpointMutex
    bool m_stopping = false; // guarded by m_checkpointMutex
    std::thread m_checkpointer;
};

// Computes one observation's results on the store's worker threads and posts them to its
// StoreObservation. Thread-safe.
class ObservationRunner : public std::enable_shared_from_this<ObservationRunner>
{
public:
    ObservationRunner(std::shared_ptr<ClipStoreShared> shared, QSet<QString> tables,
                      std::function<std::any(Connection &)> compute, StoreObservation *target);

    // Called after a commit that touched `tables`.
    void tablesChanged(const QSet<QString> &tables);
    // Computes a fresh result soon (or once more after the one running now).
    void schedule();
    // The observation is gone: nothing more is computed or posted.
    void detach();

private:
    void run();

    const std::shared_ptr<ClipStoreShared> m_shared;
    const QSet<QString> m_tables;
    const std::function<std::any(Connection &)> m_compute;

    std::mutex m_mutex;
    StoreObservation *m_target; // guarded by m_mutex; null once detached
    bool m_running = false;
    bool m_dirty = false;
};
