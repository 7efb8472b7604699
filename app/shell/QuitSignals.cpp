/*
 * Turns SIGTERM, SIGINT and SIGHUP into an orderly Qt quit. The handler only writes the signal
 * number as one byte into a pipe. A QSocketNotifier on the pipe's read end then runs readPipe() on
 * the event loop, which emits received() and quits. install() must run before a QuitSignals object
 * is made, because the constructor does nothing without the pipe.
 */
#include "app/shell/QuitSignals.h"

#include "app/shell/ShellLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// These are shared by the handler and the object; -1 means install() has not made the pipe.
int pipeFds[2] = { -1, -1 };

void onSignal(int number)
{
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // write() may be called inside a handler. The write end is non-blocking, so a full pipe drops
    // the byte instead of stalling the handler.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

bool QuitSignals::install()
{
    // A second install() adds nothing and reports success.
    if (pipeFds[0] >= 0)
        return true;
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts start again instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (const int number : { SIGTERM, SIGINT, SIGHUP })
        ok = ::sigaction(number, &action, nullptr) == 0 && ok;
    return ok;
}

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    if (pipeFds[0] < 0)
        return;
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    // A signal that came before this object existed is already in the pipe.
    QMetaObject::invokeMethod(this, &QuitSignals::readPipe, Qt::QueuedConnection);
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::readPipe()
{
    unsigned char byte = 0;
    // The non-blocking read ends the loop once the pipe is empty. Bytes after the first quit are
    // read only to drain the pipe.
    while (::read(pipeFds[0], &byte, 1) == 1) {
        if (m_quitting)
            continue;
        m_quitting = true;
        // A second signal ends the process at once, should the orderly end hang.
        for (const int number : { SIGTERM, SIGINT, SIGHUP })
            std::signal(number, SIG_DFL);
        qCInfo(lcShell, "Quitting on signal %d", int(byte));
        Q_EMIT received(int(byte));
        QCoreApplication::quit();
    }
}
