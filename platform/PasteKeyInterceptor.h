#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>

// Catches the user's paste chords, Ctrl+V and Ctrl+Shift+V, in every application while armed,
// before the application sees them, and holds each press until it is answered: delivered to the
// window that has the keyboard, or dropped. Each press comes with its chord and the WM_CLASS
// names of the window that has the keyboard at that moment, so that the receiver can tell the
// chord that window pastes with (terminals take Ctrl+Shift+V) from the other one, which it
// delivers untouched. A press is caught only with exactly Control, or Control and Shift, held
// (CapsLock, NumLock and ScrollLock do not matter); Ctrl+Alt+V and a plain V are never caught.
// The key is the one that types "v" in the current keyboard layout, followed when the layout
// changes.
//
// Keys the program posts itself (the paste keystroke) must not be caught: whoever posts them
// brackets them with pauseForOwnKeys()/resumeAfterOwnKeys().
//
// While a press is held the keyboard waits for the answer; a press left unanswered for
// answerLimit is delivered as it is, so the keyboard is never held longer than that.
//
// Thread: created, armed, answered and destroyed on the main thread, where its signals arrive;
// pauseForOwnKeys()/resumeAfterOwnKeys() may be called from any thread (they are meant for the
// thread that posts keys). Ownership: the application container owns it.
// Errors: nothing throws. Ctrl+V that cannot be caught (another program holds it, the layout
// has no v, no display) is reported through unavailable(). Ctrl+Shift+V held by another program
// is only logged: Ctrl+V is still caught, and terminals then paste without being caught.
class PasteKeyInterceptor : public QObject
{
    Q_OBJECT

public:
    // Identifies one held press.
    using PressId = quint64;

    enum class Chord { ctrlV, ctrlShiftV };
    Q_ENUM(Chord)

    static constexpr std::chrono::milliseconds answerLimit { 500 };

    using QObject::QObject;
    ~PasteKeyInterceptor() override = default;

    // Starts catching presses (again, after a disarm()). Returns at once; failure comes as
    // unavailable().
    virtual void arm() = 0;
    // Stops catching; a press held at this moment is delivered.
    virtual void disarm() = 0;
    // Whether arm() was the latest of arm()/disarm().
    virtual bool isArmed() const = 0;

    // Answers press `id`: `deliver` lets it reach the window that has the keyboard, otherwise
    // it is dropped. False when `id` is not held any more (answerLimit passed, or disarmed):
    // the press has been delivered already.
    virtual bool answer(PressId id, bool deliver) = 0;

    // Lets every press through until the matching resumeAfterOwnKeys(); returns once nothing is
    // caught any more (bounded: a display that does not answer gives up after a second).
    // Calls nest.
    virtual void pauseForOwnKeys() = 0;
    virtual void resumeAfterOwnKeys() = 0;

    // Pauses for the lifetime of a scope; a null interceptor does nothing.
    class OwnKeys
    {
    public:
        explicit OwnKeys(PasteKeyInterceptor *interceptor)
            : m_interceptor(interceptor)
        {
            if (m_interceptor)
                m_interceptor->pauseForOwnKeys();
        }
        ~OwnKeys()
        {
            if (m_interceptor)
                m_interceptor->resumeAfterOwnKeys();
        }
        OwnKeys(const OwnKeys &) = delete;
        OwnKeys &operator=(const OwnKeys &) = delete;

    private:
        PasteKeyInterceptor *m_interceptor;
    };

Q_SIGNALS:
    // `chord` was pressed while armed, in the window whose WM_CLASS instance and class names are
    // `windowClass` (empty when no window has the keyboard or it has no WM_CLASS); the press
    // waits for answer(id).
    void pressed(PasteKeyInterceptor::PressId id, PasteKeyInterceptor::Chord chord,
                 const QStringList &windowClass);
    // While armed, Ctrl+V could not be caught (at arm() or after a layout change).
    void unavailable();
};
