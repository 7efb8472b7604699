#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP end the program the ordinary way: the event loop quits, and the
// objects built in main() are destroyed in order (capture stopped, history closed, lock and
// socket removed).
//
// install() replaces the three signals' handlers with one that only writes the signal's number
// into a pipe (the only async-signal-safe way to reach the event loop); a QuitSignals object
// reads that pipe on the main thread and quits the application. A signal that arrives before the
// object exists waits in the pipe; once the first has been read, the three signals take their
// default effect again, so that a second one ends a program whose orderly end hangs. Main
// thread only; nothing throws.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; call once, early in main(). False when the pipe or a handler could
    // not be set up (the signals then keep their default effect).
    static bool install();

    // Starts watching the pipe; needs the QCoreApplication.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    // Emitted once with the signal's number, just before the application is asked to quit.
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_quitting = false;
};
