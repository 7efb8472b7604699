#pragma once

#include "platform/KeySender.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

// Every key press in every application, as the user types it: listen-only, nothing is changed,
// swallowed or delayed.
//
// What a press typed is decoded with the keyboard layout, the layout group and the modifier
// state the press was made with (Shift, Caps Lock and AltGr applied); a dead key followed by a
// letter is reported once, as the composed character, with the letter's press.
//
// The program's own synthetic keys are not reported: whoever posts keys announces them first
// (`expectInjected`), and the listener drops exactly those events when they come back; an
// announcement that never comes back is forgotten after `injectedKeyLifetime`.
//
// What was typed must never be logged, stored or shown by an implementation.
//
// Thread: created, started, stopped and destroyed on the main thread; its signals arrive there.
// `expectInjected` may be called from any thread. An implementation listens on a thread of its
// own and costs nothing while stopped. Errors: nothing throws; a listener that cannot listen
// (no display, no recording extension) fails `start()` and logs why.
class KeyboardListener : public QObject
{
    Q_OBJECT

public:
    // One key press.
    struct KeyPress
    {
        enum class Key {
            typing, // any key that is none of the below (letters, digits, space, modifiers…)
            backSpace,
            lineEnd, // Return, KP_Enter
            tab, // Tab, ISO_Left_Tab
            escape,
            arrow, // the four arrow keys, also on the keypad
        };

        Key key = Key::typing;
        // Control, Alt or Super was held. Shift and AltGr (level three) do not count: they
        // type characters.
        bool hasShortcutModifier = false;
        // What the press typed; empty for keys that type nothing (modifiers, function keys, a
        // dead key that starts a sequence).
        QString text;

        bool operator==(const KeyPress &) const = default;
    };

    // How long an announced synthetic key is waited for.
    static constexpr std::chrono::milliseconds injectedKeyLifetime { 1000 };

    using QObject::QObject;
    ~KeyboardListener() override = default;

    // Starts listening; true when it listens (also when it already did).
    virtual bool start() = 0;
    // Stops listening; nothing when it does not listen.
    virtual void stop() = 0;
    virtual bool isListening() const = 0;

    // The program is about to post `strokes` (in this order): their events are not reported.
    virtual void expectInjected(const QList<KeySender::Stroke> &strokes) = 0;

    // Whether another client holds the keyboard grabbed now (a lock screen, a password prompt,
    // an open menu): then typed keys go to that client, whatever window looks active. True as
    // well when it cannot be told. Bounded: the future finishes within a few hundred
    // milliseconds.
    virtual QFuture<bool> isKeyboardGrabbed() = 0;

Q_SIGNALS:
    void keyPressed(const KeyboardListener::KeyPress &press);
    // Another window became the active one.
    void activeWindowChanged();
};
