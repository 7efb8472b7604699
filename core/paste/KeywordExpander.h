#pragma once

#include "core/paste/KeywordMatcher.h"
#include "core/store/ClipItem.h"
#include "platform/KeyboardListener.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class PasteService;
class Pasteboard;

// Replaces a snippet keyword typed in any application by its clip's text.
//
// Listens to every key press (KeyboardListener) while expansion is enabled and at least one
// keyword exists, and only then: otherwise the listener is stopped and costs nothing. Presses
// feed a KeywordMatcher; its buffer is emptied by Return, Tab, Escape, the arrows, any chord
// with Ctrl, Alt or Super, a switch of the active window, and a pause of more than `idleReset`
// between two presses. BackSpace drops the last buffered character.
//
// When a keyword completes, nothing is typed into a password field or while another client
// holds the keyboard grabbed: both are asked at that moment, bounded by `safetyCheckLimit`, and
// an answer that does not come in time, or cannot be given, counts as a refusal. The user may
// go on typing meanwhile; a press that arrives before the keyword is erased cancels the
// expansion (the erasing would hit the wrong characters). Otherwise, in order: the keyword is
// erased with one BackSpace per character, after `erasePause` the clip's text is written to
// the clipboard (as the program's own write, so capture does not record it) and pasted, and
// `restoreDelay` after the paste the previous plain text of the clipboard is put back, unless
// something else was copied meanwhile or there was no plain text to save. One expansion runs
// at a time.
//
// Typed characters live only in the matcher's buffer: never logged, stored or shown.
//
// Thread: main thread only. Ownership: the application container owns it; the services given
// must outlive it. Errors: nothing throws; a lookup that fails counts as no clip.
class KeywordExpander : public QObject
{
    Q_OBJECT

public:
    // What the focused element of the active application is, for the password-field rule.
    enum class FocusedField {
        ordinary, // a field that is no password field, or no element is known to be focused
        password,
        unknown, // the application was asked but gave no answer
    };

    // How an expansion ended.
    enum class Outcome {
        expanded,
        noClip, // the keyword's clip is gone or has no text
        refused, // a password field has the focus, another client holds the keyboard, or that
                 // could not be told in time
        cancelled, // the user typed on before the keyword was erased
        failed, // the keys could not be posted
    };
    Q_ENUM(Outcome)

    struct Services
    {
        PasteService *paste = nullptr;
        Pasteboard *pasteboard = nullptr;
        KeyboardListener *listener = nullptr;
        Clock *clock = nullptr;
        // The clip holding a keyword; run on the main thread.
        std::function<std::optional<ClipItem>(const QString &keyword)> lookup;
        // Asks what has the focus now; the future may finish on any thread.
        std::function<QFuture<FocusedField>()> focusedField;
    };

    static constexpr std::chrono::milliseconds idleReset { 5000 };
    static constexpr std::chrono::milliseconds safetyCheckLimit { 400 };
    static constexpr std::chrono::milliseconds erasePause { 40 };
    static constexpr std::chrono::milliseconds restoreDelay { 300 };
    // The largest previous clipboard text that is saved to be put back.
    static constexpr qsizetype maxSavedBytes = 16 * 1024 * 1024;

    explicit KeywordExpander(Services services, QObject *parent = nullptr);
    ~KeywordExpander() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // Replaces the keywords (and empties the buffer).
    void update(const QSet<QString> &keywords);
    bool isListening() const;
    // Stops listening until the next setEnabled or update.
    void stop();

Q_SIGNALS:
    void expansionEnded(KeywordExpander::Outcome outcome);

private:
    void sync();
    void handle(const KeyboardListener::KeyPress &press);
    void expand(const QString &keyword);

    Services m_services;
    KeywordMatcher m_matcher;
    bool m_enabled = true;
    std::optional<QDateTime> m_lastKeyAt;
    bool m_expanding = false;
    // A key was pressed after the keyword of the running expansion completed.
    bool m_typedOn = false;
};
