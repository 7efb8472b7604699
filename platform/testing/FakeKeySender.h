#pragma once

#include "platform/KeySender.h"

#include <QHash>
#include <QMutex>

// In-memory KeySender: a set of windows with their WM_CLASS, one active window, the keys held
// down, and a record of what was posted. Key roles map to fixed keycodes (control 37, shift 50,
// v 55, BackSpace 22, as in a US layout) unless changed. Posted strokes update the held keys, so
// a test sees the state the target would. Thread-safe, so tests may read it while a worker sends.
class FakeKeySender : public KeySender
{
public:
    static constexpr quint32 controlKey = 37;
    static constexpr quint32 shiftKey = 50;
    static constexpr quint32 vKey = 55;
    static constexpr quint32 backSpaceKey = 22;

    void addWindow(WindowId window, const QStringList &windowClass);
    void setActive(WindowId window);
    // When false, activation requests are ignored (another window keeps the focus).
    void setActivationWorks(bool works);
    void setHeld(const QList<quint32> &keys);
    void setKeycode(Key key, std::optional<quint32> keycode);

    QList<Stroke> sent() const;
    QList<quint32> held() const;
    int activationRequests() const;

    WindowId activeWindow() override;
    QStringList windowClass(WindowId window) override;
    bool activateWindow(WindowId window, std::chrono::milliseconds limit) override;
    QList<quint32> heldModifierKeys() override;
    std::optional<quint32> keycodeFor(Key key) override;
    bool send(const QList<Stroke> &strokes) override;

private:
    mutable QMutex m_mutex;
    QHash<WindowId, QStringList> m_windows;
    WindowId m_active = 0;
    bool m_activationWorks = true;
    int m_activationRequests = 0;
    QList<quint32> m_held;
    QHash<Key, std::optional<quint32>> m_keycodes { { Key::control, controlKey },
                                                    { Key::shift, shiftKey },
                                                    { Key::v, vKey },
                                                    { Key::backSpace, backSpaceKey } };
    QList<Stroke> m_sent;
};
