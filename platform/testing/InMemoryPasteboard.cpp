/*
 * Keeps clipboard content, scripted answers, gates and throwing types under one mutex, and hands
 * out sources that each copy all of these when source() is called. Only the change count is shared
 * with the sources, through a shared atomic, so a source sees later count changes but never later
 * content. setContent and write both replace the content and clear answers and gates, but only
 * setContent clears the throwing types and calls announce(). The change handler is copied under
 * the lock and called outside it.
 */
#include "platform/testing/InMemoryPasteboard.h"

#include <QMutexLocker>

#include <new>

namespace {

// One frozen copy of the pasteboard. data() checks, in order, a gate, a throwing type, a scripted
// answer and then the content entries.
class InMemorySource : public PasteboardSource
{
public:
    InMemorySource(std::shared_ptr<std::atomic<qint64>> changeCount, QList<PasteboardEntry> content,
                   QHash<QString, PasteboardData::Status> answers,
                   QHash<QString, std::shared_ptr<TestGate>> gates, QSet<QString> throwing,
                   PasteboardOrigin origin)
        : m_changeCount(std::move(changeCount))
        , m_content(std::move(content))
        , m_answers(std::move(answers))
        , m_gates(std::move(gates))
        , m_throwing(std::move(throwing))
        , m_origin(origin)
    { }

    PasteboardOrigin origin() override { return m_origin; }

    qint64 changeCount() const override { return m_changeCount->load(); }

    QStringList types() override
    {
        QStringList out;
        for (const auto &entry : m_content)
            out.append(entry.type);
        return out;
    }

    PasteboardData data(const QString &type, qsizetype maxBytes) override
    {
        // The gate comes before every other script, so a test can hold a read that will then throw
        // or give a scripted answer.
        if (const auto gate = m_gates.value(type))
            gate->wait();
        if (m_throwing.contains(type))
            throw std::bad_alloc();
        if (const auto answer = m_answers.constFind(type); answer != m_answers.cend())
            return { *answer, {} };
        for (const auto &entry : m_content) {
            if (entry.type != type)
                continue;
            // An entry with a produce callback computes its bytes on every read and an empty
            // result counts as absent, while stored empty bytes come back as ok.
            const QByteArray bytes = entry.produce ? entry.produce() : entry.bytes;
            if (entry.produce && bytes.isEmpty())
                return { PasteboardData::Status::absent, {} };
            // For example, 10 bytes with maxBytes 8 give tooLarge and no bytes, while exactly 8
            // bytes are still ok.
            if (bytes.size() > maxBytes)
                return { PasteboardData::Status::tooLarge, {} };
            return { PasteboardData::Status::ok, bytes };
        }
        // No entry of this type; if several entries share a type, the first one in the list
        // answers.
        return { PasteboardData::Status::absent, {} };
    }

private:
    std::shared_ptr<std::atomic<qint64>> m_changeCount;
    QList<PasteboardEntry> m_content;
    QHash<QString, PasteboardData::Status> m_answers;
    QHash<QString, std::shared_ptr<TestGate>> m_gates;
    QSet<QString> m_throwing;
    PasteboardOrigin m_origin;
};

} // namespace

void InMemoryPasteboard::setContent(const QList<PasteboardEntry> &entries,
                                    const PasteboardOrigin &origin)
{
    {
        QMutexLocker lock(&m_mutex);
        m_content = entries;
        m_origin = origin;
        m_answers.clear();
        m_gates.clear();
        m_throwing.clear();
        // Raised before announce() so the handler already sees the new count.
        ++*m_changeCount;
    }
    // Called after the lock's scope ends, because announce() locks m_mutex itself.
    announce();
}

void InMemoryPasteboard::bumpChangeCount()
{
    // Only the atomic is touched here, so no lock is taken before announcing.
    ++*m_changeCount;
    announce();
}

void InMemoryPasteboard::setThrowing(const QString &type)
{
    QMutexLocker lock(&m_mutex);
    m_throwing.insert(type);
}

void InMemoryPasteboard::setAnnouncesChanges(bool announces)
{
    QMutexLocker lock(&m_mutex);
    m_announces = announces;
}

bool InMemoryPasteboard::setChangeHandler(std::function<void()> handler)
{
    QMutexLocker lock(&m_mutex);
    // When announcing is off, the handler is not stored and the false result tells the caller to
    // poll instead.
    if (!m_announces)
        return false;
    m_changeHandler = std::move(handler);
    return true;
}

void InMemoryPasteboard::announce()
{
    std::function<void()> handler;
    {
        QMutexLocker lock(&m_mutex);
        // Copied under the lock and called outside it, so the handler can call back into the
        // pasteboard, for example content(), without blocking on the mutex.
        handler = m_changeHandler;
    }
    if (handler)
        handler();
}

void InMemoryPasteboard::setAnswer(const QString &type, PasteboardData::Status status)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(type, status);
}

void InMemoryPasteboard::setGate(const QString &type, std::shared_ptr<TestGate> gate)
{
    QMutexLocker lock(&m_mutex);
    m_gates.insert(type, std::move(gate));
}

QList<PasteboardEntry> InMemoryPasteboard::content() const
{
    QMutexLocker lock(&m_mutex);
    return m_content;
}

int InMemoryPasteboard::sourceCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_sourceCount;
}

QList<PasteboardEntry> InMemoryPasteboard::lastWrite() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastWrite;
}

int InMemoryPasteboard::writeCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_writeCount;
}

qint64 InMemoryPasteboard::changeCount() const
{
    return m_changeCount->load();
}

std::shared_ptr<PasteboardSource> InMemoryPasteboard::source()
{
    QMutexLocker lock(&m_mutex);
    // Counted on every call, so a test can count how many clipboard reads were started.
    ++m_sourceCount;
    return std::make_shared<InMemorySource>(m_changeCount, m_content, m_answers, m_gates,
                                            m_throwing, m_origin);
}

void InMemoryPasteboard::write(const QList<PasteboardEntry> &entries)
{
    QMutexLocker lock(&m_mutex);
    m_content = entries;
    m_answers.clear();
    m_gates.clear();
    // The origin returns to its default value, as a setContent without an origin would leave it.
    m_origin = {};
    m_lastWrite = entries;
    ++m_writeCount;
    // The count is raised, but announce() is not called, so no handler runs for this application's
    // own write.
    ++*m_changeCount;
}
