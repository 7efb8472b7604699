#pragma once

#include <QList>
#include <QStringList>

#include <chrono>
#include <optional>

// Posting keystrokes to other applications, and the window that receives them.
//
// Keys are X keycodes of the current keyboard layout; `keycodeFor` finds the key that types a
// role's symbol now (a layout or group change is seen by the next call).
//
// Thread: an implementation is used by one thread at a time, never the GUI thread for calls
// that wait (PasteService keeps it on a serial worker of its own). Ownership: the application
// container owns it. Errors: never throws; failures are the empty and `false` results.
class KeySender
{
public:
    using WindowId = quint32;

    // The keys the paste keystroke is made of, and the one that erases typed text.
    enum class Key { control, shift, v, backSpace };

    // One synthetic key event.
    struct Stroke
    {
        quint32 keycode = 0;
        bool press = true;
        bool operator==(const Stroke &) const = default;
    };

    virtual ~KeySender() = default;

    // The window that has the keyboard now (the EWMH active window); 0 when none or unknown.
    virtual WindowId activeWindow() = 0;

    // The instance and class names of `window` (WM_CLASS), as the window set them; empty when
    // the window is gone or has none.
    virtual QStringList windowClass(WindowId window) = 0;

    // Asks the window manager to activate `window` and waits until it is the active window or
    // `limit` has passed; whether it is active.
    virtual bool activateWindow(WindowId window, std::chrono::milliseconds limit) = 0;

    // The keycodes of the modifier keys (Shift, Control, Alt, Super, …) that are down now.
    virtual QList<quint32> heldModifierKeys() = 0;

    // The key that types `key`'s symbol in the current layout and group; nullopt when the
    // keymap has none.
    virtual std::optional<quint32> keycodeFor(Key key) = 0;

    // Posts `strokes` in order, back to back; whether the server took them all.
    virtual bool send(const QList<Stroke> &strokes) = 0;
};
