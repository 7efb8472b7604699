#include "platform/linux/X11Workspace.h"

#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/X11Windows.h"
#include "platform/linux/XcbConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <algorithm>

X11Workspace::X11Workspace(const QByteArray &display, QObject *parent)
    : Workspace(parent)
    , m_connection(std::make_unique<XcbConnection>(display))
    , m_entries(std::make_unique<DesktopEntryIndex>())
{
    if (!m_connection->isValid())
        return;
    m_connection->internAtoms({ "_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME",
                                "_GTK_APPLICATION_ID", "UTF8_STRING" });
    // Other clients of ours may select other events on the root; this mask is this
    // connection's own.
    const quint32 events[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_change_window_attributes(m_connection->get(), m_connection->root(), XCB_CW_EVENT_MASK,
                                 events);
    m_connection->flush();
    // An entry installed or removed may change who the active window belongs to; that is not
    // an activation, so nothing is announced.
    m_entries->setChangeHandler([this] {
        m_front.reset();
        refresh(false);
    });
    m_notifier = new QSocketNotifier(m_connection->fileDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Workspace::readEvents);
    refresh(false);
    // Notices that arrived while the initial state was read are in the queue already.
    readEvents();
}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::isValid() const
{
    return m_connection->isValid();
}

std::optional<RunningApplication> X11Workspace::frontApplication() const
{
    return m_front;
}

std::optional<RunningApplication> X11Workspace::applicationOfWindow(quint32 window)
{
    if (!m_connection->isValid() || window == XCB_WINDOW_NONE)
        return std::nullopt;
    if (window == m_activeWindow && m_front)
        return m_front;
    return applicationOf(window);
}

std::optional<RunningApplication> X11Workspace::applicationOfClient(quint32 window, qint64 pid)
{
    if (!m_connection->isValid())
        return std::nullopt;
    // Resource ids of one client differ only in the bits the server lets it choose.
    const quint32 clientBits = ~xcb_get_setup(m_connection->get())->resource_id_mask;
    const auto sameClient = [&](quint32 other) {
        return window != XCB_WINDOW_NONE && (other & clientBits) == (window & clientBits);
    };
    if (m_front && m_activeWindow != XCB_WINDOW_NONE
        && (sameClient(m_activeWindow) || (pid > 0 && m_front->pid == pid)))
        return m_front;
    QList<xcb_window_t> windows = X11Windows::clientWindows(*m_connection);
    std::reverse(windows.begin(), windows.end()); // topmost first
    for (const xcb_window_t candidate : std::as_const(windows)) {
        if (sameClient(candidate))
            return applicationOf(candidate);
    }
    if (pid <= 0)
        return std::nullopt;
    const QList<std::optional<qint32>> pids = X11Windows::processIds(*m_connection, windows);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (pids.at(i) == pid)
            return applicationOf(windows.at(i));
    }
    return std::nullopt;
}

bool X11Workspace::activateApplication(qint32 pid)
{
    if (!m_connection->isValid() || pid <= 0)
        return false;
    const QList<xcb_window_t> windows = X11Windows::clientWindows(*m_connection);
    const QList<std::optional<qint32>> pids = X11Windows::processIds(*m_connection, windows);
    // Bottom to top: the last one of the process is the one it was last used in.
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        if (pids.at(i) == pid) {
            X11Windows::requestActivation(*m_connection, windows.at(i));
            return true;
        }
    }
    return false;
}

void X11Workspace::readEvents()
{
    // The socket notifier only sees bytes still on the socket. Replies read while refreshing
    // can pull later notices off the socket into the connection's queue, so drain the queue
    // again after every refresh until no notice is left.
    for (;;) {
        bool activeChanged = false;
        while (XcbPtr<xcb_generic_event_t> event = m_connection->nextEvent(QDeadlineTimer(0))) {
            if (xcbEventType(event.get()) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
            if (notify->window == m_connection->root()
                && notify->atom == m_connection->atom("_NET_ACTIVE_WINDOW"))
                activeChanged = true;
        }
        if (!activeChanged)
            break;
        refresh(true);
    }
    if (!m_connection->isValid())
        m_notifier->setEnabled(false);
}

void X11Workspace::refresh(bool announce)
{
    const xcb_window_t window = X11Windows::activeWindow(*m_connection);
    if (window == m_activeWindow && m_front)
        return;
    m_activeWindow = window;
    std::optional<RunningApplication> app =
        window == XCB_WINDOW_NONE ? std::nullopt : applicationOf(window);
    const bool switched = app && app != m_front;
    // Focus moving to no window (the desktop, a closing window) keeps no front application,
    // but announces nothing: the next window that becomes active is compared with it.
    m_front = app;
    if (announce && switched)
        Q_EMIT applicationActivated(*app);
}

std::optional<RunningApplication> X11Workspace::applicationOf(quint32 window)
{
    const std::optional<qint32> pid = X11Windows::processId(*m_connection, window);
    const std::optional<X11Windows::WmClass> wmClass = X11Windows::wmClass(*m_connection, window);
    QString applicationId = X11Windows::gtkApplicationId(*m_connection, window).value_or(QString());
    // Our own windows: Qt does not publish the desktop file name on X11, so it is known only
    // from inside. Without it the program would not recognise itself when it is run from a
    // folder whose desktop entry is not installed.
    const bool ownWindow = pid && *pid == QCoreApplication::applicationPid();
    QString ownId = QGuiApplication::desktopFileName();
    if (ownId.endsWith(QLatin1String(".desktop")))
        ownId.chop(8);
    if (ownWindow && !ownId.isEmpty())
        applicationId = ownId;
    if (!pid && !wmClass && applicationId.isEmpty())
        return std::nullopt;

    const QString instance = wmClass ? wmClass->instance : QString();
    const QString className = wmClass ? wmClass->className : QString();
    RunningApplication app;
    app.pid = pid.value_or(0);
    if (const std::optional<DesktopEntryIndex::Entry> entry =
            m_entries->find(applicationId, instance, className)) {
        app.bundleID = entry->id;
        app.name = entry->name;
        return app;
    }
    if (ownWindow && !ownId.isEmpty()) {
        app.bundleID = ownId;
        app.name = QGuiApplication::applicationDisplayName();
    } else if (!className.isEmpty()) {
        app.bundleID = className;
        app.name = className;
    } else if (!instance.isEmpty()) {
        app.bundleID = instance.toLower();
        app.name = instance;
    } else if (!applicationId.isEmpty()) {
        app.bundleID = applicationId;
    }
    return app;
}
