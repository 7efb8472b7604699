/*
 * Plays a paste-key interceptor: a press is caught only while armed, not paused and available. A
 * caught press gets an id and a held outcome, and pressed lets a receiver answer before press
 * returns. Pauses nest as a counter.
 */
#include "platform/testing/FakePasteKeyInterceptor.h"

void FakePasteKeyInterceptor::arm()
{
    {
        QMutexLocker lock(&m_mutex);
        m_armed = true;
    }
    // The flag is set first, so an unavailable interceptor still reads as armed while catches()
    // stays false.
    if (!m_available)
        Q_EMIT unavailable();
}

void FakePasteKeyInterceptor::disarm()
{
    QMutexLocker lock(&m_mutex);
    m_armed = false;
    // Disarming lets every press still held through as delivered.
    for (Outcome &outcome : m_presses) {
        if (outcome == Outcome::held)
            outcome = Outcome::delivered;
    }
}

bool FakePasteKeyInterceptor::isArmed() const
{
    QMutexLocker lock(&m_mutex);
    return m_armed;
}

bool FakePasteKeyInterceptor::answer(PressId id, bool deliver)
{
    const auto it = m_presses.find(id);
    // Only a held press takes an answer. An unknown id, one already answered, or one delivered by
    // the too-late setting returns false.
    if (it == m_presses.end() || *it != Outcome::held)
        return false;
    *it = deliver ? Outcome::delivered : Outcome::dropped;
    return true;
}

void FakePasteKeyInterceptor::pauseForOwnKeys()
{
    QMutexLocker lock(&m_mutex);
    ++m_paused;
    ++m_pauses;
}

void FakePasteKeyInterceptor::resumeAfterOwnKeys()
{
    QMutexLocker lock(&m_mutex);
    // Resumes stop at zero, so two pauses need two resumes.
    if (m_paused > 0)
        --m_paused;
}

bool FakePasteKeyInterceptor::catches() const
{
    QMutexLocker lock(&m_mutex);
    return m_armed && m_paused == 0 && m_available;
}

int FakePasteKeyInterceptor::pauses() const
{
    QMutexLocker lock(&m_mutex);
    return m_pauses;
}

FakePasteKeyInterceptor::Outcome FakePasteKeyInterceptor::press(Chord chord,
                                                                const QStringList &windowClass)
{
    if (!catches())
        return Outcome::notCaught;
    const PressId id = m_nextId++;
    m_presses.insert(id, m_tooLate ? Outcome::delivered : Outcome::held);
    Q_EMIT pressed(id, chord, windowClass);
    // Read back after the signal, so the outcome includes an answer given by a same-thread
    // receiver.
    return m_presses.value(id);
}
