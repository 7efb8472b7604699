/*
 * Implements the test accessibility tree. Each node answers reads from its attribute table under
 * its own mutex, counting reads and noting the reading thread. FakeAccessibility maps process ids
 * to root nodes and counts trust and element requests. Tests build nodes with set, fail and
 * addChild before the code under test reads them.
 */
#include "platform/testing/FakeAccessibility.h"

#include <QMutexLocker>

FakeAXNode &FakeAXNode::set(AXAttribute attribute, AXValue value)
{
    QMutexLocker lock(&m_mutex);
    m_attributes.insert(attribute, { AXError::success, std::move(value) });
    return *this;
}

FakeAXNode &FakeAXNode::fail(AXAttribute attribute, AXError error)
{
    QMutexLocker lock(&m_mutex);
    m_attributes.insert(attribute, { error, {} });
    return *this;
}

FakeAXNode &FakeAXNode::addChild(const std::shared_ptr<FakeAXNode> &child)
{
    {
        QMutexLocker lock(&m_mutex);
        m_children.append(child);
        // The children attribute is rewritten with the whole list after each append, so after two
        // addChild calls a read returns both children.
        m_attributes.insert(AXAttribute::children, { AXError::success, m_children });
    }
    // The child's lock is taken only after this node's lock is released, so two nodes' locks are
    // never held together.
    QMutexLocker childLock(&child->m_mutex);
    child->m_parent = weak_from_this();
    return *this;
}

std::optional<std::chrono::milliseconds> FakeAXNode::messagingTimeout() const
{
    QMutexLocker lock(&m_mutex);
    return m_timeout;
}

QThread *FakeAXNode::lastReadThread() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastReadThread;
}

AXAttributeResult FakeAXNode::attribute(AXAttribute name)
{
    // The gate is waited on before locking, so a stalled read leaves this node's mutex free for
    // the test's other calls.
    if (m_gate)
        m_gate->wait();
    ++m_reads;
    QMutexLocker lock(&m_mutex);
    m_lastReadThread = QThread::currentThread();
    // A parent set or failed explicitly wins; otherwise the weak link from addChild answers, and
    // the result is noValue once that parent is gone or was never linked.
    if (name == AXAttribute::parent && !m_attributes.contains(name)) {
        if (const auto parent = m_parent.lock())
            return { AXError::success, std::shared_ptr<AXNode>(parent) };
        return { AXError::noValue, {} };
    }
    return m_attributes.value(name, { AXError::noValue, {} });
}

void FakeAXNode::setMessagingTimeout(std::chrono::milliseconds timeout)
{
    QMutexLocker lock(&m_mutex);
    m_timeout = timeout;
}

void FakeAccessibility::setApplication(qint32 pid, std::shared_ptr<FakeAXNode> app)
{
    QMutexLocker lock(&m_mutex);
    m_applications.insert(pid, std::move(app));
}

bool FakeAccessibility::isProcessTrusted(bool prompt)
{
    ++m_trustQueries;
    if (prompt)
        ++m_promptedTrustQueries;
    return m_trusted.load();
}

AXElement FakeAccessibility::applicationElement(qint32 pid)
{
    ++m_applicationRequests;
    QMutexLocker lock(&m_mutex);
    if (const auto app = m_applications.value(pid))
        return AXElement(app);
    // An unknown process: an element whose every read fails.
    auto gone = FakeAXNode::make();
    // Only these three attributes fail with invalidElement; any other read on this element falls
    // through to noValue.
    for (const AXAttribute attribute :
         { AXAttribute::focusedWindow, AXAttribute::mainWindow, AXAttribute::focusedUIElement })
        gone->fail(attribute, AXError::invalidElement);
    return AXElement(gone);
}
