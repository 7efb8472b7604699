#pragma once

#include <QObject>

#include <chrono>

// Catches the user's paste chord, Ctrl+V, in every application while armed, before the
// application sees it, and holds each press until it is answered: delivered to the window that
// has the keyboard, or dropped. The press is caught only with exactly Control held (CapsLock,
// NumLock and ScrollLock do not matter); Ctrl+Shift+V, Ctrl+Alt+V and a plain V are never
// caught. The key is the one that types "v" in the current keyboard layout, followed when the
// layout changes.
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
// Errors: nothing throws. A chord that cannot be caught (another program holds it, the layout
// has no v, no display) is reported through unavailable().
class PasteKeyInterceptor : public QObject
{
    Q_OBJECT

public:
    // Identifies one held press.
    using PressId = quint64;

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
    // Ctrl+V was pressed while armed; the press waits for answer(id).
    void pressed(PasteKeyInterceptor::PressId id);
    // While armed, the chord could not be caught (at arm() or after a layout change).
    void unavailable();
};
