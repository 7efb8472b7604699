#include "core/store/ClipStoreShared.h"

#include "core/store/DatabaseError.h"
#include "core/store/DatabaseFile.h"
#include "core/store/SearchIndex.h"
#include "core/store/StoreLog.h"
#include "core/store/StoreObservation.h"
#include "core/store/Transaction.h"

#include <QMetaObject>
#include <QThreadPool>

#include <sqlite3.h>

namespace {

// Readers and observers wait for a writer's lock at most this long (checkpoints, another
// process such as the command line holding the file).
constexpr int busyTimeoutMs = 5000;

// As much of the database as a reader maps into memory (SQLite caps it at its own limit).
constexpr qint64 mappedBytes = qint64(2) << 30;

// The store's own workers: observations never queue behind other work of the program, and the
// pool outlives every store, so a store may be released on one of its threads.
QThreadPool &workers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(ClipStoreShared::maxReaders);
        p->setObjectName(QStringLiteral("ClipStore workers"));
        return p;
    }();
    return *pool;
}

} // namespace

ClipStoreShared::ClipStoreShared(std::unique_ptr<Connection> writer, QString path,
                                 Connection::Mode readerMode)
    : m_writer(std::move(writer))
    , m_path(std::move(path))
    , m_readerMode(readerMode)
{
    SearchIndex::install(*m_writer);
    m_writer->setChangeTrackingEnabled(true);
}

ClipStoreShared::~ClipStoreShared()
{
    stopBackgroundWork();
    if (m_writer)
        m_writer->setChangeTrackingEnabled(false);
}

void ClipStoreShared::throwClosed() const
{
    throw DatabaseError(SQLITE_MISUSE, QStringLiteral("the history store is closed"));
}

void ClipStoreShared::checkIntegrityInBackground()
{
    const QString path = m_path;
    m_integrity = std::async(std::launch::async, [path]() -> std::optional<DatabaseError> {
                      try {
                          Connection db(path, Connection::Mode::readOnly);
                          db.setBusyTimeout(busyTimeoutMs);
                          db.executeScript(
                              QStringLiteral("PRAGMA mmap_size = %1").arg(mappedBytes));
                          return DatabaseFile::quickCheck(db);
                      } catch (const DatabaseError &e) {
                          if (e.code() == SQLITE_CORRUPT || e.code() == SQLITE_NOTADB)
                              return e;
                          // Not a verdict on the file (it could not be read just now); the
                          // writes' own corruption errors still guard it.
                          qCWarning(lcStore) << "Cannot check the history file:" << e.message();
                          return std::nullopt;
                      }
                  }).share();
}

