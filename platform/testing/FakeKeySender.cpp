/*
 * Keeps a fake desktop's windows, active window, held keys, keycode table and sent strokes behind
 * one mutex. send replays strokes into the held list the way a target would see them. Activation
 * succeeds only for known windows while activation works.
 */
#include "platform/testing/FakeKeySender.h"

void FakeKeySender::addWindow(WindowId window, const QStringList &windowClass)
{
    QMutexLocker lock(&m_mutex);
    m_windows.insert(window, windowClass);
}

void FakeKeySender::setActive(WindowId window)
{
    QMutexLocker lock(&m_mutex);
    m_active = window;
}

void FakeKeySender::setActivationWorks(bool works)
{
    QMutexLocker lock(&m_mutex);
    m_activationWorks = works;
}

void FakeKeySender::setHeld(const QList<quint32> &keys)
{
    QMutexLocker lock(&m_mutex);
    m_held = keys;
}

void FakeKeySender::setKeycode(Key key, std::optional<quint32> keycode)
{
    QMutexLocker lock(&m_mutex);
    m_keycodes.insert(key, keycode);
}

QList<KeySender::Stroke> FakeKeySender::sent() const
{
    QMutexLocker lock(&m_mutex);
    return m_sent;
}

QList<quint32> FakeKeySender::held() const
{
    QMutexLocker lock(&m_mutex);
    return m_held;
}

int FakeKeySender::activationRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_activationRequests;
}

KeySender::WindowId FakeKeySender::activeWindow()
{
    QMutexLocker lock(&m_mutex);
    return m_active;
}

QStringList FakeKeySender::windowClass(WindowId window)
{
    QMutexLocker lock(&m_mutex);
    return m_windows.value(window);
}

bool FakeKeySender::activateWindow(WindowId window, std::chrono::milliseconds)
{
    QMutexLocker lock(&m_mutex);
    // Counted even when refused. The result compares with the active window, so asking for the
    // window that is already active returns true even with activation off.
    ++m_activationRequests;
    if (m_activationWorks && m_windows.contains(window))
        m_active = window;
    return m_active == window;
}

QList<quint32> FakeKeySender::heldModifierKeys()
{
    QMutexLocker lock(&m_mutex);
    return m_held;
}

std::optional<quint32> FakeKeySender::keycodeFor(Key key)
{
    QMutexLocker lock(&m_mutex);
    // value() gives nullopt both for a role set to nullopt and for a role absent from the table.
    return m_keycodes.value(key);
}

bool FakeKeySender::send(const QList<Stroke> &strokes)
{
    QMutexLocker lock(&m_mutex);
    for (const Stroke &stroke : strokes) {
        m_sent.append(stroke);
        // A press adds its keycode once even when repeated, and a release removes every copy:
        // pressing 37 twice, then releasing it, leaves 37 not held.
        if (stroke.press && !m_held.contains(stroke.keycode))
            m_held.append(stroke.keycode);
        else if (!stroke.press)
            m_held.removeAll(stroke.keycode);
    }
    // True for any list, including an empty one.
    return true;
}
