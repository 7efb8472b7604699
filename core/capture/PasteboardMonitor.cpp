#include "core/capture/PasteboardMonitor.h"

#include "core/capture/CaptureLog.h"
#include "core/capture/PasteboardReader.h"
#include "platform/Pasteboard.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// One thread for all clipboard reads. It lives for the process: a read that waits for a slow
// owner must never make anyone (least of all the main thread at exit) wait for it.
QThreadPool *readerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("pasteboard-reader"));
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

} // namespace

PasteboardMonitor::PasteboardMonitor(Pasteboard *pasteboard, std::chrono::milliseconds interval,
                                     Handler handler, QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_handler(std::move(handler))
    , m_lastChangeCount(pasteboard->changeCount())
{
    m_timer.setInterval(interval);
    // A coarse timer allows the event loop about 5% of leeway, 12.5 ms at 0.25 s.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PasteboardMonitor::poll);
}

PasteboardMonitor::~PasteboardMonitor()
{
    stop();
}

void PasteboardMonitor::start()
{
    if (isRunning())
        return;
    m_running = true;
    // The handler runs on the pasteboard's thread: it only queues a tick here. stop() and the
    // destructor remove it before this object can go away.
    m_notified = m_pasteboard->setChangeHandler([this] {
        QMetaObject::invokeMethod(this, &PasteboardMonitor::poll, Qt::QueuedConnection);
    });
    m_lastChangeCount = m_pasteboard->changeCount();
    if (!m_notified)
        m_timer.start();
}

void PasteboardMonitor::stop()
{
    if (!isRunning())
        return;
    if (m_notified)
        m_pasteboard->setChangeHandler({});
    m_notified = false;
    m_running = false;
    m_timer.stop();
    ++m_generation;
    m_reading = false;
}

void PasteboardMonitor::poll()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!isRunning())
        return;
    const qint64 count = m_pasteboard->changeCount();
    if (count == m_lastChangeCount)
        return;
    if (m_reading)
        return; // finishRead() sees the new count and reads again
    m_lastChangeCount = count;
    startRead();
}

void PasteboardMonitor::markOwnWrite()
{
    m_lastChangeCount = m_pasteboard->changeCount();
    m_ownWriteCount = m_lastChangeCount;
}

void PasteboardMonitor::startRead()
{
    auto source = m_pasteboard->source();
    if (!source)
        return;
    m_reading = true;
    const quint64 generation = m_generation;
    const qint64 requested = m_lastChangeCount;
    // The watcher is a child of the monitor: a monitor destroyed meanwhile hears nothing.
    auto *watcher = new QFutureWatcher<PasteboardSnapshot>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, requested] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            finishRead(generation, requested, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(readerPool(), [source] {
        try {
            return PasteboardReader::read(*source);
        } catch (const std::exception &error) {
            // Out of memory on a huge transfer, typically. This copy is lost; capture goes on.
            qCWarning(lcCapture, "Clipboard read failed: %s", error.what());
            PasteboardSnapshot nothing;
            nothing.changeCount = source->changeCount();
            return nothing;
        }
    }));
}

void PasteboardMonitor::finishRead(quint64 generation, qint64 requested,
                                   const PasteboardSnapshot &snapshot)
{
    if (generation != m_generation)
        return;
    m_reading = false;
    // The program wrote to the clipboard while this read ran, and the read already saw it.
    const bool showsOwnWrite =
        m_ownWriteCount && *m_ownWriteCount > requested && snapshot.changeCount >= *m_ownWriteCount;
    // The clipboard manager keeping what an application that quits had offered: the copy was
    // seen (and recorded or dropped) when that application made it.
    const bool takenOver = snapshot.origin.byClipboardManager;
    if (!showsOwnWrite && !takenOver && m_handler)
        m_handler(snapshot);
    // A copy made while this read ran: read it now rather than at the next tick.
    if (isRunning() && !m_reading && m_pasteboard->changeCount() != m_lastChangeCount) {
        m_lastChangeCount = m_pasteboard->changeCount();
        startRead();
    }
}
