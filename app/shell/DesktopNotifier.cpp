/*
 * Shows a title and body as a desktop notification over the session D-Bus, and falls back to a Qt
 * message box when no bus is configured, the bus is not connected, or the call returns an error.
 * notify() returns at once; a watcher handles the reply later.
 */
#include "app/shell/DesktopNotifier.h"

#include "app/shell/ShellLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QMessageBox>
#include <QVariantMap>

namespace {

// Whether a session bus can be reached without starting one: connecting with no address set
// makes libdbus try to launch a bus for the X display.
bool sessionBusConfigured()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Otherwise a bus socket at $XDG_RUNTIME_DIR/bus counts as configured.
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : QObject(parent)
{ }

void DesktopNotifier::notify(const QString &title, const QString &body)
{
    if (!sessionBusConfigured()) {
        qCWarning(lcShell, "No session bus for a desktop notification; showing an alert");
        showAlert(title, body);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcShell, "Session bus unavailable for a desktop notification; showing an alert");
        showAlert(title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify arguments: app name, replaces id 0 for a new notification, icon, summary, body, no
    // actions, urgency 2 (critical) and timeout -1, the server's default.
    call << QStringLiteral("Quillet") << 0u << QStringLiteral("edit-paste") << title << body
         << QStringList()
         << QVariantMap { { QStringLiteral("urgency"), QVariant::fromValue(uchar(2)) } } << -1;
    // Title and body are captured by value, so the fallback can still show them after notify() has
    // returned.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, body] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (!reply.isError()) {
            qCInfo(lcShell, "Desktop notification shown");
            return;
        }
        qCWarning(lcShell, "Desktop notification failed (%s); showing an alert",
                  qUtf8Printable(reply.error().name()));
        showAlert(title, body);
    });
}

void DesktopNotifier::showAlert(const QString &title, const QString &body)
{
    // The box has no parent and deletes itself on close; show() does not block.
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Quillet"));
    box->setText(title);
    box->setInformativeText(body);
    box->setStandardButtons(QMessageBox::Ok);
    box->show();
    box->raise();
    box->activateWindow();
}
