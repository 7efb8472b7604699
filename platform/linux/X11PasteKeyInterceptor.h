#pragma once

#include "platform/PasteKeyInterceptor.h"
#include "platform/linux/XcbConnection.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <thread>

// Ctrl+V and Ctrl+Shift+V caught on X11: passive key grabs on the root window in synchronous
// keyboard mode.
//
// The grabs cover Control, and Control with Shift, plus the key that types "v" in the current
// layout group (else in the first group that has it, the key the paste keystroke uses too), once
// for each mix of CapsLock, NumLock and ScrollLock. A press that matches one freezes the keyboard
// until it is answered: delivering it is XAllowEvents(ReplayKeyboard), which hands the very press
// on to the window that has the keyboard as if there had been no grab; dropping it is
// AsyncKeyboard, the rest of the press (until V is let go) then comes to us and goes nowhere. An
// unanswered press is replayed after answerLimit. Other chords never match the grabs and pass
// untouched. Each press is reported with the WM_CLASS of the EWMH active window, read at the
// press (the window the paste keystroke would decide for).
//
// The grabs are held only while armed and not paused. After a keyboard mapping change (core
// MappingNotify, XKB new keyboard or map) or a switch of the layout group (XKB state), the key
// and the lock bits are looked up again, and the grabs move when they changed.
//
// Threads: the grabs, the key events and the layout follow a thread of this object's own, over
// its own connection; arm(), disarm() and answer() run on the main thread, pauses on any thread
// (libxcb is thread-safe; every shared field is guarded by one mutex). pressed() and
// unavailable() are emitted on the main thread, queued. The destructor delivers a held press
// and stops the thread; the server drops the grab with the connection.
// Errors: nothing throws. BadAccess (another client grabs Ctrl+V) or a layout without v while
// armed is reported through unavailable(); BadAccess on Ctrl+Shift+V only is logged, and Ctrl+V
// alone is caught; without a display isValid() is false and arm() reports unavailable() at once.
class X11PasteKeyInterceptor final : public PasteKeyInterceptor
{
    Q_OBJECT

public:
    explicit X11PasteKeyInterceptor(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11PasteKeyInterceptor() override;

    bool isValid() const { return m_thread.joinable(); }
    // The key held now (0 while nothing is grabbed): tells a test where a layout change led.
    quint32 grabbedKeycode() const;
    // Waits (bounded by a second) until every arm, disarm, pause and layout change asked for so
    // far has reached the server; for tests and the thread that posts keys.
    void settle();

    void arm() override;
    void disarm() override;
    bool isArmed() const override;
    bool answer(PressId id, bool deliver) override;
    void pauseForOwnKeys() override;
    void resumeAfterOwnKeys() override;

private:
    struct Worker;

    // Asks the thread to bring the grab in line with the wanted state; `lock` holds m_mutex.
    quint64 request(std::unique_lock<std::mutex> &lock);
    void waitApplied(std::unique_lock<std::mutex> &lock, quint64 generation);
    // Lets a held press go on to its window; `lock` holds m_mutex.
    void replayHeld(std::unique_lock<std::mutex> &lock);
    void run();

    XcbConnection m_connection;
    XcbWakeup m_wakeup;

    mutable std::mutex m_mutex;
    std::condition_variable m_appliedChanged;
    // Guarded by m_mutex:
    bool m_armed = false;
    int m_paused = 0;
    bool m_stopping = false;
    quint64 m_requested = 0; // generation of the latest change asked for
    quint64 m_applied = 0; // generation the server has seen
    PressId m_held = 0; // the press the keyboard waits for, 0 when none
    xcb_timestamp_t m_heldTime = 0;
    PressId m_lastPress = 0;
    quint32 m_grabbedKeycode = 0;

    std::unique_ptr<Worker> m_worker; // the thread's own
    std::thread m_thread;
};
