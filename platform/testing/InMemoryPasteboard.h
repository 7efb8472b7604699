#pragma once

#include "platform/Pasteboard.h"
#include "platform/testing/TestGate.h"

#include <QHash>
#include <QMutex>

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
    // and forgets every scripted answer.
    void setContent(const QList<PasteboardEntry> &entries);
    // Raises the change count without changing the content (an owner that re-announces itself).
    void bumpChangeCount();

    // Scripted answers for the current content (cleared by the next `setContent`).
    void setAnswer(const QString &type, PasteboardData::Status status);
    // A read of `type` stalls at `gate` until the test opens it.
    void setGate(const QString &type, std::shared_ptr<TestGate> gate);

    QList<PasteboardEntry> content() const;
    // Number of `source()` calls so far; a test reads it to count clipboard reads.
    int sourceCount() const;
    // The entries of the last `write`, and how many writes were made.
    QList<PasteboardEntry> lastWrite() const;
    int writeCount() const;

    qint64 changeCount() const override;
    std::shared_ptr<PasteboardSource> source() override;
    void write(const QList<PasteboardEntry> &entries) override;

private:
    mutable QMutex m_mutex;
    std::shared_ptr<std::atomic<qint64>> m_changeCount = std::make_shared<std::atomic<qint64>>(0);
    QList<PasteboardEntry> m_content;
    QHash<QString, PasteboardData::Status> m_answers;
    QHash<QString, std::shared_ptr<TestGate>> m_gates;
    QList<PasteboardEntry> m_lastWrite;
    int m_writeCount = 0;
    int m_sourceCount = 0;
};
