#pragma once

#include <QObject>
#include <QString>

// Tells the user something that happened in the background: a desktop notification through
// org.freedesktop.Notifications on the session bus, or, when no notification service answers
// (no session bus, no service, an error reply), a non-modal alert window.
//
// Thread: main thread only. Never blocks (the D-Bus call is asynchronous). Nothing throws.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject *parent = nullptr);

    void notify(const QString &title, const QString &body);

private:
    void showAlert(const QString &title, const QString &body);
};
