#pragma once

#include "platform/KeyboardListener.h"

#include <QByteArray>
#include <QPromise>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

// Every key press on an X11 display, through the RECORD extension.
//
//  - A recording context for the core key presses of all clients is created on a control
//    connection and enabled on a data connection, both our own; a thread of the listener's own
//    reads both. The server hands over every key event as it enters, before any grab decides
//    where it goes, so the recording sees keys typed into every window (also while another
//    client holds the keyboard grabbed: that is asked separately, see below).
//  - A recorded event carries the modifier and group state the key was pressed with; the key
//    is translated with xkbcommon from the server's keymap in that state. The keymap is read
//    again after every keyboard change the server announces (XKB NewKeyboardNotify, MapNotify).
//    Dead keys go through the compose table of the user's locale (LC_ALL, LC_CTYPE, LANG;
//    xkbcommon's Compose files, with ~/.XCompose): the dead key types nothing and the key after
//    it types the composed character; a sequence that does not compose types nothing.
//  - Keys we post through XTest arrive like the user's, without any mark: they are announced
//    beforehand (expectInjected) and each recorded press that matches the oldest announced
//    press of the same key is dropped.
//  - A change of _NET_ACTIVE_WINDOW on the root window is reported as activeWindowChanged.
//  - isKeyboardGrabbed probes with a grab of our own on the root window: AlreadyGrabbed or
//    Frozen means another client has it (a lock screen, a password prompt, an open menu); a
//    successful probe is released at once. The probe makes the focused window see a brief
//    focus-out and focus-in of mode "grab", which toolkits treat as no change of focus.
//
// Nothing typed is logged. Thread: as KeyboardListener. Errors: nothing throws; without a
// display, the RECORD or the XKB extension start() fails and logs which.
class X11KeyboardListener final : public KeyboardListener
{
    Q_OBJECT

public:
    explicit X11KeyboardListener(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11KeyboardListener() override;

    bool start() override;
    void stop() override;
    bool isListening() const override { return m_session != nullptr; }
    void expectInjected(const QList<KeySender::Stroke> &strokes) override;
    QFuture<bool> isKeyboardGrabbed() override;

    // Key presses recorded so far in this process, the dropped synthetic ones included: tells a
    // test or a benchmark that the recording keeps up. Any thread.
    quint64 recordedEvents() const;

    // Shared with the listening thread.
    struct Shared;

private:
    struct Session;

    QByteArray m_display;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Session> m_session;
    quint64 m_generation = 0;
};
