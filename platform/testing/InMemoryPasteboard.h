#pragma once

#include "platform/Pasteboard.h"
#include "platform/testing/TestGate.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <memory>

// A clipboard held in memory, for tests: content is set with `setContent` (as another
// application's copy would), and reads can be scripted to fail, to be too large or to stall.
//
// Thread: the pasteboard itself on the test's main thread; its sources on any one thread each.
// Sources copy the content and the script when `source()` is called, so a later `setContent`
// does not change what an existing source returns (except `changeCount()`, which is shared).
class InMemoryPasteboard : public Pasteboard
{
public:
    InMemoryPasteboard() = default;

    // Replaces the content as a copy made by another application would: raises the change count
    // and forgets every scripted answer. Sources report `origin` as the change's origin.
    void setContent(const QList<PasteboardEntry> &entries, const PasteboardOrigin &origin = {});
    // Raises the change count without changing the content (an owner that re-announces itself).
    void bumpChangeCount();

    // Scripted answers for the current content (cleared by the next `setContent`).
    void setAnswer(const QString &type, PasteboardData::Status status);
    // A read of `type` stalls at `gate` until the test opens it.
    void setGate(const QString &type, std::shared_ptr<TestGate> gate);
    // A read of `type` throws std::bad_alloc, as a transfer too large for memory would.
    void setThrowing(const QString &type);
    // Whether setChangeHandler() is accepted (off by default: the monitor then polls). The
    // handler is called on the thread that changes the content, after the count is raised.
    void setAnnouncesChanges(bool announces);

    QList<PasteboardEntry> content() const;
    // Number of `source()` calls so far; a test reads it to count clipboard reads.
    int sourceCount() const;
    // The entries of the last `write`, and how many writes were made.
    QList<PasteboardEntry> lastWrite() const;
    int writeCount() const;

    qint64 changeCount() const override;
    std::shared_ptr<PasteboardSource> source() override;
    void write(const QList<PasteboardEntry> &entries) override;
    bool setChangeHandler(std::function<void()> handler) override;

private:
    void announce();

    mutable QMutex m_mutex;
    std::shared_ptr<std::atomic<qint64>> m_changeCount = std::make_shared<std::atomic<qint64>>(0);
    QList<PasteboardEntry> m_content;
    QHash<QString, PasteboardData::Status> m_answers;
    QHash<QString, std::shared_ptr<TestGate>> m_gates;
    QSet<QString> m_throwing;
    PasteboardOrigin m_origin;
    bool m_announces = false;
    std::function<void()> m_changeHandler;
    QList<PasteboardEntry> m_lastWrite;
    int m_writeCount = 0;
    int m_sourceCount = 0;
};
