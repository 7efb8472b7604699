/*
 * Opens and holds one connection to the X server named by DISPLAY, trying again on refusals until
 * a deadline, and turns xcb error codes into one-line messages.
 */
#include "app/shell/DisplayCheck.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

DisplayCheck::DisplayCheck() = default;

DisplayCheck::~DisplayCheck()
{
    release();
}

// The pointer is cleared, so a later release() or the destructor disconnects only once.
void DisplayCheck::release()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

QString DisplayCheck::describe(int xcbError, const QString &display)
{
    switch (xcbError) {
    case XCB_CONN_CLOSED_PARSE_ERR:
        return QStringLiteral("DISPLAY=%1 is not a valid display name").arg(display);
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return QStringLiteral("the screen named by DISPLAY=%1 does not exist").arg(display);
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return QStringLiteral("out of memory while connecting to the display %1").arg(display);
    default:
        return QStringLiteral("the X server of display %1 is not running or refused the "
                              "connection (not allowed by its authority, or too many clients)")
            .arg(display);
    }
}

DisplayCheck::Outcome DisplayCheck::connect(std::chrono::milliseconds patience,
                                            std::chrono::milliseconds retryInterval)
{
    // Each call drops any earlier connection and message, so a second connect() starts fresh.
    release();
    m_problem.clear();
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // An empty value or one starting with "xcb" goes on to the X check; any other platform name,
    // such as "wayland", needs no display.
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return Outcome::notNeeded;
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        m_problem = QStringLiteral("DISPLAY is not set");
        return Outcome::failed;
    }

    const QDeadlineTimer deadline(patience);
    for (;;) {
        // xcb_connect reads DISPLAY itself; `display` serves only the messages. On failure it
        // returns an error connection that must still be disconnected.
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        const int error = xcb_connection_has_error(connection);
        if (error == 0) {
            m_connection = connection;
            return Outcome::connected;
        }
        xcb_disconnect(connection);
        m_problem = describe(error, display);
        // A malformed name or a missing screen does not change with waiting, so these fail at
        // once; other errors are retried.
        const bool lasting =
            error == XCB_CONN_CLOSED_PARSE_ERR || error == XCB_CONN_CLOSED_INVALID_SCREEN;
        if (lasting || deadline.hasExpired())
            return Outcome::failed;
        // The sleep never passes the deadline. With patience 1000 ms and retries every 200 ms, 100
        // ms left gives a 100 ms sleep. A patience of zero has already expired, so there is one
        // attempt.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(
            retryInterval.count(), std::max<qint64>(0, deadline.remainingTime()))));
    }
}
