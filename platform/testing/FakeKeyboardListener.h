#pragma once

#include "platform/KeyboardListener.h"

#include <QMutex>
#include <QPromise>

#include <memory>
#include <optional>

// A KeyboardListener driven by the test: `press` and `switchWindow` emit what a user would
// cause while it listens (nothing while stopped, as the real one). The grab answer is set by
// the test, or left pending to stand for a display that does not answer. Announced synthetic
// keys are only recorded.
//
// Thread: main thread, except `expectInjected` and the readers of what was announced.
class FakeKeyboardListener : public KeyboardListener
{
    Q_OBJECT

public:
    using KeyboardListener::KeyboardListener;

    // Types `text` as one press of a character key.
    void type(const QString &text, bool shortcutModifier = false);
    void press(KeyPress::Key key, bool shortcutModifier = false);
    void switchWindow();

    // Answer of the next grab probes; nullopt: the probe never finishes.
    void setGrabbed(std::optional<bool> grabbed) { m_grabbed = grabbed; }
    // When false, start() fails.
    void setCanListen(bool can) { m_canListen = can; }

    int starts() const { return m_starts; }
    int grabProbes() const { return m_grabProbes; }
    QList<KeySender::Stroke> announced() const;

    bool start() override;
    void stop() override;
    bool isListening() const override { return m_listening; }
    void expectInjected(const QList<KeySender::Stroke> &strokes) override;
    QFuture<bool> isKeyboardGrabbed() override;

private:
    bool m_listening = false;
    bool m_canListen = true;
    int m_starts = 0;
    int m_grabProbes = 0;
    std::optional<bool> m_grabbed = false;
    mutable QMutex m_mutex;
    QList<KeySender::Stroke> m_announced;
    // Probes that never answer.
    QList<std::shared_ptr<QPromise<bool>>> m_pending;
};
