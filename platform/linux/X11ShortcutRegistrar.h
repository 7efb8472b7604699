#pragma once

#include "platform/ShortcutRegistrar.h"
#include "platform/linux/XcbConnection.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// System-wide shortcuts on X11: a passive key grab on the root window for each combination.
//
// X11 matches a grab against the exact modifier state, so every combination is grabbed once
// for each mix of CapsLock, NumLock and ScrollLock, and the lock bits are ignored when a press
// arrives. Keys are grabbed by keysym on every key code that carries it; after a keyboard
// mapping change (MappingNotify, which the server also sends when the layout changes) the key
// codes and modifier bits are looked up again and everything is grabbed anew, reporting each
// name's status again.
//
// Threads: the grabs and the key events live on a thread of the registrar's own, over its own
// connection; calls from the main thread are queued to it, and activated()/statusChanged() are
// emitted on the main thread (queued, so never from inside a call). The destructor stops the
// thread; the server drops the grabs with the connection.
// Errors: nothing throws. A combination another client holds fails with BadAccess (a checked
// request) and is reported as Status::Taken, also when one of our own other names holds it; a
// key the keyboard lacks, or a missing display, as Status::Unavailable.
class X11ShortcutRegistrar final : public ShortcutRegistrar
{
    Q_OBJECT

public:
    explicit X11ShortcutRegistrar(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11ShortcutRegistrar() override;

    // False without a display; every registration then reports Status::Unavailable.
    bool isValid() const { return m_thread.joinable(); }
    // Keyboard mapping changes handled so far: tells a test that a re-grab happened.
    int mappingChanges() const;

    void registerShortcut(const QString &name, const KeyCombination &combination) override;
    void unregisterShortcut(const QString &name) override;

private:
    struct Command;
    struct Worker;

    void queue(Command command);
    void run();

    XcbConnection m_connection;
    XcbWakeup m_wakeup;
    mutable std::mutex m_mutex;
    std::vector<Command> m_commands; // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    int m_mappingChanges = 0; // guarded by m_mutex
    std::unique_ptr<Worker> m_worker; // the thread's own
    std::thread m_thread;
};
