/*
 * Emits keyPressed and activeWindowChanged only while started and records announced strokes under
 * a mutex. Grab probes get the set answer at once, or a future that stays running.
 */
#include "platform/testing/FakeKeyboardListener.h"

void FakeKeyboardListener::type(const QString &text, bool shortcutModifier)
{
    if (m_listening)
        Q_EMIT keyPressed({ KeyPress::Key::typing, shortcutModifier, text });
}

void FakeKeyboardListener::press(KeyPress::Key key, bool shortcutModifier)
{
    if (m_listening)
        Q_EMIT keyPressed({ key, shortcutModifier, {} });
}

void FakeKeyboardListener::switchWindow()
{
    if (m_listening)
        Q_EMIT activeWindowChanged();
}

QList<KeySender::Stroke> FakeKeyboardListener::announced() const
{
    QMutexLocker lock(&m_mutex);
    return m_announced;
}

bool FakeKeyboardListener::start()
{
    // Only a real transition counts: a second start while listening, or a start while listening is
    // not allowed, leaves starts unchanged.
    if (!m_listening && m_canListen) {
        m_listening = true;
        ++m_starts;
    }
    return m_listening;
}

void FakeKeyboardListener::stop()
{
    m_listening = false;
}

void FakeKeyboardListener::expectInjected(const QList<KeySender::Stroke> &strokes)
{
    QMutexLocker lock(&m_mutex);
    m_announced.append(strokes);
}

QFuture<bool> FakeKeyboardListener::isKeyboardGrabbed()
{
    ++m_grabProbes;
    if (m_grabbed)
        return QtFuture::makeReadyFuture(*m_grabbed);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Kept in m_pending so the promise outlives this call and its future stays unfinished.
    m_pending.append(promise);
    return promise->future();
}
