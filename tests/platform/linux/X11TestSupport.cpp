/*
 * Helpers for tests against a live X server. waitFor spins a local event loop until a condition
 * holds, and xclipWrite and xclipRead move bytes through the CLIPBOARD selection with xclip.
 * OwnerProcess and WindowProcess start helper programs and block until each reports on stdout that
 * it owns the clipboard or has mapped its windows. Both process classes hold their QProcess in a
 * unique_ptr and end it by closing its stdin, killing it when it has not exited within 5 s.
 * WindowProcess also waits until the window manager has taken its windows and made one of them
 * active, so that a test's own activation is not undone later.
 */
#include "tests/platform/linux/X11TestSupport.h"

#include "platform/linux/X11Windows.h"
#include "platform/linux/XcbConnection.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

// Checks done before building a loop, so a condition already true returns at once. Otherwise it
// polls every 10 ms while the loop also delivers signals and socket events. The single-shot timer
// quits at limit, and the final call reports done as it stands then, so a condition met right at
// the deadline still counts.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    check.start(10);
    loop.exec();
    return done();
}

// For size 300 this gives the bytes 0 to 250, then 0 to 48.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

namespace {

// A failed request gives a null reply, which maps to XCB_WINDOW_NONE.
xcb_window_t clipboardOwner(XcbConnection &connection)
{
    xcb_connection_t *c = connection.get();
    XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, connection.atom("CLIPBOARD")), nullptr));
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

void xclipWrite(const QByteArray &target, const QByteArray &bytes)
{
    XcbConnection connection;
    // Owner before xclip starts, so the wait below can see ownership pass to xclip's child.
    const xcb_window_t before = clipboardOwner(connection);
    QProcess xclip;
    // xclip forks a child that owns the selection until another client takes it; the parent
    // exits once the child is ready.
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                  QString::fromUtf8(target), QStringLiteral("-i") });
    xclip.waitForStarted();
    xclip.write(bytes);
    // Closing the write channel sends end-of-file, which tells xclip that all of bytes has been
    // written.
    xclip.closeWriteChannel();
    xclip.waitForFinished(10000);
    // The child takes the selection after the parent has exited.
    waitFor([&] { return clipboardOwner(connection) != before; });
}

QByteArray xclipRead(const QByteArray &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                  QString::fromUtf8(target), QStringLiteral("-o") });
    // A timeout or nonzero exit gives an empty array, which callers cannot tell apart from an
    // empty clipboard.
    if (!xclip.waitForFinished(10000) || xclip.exitCode() != 0)
        return {};
    return xclip.readAllStandardOutput();
}

// Reads only the helper's first line, waiting up to 10 s. owns() is true only when that line,
// trimmed, is exactly owned. Any other line, an early exit or the deadline leaves it false.
OwnerProcess::OwnerProcess(const QStringList &arguments)
    : m_process(std::make_unique<QProcess>())
{
    // The helper's stderr goes to the test's log, while stdout is kept for the handshake.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(QUILLET_OWNER_HELPER), arguments);
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        if (m_process->canReadLine() || m_process->waitForReadyRead(100)) {
            m_owns = m_process->readLine().trimmed() == "owned";
            break;
        }
    }
}

OwnerProcess::~OwnerProcess()
{
    quit();
}

void OwnerProcess::quit()
{
    // Returns early once the helper has exited, so the destructor can call quit again after an
    // explicit call.
    if (m_process->state() == QProcess::NotRunning)
        return;
    // Closing stdin asks the helper to exit; kill is the fallback after 5 s.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

WindowProcess::WindowProcess(const QStringList &arguments)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(QUILLET_WINDOW_HELPER), arguments);
    const QDeadlineTimer deadline(10000);
    // Each line before ready is read as one decimal window id; a line that does not parse becomes
    // 0.
    while (!deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(100))
            continue;
        const QByteArray line = m_process->readLine().trimmed();
        if (line == "ready")
            break;
        m_windows.append(line.toUInt());
    }
    // The window manager gives new windows focus when it manages them, some time after they
    // are mapped. Waiting for that keeps it from undoing a later activation by a test.
    XcbConnection connection;
    waitFor(
        [&] {
            const QList<xcb_window_t> managed = X11Windows::clientWindows(connection);
            const bool allManaged = std::all_of(m_windows.begin(), m_windows.end(),
                                                [&](quint32 w) { return managed.contains(w); });
            // Both must hold: every window is in the managed list, and the active window is one of
            // them. Gives up after 3 s without failing the constructor.
            return allManaged && m_windows.contains(X11Windows::activeWindow(connection));
        },
        std::chrono::seconds(3));
}

WindowProcess::~WindowProcess()
{
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool WindowProcess::activate(int index) const
{
    // An index past the end, such as 1 for a single-window helper, returns false without running
    // xdotool. With --sync, xdotool returns only once the window is active.
    if (index >= m_windows.size())
        return false;
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  { QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                    QString::number(m_windows.at(index)) });
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}
