#pragma once

#include "platform/PasteKeyInterceptor.h"

#include <QHash>
#include <QMutex>

// An in-memory interceptor: press() plays the user's Ctrl+V or Ctrl+Shift+V in a window of a
// given WM_CLASS and tells what became of it. The
// pressed() signal is emitted inside press(), so a receiver on the same thread has answered by
// the time press() returns. Tests may ask catches() from any thread (a key sender posting keys
// does), everything else on the test's thread.
class FakePasteKeyInterceptor final : public PasteKeyInterceptor
{
    Q_OBJECT

public:
    enum class Outcome {
        notCaught, // not armed, paused or unavailable: the application got the press untouched
        delivered, // caught, then let through by the answer (or by the answer limit)
        dropped, // caught and dropped
        held, // caught and not answered yet
    };

    using PasteKeyInterceptor::PasteKeyInterceptor;

    void arm() override;
    void disarm() override;
    bool isArmed() const override;
    bool answer(PressId id, bool deliver) override;
    void pauseForOwnKeys() override;
    void resumeAfterOwnKeys() override;

    // When false, arm() reports unavailable() (another program holds Ctrl+V).
    void setAvailable(bool available) { m_available = available; }
    // When true, each press outlives the answer limit before it is answered: answer() comes
    // too late and the press has been delivered untouched.
    void setAnswersTooLate(bool late) { m_tooLate = late; }

    // The user presses `chord` in a window of `windowClass`.
    Outcome press(Chord chord = Chord::ctrlV, const QStringList &windowClass = {});
    // Whether a Ctrl+V pressed now would be caught.
    bool catches() const;
    int pauses() const;

private:
    mutable QMutex m_mutex; // guards m_armed and m_paused, read by catches() on any thread
    bool m_armed = false;
    int m_paused = 0;
    int m_pauses = 0;
    bool m_available = true;
    bool m_tooLate = false;
    PressId m_nextId = 1;
    QHash<PressId, Outcome> m_presses;
};
