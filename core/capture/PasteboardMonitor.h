#pragma once

#include "core/capture/PasteboardSnapshot.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class Pasteboard;

// Notices new copies and, for each change, reads a snapshot on the reader thread and hands it to
// `handler` on the main thread. A pasteboard that announces its changes (X11 with XFixes) is
// read as soon as a change is announced; otherwise the change count is polled on a main-thread
// timer every `interval`.
//
// Whatever is on the clipboard when the monitor is built or started is never reported. Several
// changes before a read starts give one snapshot of the latest content. Reads never block the
// main thread: a change seen while a read is still running starts a fresh read as soon as the
// running one is delivered, so the last copy is never lost. The clipboard manager taking over
// content from an application that quits is not a copy: such a snapshot is not handed over. A
// read that throws (out of memory on a huge transfer) loses that copy only.
//
// Thread: main thread only (construction, start, stop, poll, markOwnWrite and the handler).
// Ownership: the application container owns it; `pasteboard` must outlive it. A read still
// running when the monitor is destroyed finishes on its own and is dropped.
// Errors: never throws; an empty snapshot is still handed over (classification drops it).
class PasteboardMonitor : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const PasteboardSnapshot &)>;

    PasteboardMonitor(Pasteboard *pasteboard, std::chrono::milliseconds interval, Handler handler,
                      QObject *parent = nullptr);
    ~PasteboardMonitor() override;

    bool isRunning() const { return m_running; }
    // True while running on the pasteboard's announcements rather than the timer.
    bool isNotified() const { return m_notified; }
    // The change count last seen (or marked as the program's own).
    qint64 lastChangeCount() const { return m_lastChangeCount; }
    // True while a snapshot is being read.
    bool isReading() const { return m_reading; }

    // Takes the current change count, so that changes made while stopped are not reported, then
    // follows the pasteboard's announcements, else polls every `interval` (first tick one
    // interval from now). Does nothing when running.
    void start();
    // Stops polling; a read in progress is dropped. Does nothing when stopped.
    void stop();
    // One tick: when the change count differs from the last one seen, remember it and read.
    void poll();
    // The program itself just wrote to the clipboard: take the current change count as seen, so
    // the write is not reported as a copy. A read in progress whose snapshot already shows that
    // write is dropped.
    void markOwnWrite();

private:
    void startRead();
    void finishRead(quint64 generation, qint64 requested, const PasteboardSnapshot &snapshot);

    Pasteboard *m_pasteboard;
    Handler m_handler;
    QTimer m_timer;
    qint64 m_lastChangeCount = 0;
    // Change count of the program's latest own write; snapshots at or after it are not copies.
    std::optional<qint64> m_ownWriteCount;
    bool m_reading = false;
    bool m_running = false;
    bool m_notified = false;
    // Raised by stop() so that reads of an earlier run are dropped.
    quint64 m_generation = 0;
};
