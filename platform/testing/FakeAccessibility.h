#pragma once

#include "platform/Accessibility.h"
#include "platform/testing/TestGate.h"

#include <QHash>
#include <QMutex>
#include <QThread>

#include <atomic>

// An accessibility tree built by a test. Nodes answer attribute reads from a table; every read
// is counted and the thread it ran on is remembered, so tests can check the walks' bounds and
// that lookups stay on the accessibility worker.
//
// Thread: build the tree before the code under test runs; after that reads may come from any
// one thread at a time.
class FakeAXNode : public AXNode, public std::enable_shared_from_this<FakeAXNode>
{
public:
    static std::shared_ptr<FakeAXNode> make() { return std::make_shared<FakeAXNode>(); }

    // The attribute reads as `value` with success.
    FakeAXNode &set(AXAttribute attribute, AXValue value);
    // The attribute fails with `error`.
    FakeAXNode &fail(AXAttribute attribute, AXError error);
    // Appends `child` to the children and makes this node its parent (held weakly, so trees
    // do not keep themselves alive).
    FakeAXNode &addChild(const std::shared_ptr<FakeAXNode> &child);
    // Every read stalls at `gate` until the test opens it (an application that is slow to answer).
    void setGate(std::shared_ptr<TestGate> gate) { m_gate = std::move(gate); }

    int readCount() const { return m_reads.load(); }
    std::optional<std::chrono::milliseconds> messagingTimeout() const;
    QThread *lastReadThread() const;

    AXAttributeResult attribute(AXAttribute name) override;
    void setMessagingTimeout(std::chrono::milliseconds timeout) override;

private:
    mutable QMutex m_mutex;
    QHash<AXAttribute, AXAttributeResult> m_attributes;
    QList<std::shared_ptr<AXNode>> m_children;
    std::weak_ptr<FakeAXNode> m_parent;
    std::shared_ptr<TestGate> m_gate;
    std::atomic<int> m_reads { 0 };
    std::optional<std::chrono::milliseconds> m_timeout;
    QThread *m_lastReadThread = nullptr;
};

class FakeAccessibility : public Accessibility
{
public:
    void setTrusted(bool trusted) { m_trusted = trusted; }
    void setApplication(qint32 pid, std::shared_ptr<FakeAXNode> app);

    // How often trust was asked, and how often with a prompt.
    int trustQueries() const { return m_trustQueries.load(); }
    int promptedTrustQueries() const { return m_promptedTrustQueries.load(); }
    // How many application elements were made.
    int applicationRequests() const { return m_applicationRequests.load(); }

    bool isProcessTrusted(bool prompt = false) override;
    AXElement applicationElement(qint32 pid) override;

private:
    mutable QMutex m_mutex;
    std::atomic<bool> m_trusted { true };
    QHash<qint32, std::shared_ptr<FakeAXNode>> m_applications;
    std::atomic<int> m_trustQueries { 0 };
    std::atomic<int> m_promptedTrustQueries { 0 };
    std::atomic<int> m_applicationRequests { 0 };
};
