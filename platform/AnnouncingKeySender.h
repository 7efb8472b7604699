#pragma once

#include "platform/KeySender.h"
#include "platform/KeyboardListener.h"

#include <memory>

// A KeySender that announces every batch of keys to the keyboard listener before posting it,
// so that the listener does not take the program's own keys for the user's typing.
//
// Thread: as the wrapped sender. Ownership: owns `sender`; `listener` must outlive it (the
// listener's expectInjected may be called from any thread). Errors: those of `sender`.
class AnnouncingKeySender : public KeySender
{
public:
    AnnouncingKeySender(std::unique_ptr<KeySender> sender, KeyboardListener *listener)
        : m_sender(std::move(sender))
        , m_listener(listener)
    { }

    WindowId activeWindow() override { return m_sender->activeWindow(); }
    QStringList windowClass(WindowId window) override { return m_sender->windowClass(window); }
    bool activateWindow(WindowId window, std::chrono::milliseconds limit) override
    {
        return m_sender->activateWindow(window, limit);
    }
    QList<quint32> heldModifierKeys() override { return m_sender->heldModifierKeys(); }
    std::optional<quint32> keycodeFor(Key key) override { return m_sender->keycodeFor(key); }
    bool send(const QList<Stroke> &strokes) override
    {
        m_listener->expectInjected(strokes);
        return m_sender->send(strokes);
    }

private:
    std::unique_ptr<KeySender> m_sender;
    KeyboardListener *m_listener;
};