void ClipStoreShared::startCheckpointing(std::chrono::milliseconds delay)
{
    // The writer's own checkpoints would run inside whichever commit crosses SQLite's
    // threshold and hold the next copy up for a tenth of a second or more; this thread takes
    // them over.
    m_writer->executeScript(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    m_checkpointer = std::thread([this, delay] { checkpointLoop(delay); });
}

void ClipStoreShared::checkpointLoop(std::chrono::milliseconds delay)
{
    std::unique_ptr<Connection> connection;
    std::unique_lock lock(m_checkpointMutex);
    for (;;) {
        m_checkpointWake.wait(lock, [&] { return m_unsaved || m_stopping; });
        if (m_stopping)
            return;
        // Let a burst of copies finish, then save them together.
        m_checkpointWake.wait_for(lock, delay, [&] { return m_stopping; });
        if (m_stopping)
            return;
        m_unsaved = false;
        lock.unlock();
        mergeIndexes();
        try {
            if (!connection) {
                connection = std::make_unique<Connection>(m_path, Connection::Mode::readWrite);
                connection->setBusyTimeout(busyTimeoutMs);
            }
            // PASSIVE: copies what no reader still needs and never waits for or blocks writers
            // and readers; what it leaves is copied by the next round.
            connection->executeScript(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        } catch (const DatabaseError &e) {
            qCWarning(lcStore) << "Cannot save the history log into the file:" << e.message();
            connection.reset();
        }
        lock.lock();
    }
}

void ClipStoreShared::mergeIndexes()
{
    for (int step = 0; step < 10000; ++step) {
        if (step > 0)
            letWaitingWritersIn();
        std::lock_guard lock(m_writerMutex);
        if (!m_writer)
            return;
        {
            std::lock_guard stopping(m_checkpointMutex);
            if (m_stopping)
                return;
        }
        bool more = false;
        try {
            Transaction transaction(*m_writer, Transaction::Kind::immediate);
            more = SearchIndex::mergeStep(*m_writer);
            transaction.commit();
        } catch (const DatabaseError &e) {
            qCWarning(lcStore) << "Cannot merge the search indexes:" << e.message();
            more = false;
        }
        // Merging changes no result: observers need not hear of it.
        m_writer->takeCommittedTables();
        if (!more)
            return;
    }
}

void ClipStoreShared::stopBackgroundWork()
{
    {
        std::lock_guard lock(m_checkpointMutex);
        m_stopping = true;
    }
    m_checkpointWake.notify_all();
    if (m_checkpointer.joinable())
        m_checkpointer.join();
    if (m_integrity.valid())
        m_integrity.wait();
}

void ClipStoreShared::letWaitingWritersIn()
{
    for (int i = 0; i < 50 && m_waitingWriters.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ClipStoreShared::close()
{
    stopBackgroundWork();
    std::lock_guard lock(m_writerMutex);
    if (!m_writer)
        return;
    if (!m_path.isEmpty() && m_readerMode == Connection::Mode::readWrite) {
        try {
            // Everything into the database file, and the log emptied.
            m_writer->executeScript(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        } catch (const DatabaseError &e) {
            qCWarning(lcStore) << "Cannot save the history log into the file:" << e.message();
        }
    }
    {
        std::lock_guard readers(m_readersMutex);
        m_closed = true;
        m_idleReaders.clear();
    }
    m_writer->setChangeTrackingEnabled(false);
    m_writer.reset();
}

std::unique_ptr<Connection> ClipStoreShared::acquireReader()
{
    std::unique_lock lock(m_readersMutex);
    for (;;) {
        if (m_closed)
            throwClosed();
        if (!m_idleReaders.empty()) {
            std::unique_ptr<Connection> reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            return reader;
        }
        if (m_openReaders < maxReaders) {
            ++m_openReaders;
            lock.unlock();
            try {
                auto reader = std::make_unique<Connection>(m_path, m_readerMode);
                reader->setBusyTimeout(busyTimeoutMs);
                SearchIndex::install(*reader);
                // Searches that walk the listing read rows scattered over the whole file;
                // mapped, a page costs a memory access instead of a read() call (four times
                // faster at a million clips) once the program has touched it. Reading only:
                // writes never go through the map. A short-lived reader (the command line)
                // would pay a page fault for each page instead, which costs more than reading.
                if (m_readerMode == Connection::Mode::readWrite)
                    reader->executeScript(
                        QStringLiteral("PRAGMA mmap_size = %1").arg(mappedBytes));
                if (m_readerMode == Connection::Mode::readWrite)
                    reader->executeScript(QStringLiteral("PRAGMA synchronous = NORMAL"));
                return reader;
            } catch (...) {
                lock.lock();
                --m_openReaders;
                m_readerReturned.notify_one();
                throw;
            }
        }
        m_readerReturned.wait(lock);
    }
}

void ClipStoreShared::releaseReader(std::unique_ptr<Connection> reader)
{
    std::lock_guard lock(m_readersMutex);
    if (m_closed)
        return; // closed while this one was lent out
    m_idleReaders.push_back(std::move(reader));
    m_readerReturned.notify_one();
}

void ClipStoreShared::read(const std::function<void(Connection &)> &f)
{
    if (m_path.isEmpty()) {
        std::lock_guard lock(m_writerMutex);
        if (!m_writer)
            throwClosed();
        if (m_writer->isInTransaction()) { // a read nested in this thread's own write
            f(*m_writer);
            return;
        }
        Transaction transaction(*m_writer);
        f(*m_writer);
        transaction.commit();
        return;
    }
    std::unique_ptr<Connection> reader = acquireReader();
    try {
        Transaction transaction(*reader);
        f(*reader);
        transaction.commit();
    } catch (...) {
        releaseReader(std::move(reader));
        throw;
    }
    releaseReader(std::move(reader));
}

void ClipStoreShared::write(const std::function<void(Connection &)> &f)
{
    if (m_integrity.valid()) {
        if (const std::optional<DatabaseError> &damage = m_integrity.get())
            throw *damage;
    }
    QSet<QString> touched;
    {
        ++m_waitingWriters;
        std::unique_lock lock(m_writerMutex);
        --m_waitingWriters;
        if (!m_writer)
            throwClosed();
        try {
            Transaction transaction(*m_writer, Transaction::Kind::immediate);
            f(*m_writer);
            transaction.commit();
        } catch (...) {
            // A failed COMMIT can still have been reported to the commit hook; nothing changed.
            m_writer->takeCommittedTables();
            throw;
        }
        touched = m_writer->takeCommittedTables();
    }
    if (!touched.isEmpty()) {
        if (m_checkpointer.joinable()) {
            {
                std::lock_guard lock(m_checkpointMutex);
                m_unsaved = true;
            }
            m_checkpointWake.notify_one();
        }
        notify(touched);
    }
}

void ClipStoreShared::addRunner(const std::shared_ptr<ObservationRunner> &runner)
{
    std::lock_guard lock(m_runnersMutex);
    m_runners.push_back(runner);
}

void ClipStoreShared::notify(const QSet<QString> &tables)
{
    std::vector<std::shared_ptr<ObservationRunner>> live;
    {
        std::lock_guard lock(m_runnersMutex);
        std::erase_if(m_runners, [&](const std::weak_ptr<ObservationRunner> &weak) {
            std::shared_ptr<ObservationRunner> runner = weak.lock();
            if (!runner)
                return true;
            live.push_back(std::move(runner));
            return false;
        });
    }
    for (const std::shared_ptr<ObservationRunner> &runner : live)
        runner->tablesChanged(tables);
}

ObservationRunner::ObservationRunner(std::shared_ptr<ClipStoreShared> shared, QSet<QString> tables,
                                     std::function<std::any(Connection &)> compute,
                                     StoreObservation *target)
    : m_shared(std::move(shared))
    , m_tables(std::move(tables))
    , m_compute(std::move(compute))
    , m_target(target)
{ }

void ObservationRunner::tablesChanged(const QSet<QString> &tables)
{
    if (m_tables.intersects(tables))
        schedule();
}

void ObservationRunner::schedule()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_target)
            return;
        if (m_running) {
            m_dirty = true;
            return;
        }
        m_running = true;
    }
    workers().start([self = shared_from_this()] { self->run(); });
}

void ObservationRunner::detach()
{
    std::lock_guard lock(m_mutex);
    m_target = nullptr;
}

void ObservationRunner::run()
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            m_dirty = false; // commits from here on need another run
            if (!m_target) {
                m_running = false;
                return;
            }
        }
        std::any result;
        std::optional<QString> error;
        int code = 0;
        try {
            m_shared->read([&](Connection &db) { result = m_compute(db); });
        } catch (const DatabaseError &e) {
            error = e.message();
            code = e.extendedCode();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }

        std::lock_guard lock(m_mutex);
        StoreObservation *target = m_target;
        if (!target) {
            m_running = false;
            return;
        }
        // Posting under the lock: detach() waits for it, and events posted to an object are
        // dropped when it is destroyed, so nothing reaches a dead observation.
        if (error) {
            // Only the code: SQLite's message can quote what the user searched for.
            qCWarning(lcStore, "Observation failed with SQLite code %d", code);
            m_target = nullptr;
            m_running = false;
            QMetaObject::invokeMethod(
                target, [target, message = *error] { target->receiveFailure(message); },
                Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(
            target,
            [target, value = std::move(result)]() mutable {
                target->receiveResult(std::move(value));
            },
            Qt::QueuedConnection);
        if (!m_dirty) {
            m_running = false;
            return;
        }
    }
}
