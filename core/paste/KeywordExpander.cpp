/*
 * Turns listener presses into matcher input and, when the matcher reports a keyword, runs one
 * expansion as a coroutine. handle filters presses and resets the buffer, expand looks the clip up
 * and starts the coroutine, and the coroutine asks the safety questions, erases, pastes and
 * restores the clipboard in a fixed order. m_expanding keeps a second expansion out until end()
 * clears it. m_typedOn is set by handle while that flag is up, and it is how the coroutine learns
 * that the user kept typing.
 */
#include "core/paste/KeywordExpander.h"

#include "core/paste/PasteService.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

Q_LOGGING_CATEGORY(lcSnippets, "app.tolva.Quillet.snippets")

namespace {

using Key = KeyboardListener::KeyPress::Key;

// Text that must never be taken as typed: line breaks and control characters.
bool isTypedText(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (c < 32 || c == 0x7f || c == 0x85 || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each step lands on the next cluster end, so "abc" counts 3, a letter followed by a combining
    // accent counts 1, and the empty string counts 0.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The clipboard's plain text, read on a worker (X11 owners answer slowly or not at all).
QFuture<std::optional<QString>> readPlainText(Pasteboard *pasteboard)
{
    // The worker lambda captures this shared pointer by value, so the source stays alive for as
    // long as the worker uses it.
    std::shared_ptr<PasteboardSource> source = pasteboard->source();
    if (!source)
        return QtFuture::makeReadyFuture(std::optional<QString>());
    return QtConcurrent::run([source]() -> std::optional<QString> {
        const QStringList types = source->types();
        const auto read = [&](const QString &type) -> std::optional<QByteArray> {
            if (!types.contains(type))
                return std::nullopt;
            PasteboardData data = source->data(type, KeywordExpander::maxSavedBytes);
            if (!data.isOk())
                return std::nullopt;
            return std::move(data.bytes);
        };
        // Both UTF-8 types are tried first; the Latin-1 STRING type is decoded only when neither
        // is offered or readable.
        for (const QString &type :
             { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING") }) {
            if (const auto bytes = read(type))
                return QString::fromUtf8(*bytes);
        }
        if (const auto bytes = read(QStringLiteral("STRING")))
            return QString::fromLatin1(*bytes);
        return std::nullopt;
    });
}

// The result of `future` when it finishes before `deadline` does, else nothing.
template<class T>
QCoro::Task<std::optional<T>> resultBefore(QFuture<T> future, QFuture<void> deadline)
{
    // When either future is already finished there is nothing to wait for; otherwise the first of
    // the two to finish resumes the task. Callers share one deadline, so a call made after it has
    // fired returns at once with whatever is already done.
    if (!future.isFinished() && !deadline.isFinished())
        co_await QtFuture::whenAny(future, deadline);
    if (future.isFinished() && !future.isCanceled() && future.resultCount() > 0)
        co_return future.result();
    co_return std::nullopt;
}

// Why nothing may be typed now, or null when it may.
const char *refusal(std::optional<bool> grabbed, std::optional<KeywordExpander::FocusedField> field)
{
    using Field = KeywordExpander::FocusedField;
    if (field == Field::password)
        return "a password field has the focus";
    if (grabbed == true)
        return "another program holds the keyboard";
    // A missing answer on either side, or an unknown field, refuses; only grabbed == false
    // together with an ordinary field reaches the null return.
    if (!grabbed || !field || field == Field::unknown)
        return "protected input could not be ruled out in time";
    return nullptr;
}

} // namespace

KeywordExpander::KeywordExpander(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Every press goes through handle on the main thread; a window switch only empties the buffer
    // and leaves a running expansion alone.
    connect(m_services.listener, &KeyboardListener::keyPressed, this, &KeywordExpander::handle);
    connect(m_services.listener, &KeyboardListener::activeWindowChanged, this,
            [this] { m_matcher.reset(); });
}

KeywordExpander::~KeywordExpander()
{
    m_services.listener->stop();
}

void KeywordExpander::setEnabled(bool enabled)
{
    m_enabled = enabled;
    sync();
}

void KeywordExpander::update(const QSet<QString> &keywords)
{
    m_matcher = KeywordMatcher(keywords);
    sync();
}

bool KeywordExpander::isListening() const
{
    return m_services.listener->isListening();
}

void KeywordExpander::stop()
{
    m_services.listener->stop();
    m_matcher.reset();
}

void KeywordExpander::sync()
{
    const QSet<QString> &keywords = m_matcher.keywords();
    // Only a non-empty keyword justifies listening: with the keywords {""} nothing could ever
    // match, so the listener is stopped.
    const bool wanted = m_enabled
        && std::any_of(keywords.cbegin(), keywords.cend(),
                       [](const QString &keyword) { return !keyword.isEmpty(); });
    if (!wanted) {
        stop();
        return;
    }
    if (!isListening() && !m_services.listener->start())
        qCWarning(lcSnippets, "Could not listen to the keyboard; snippets are not expanded");
}

void KeywordExpander::handle(const KeyboardListener::KeyPress &press)
{
    // Any press of a key other than plain typing, or any press with text, counts as typing on; a
    // typing press with empty text does not. This runs before the shortcut check, so a chord
    // pressed during the wait cancels as well.
    if (m_expanding && (press.key != Key::typing || !press.text.isEmpty()))
        m_typedOn = true;
    if (press.hasShortcutModifier) {
        m_matcher.reset();
        return;
    }
    const QDateTime now = m_services.clock->now();
    // The gap is measured from the previous press before this one is handled: "ab", then a pause
    // of 6000 ms, then "c" leaves only "c" in the buffer.
    if (m_lastKeyAt && m_lastKeyAt->msecsTo(now) > idleReset.count())
        m_matcher.reset();
    m_lastKeyAt = now;

    switch (press.key) {
    case Key::lineEnd:
    case Key::tab:
    case Key::escape:
    case Key::arrow:
        m_matcher.reset();
        return;
    case Key::backSpace:
        m_matcher.backspace();
        return;
    case Key::typing:
        break;
    }
    if (press.text.isEmpty() || !isTypedText(press.text))
        return;
    if (const std::optional<QString> keyword = m_matcher.append(press.text))
        expand(*keyword);
}

void KeywordExpander::expand(const QString &keyword)
{
    // The matcher has already emptied its buffer, so a keyword completed during a running
    // expansion is simply lost.
    if (m_expanding)
        return;
    std::optional<ClipItem> clip;
    if (m_services.lookup)
        clip = m_services.lookup(keyword);
    if (!clip || !clip->text || clip->text->isEmpty()) {
        Q_EMIT expansionEnded(Outcome::noClip);
        return;
    }
    m_expanding = true;
    m_typedOn = false;

    // The coroutine runs at once up to its first co_await. It holds only a QPointer, a copy of the
    // clip text and the keyword's length in user-perceived characters, which is the number of
    // BackSpaces sent.
    [](QPointer<KeywordExpander> self, QString text, qsizetype length) -> QCoro::Task<> {
        const Services services = self->m_services;
        const auto end = [&self](Outcome outcome) {
            if (!self)
                return;
            self->m_expanding = false;
            Q_EMIT self->expansionEnded(outcome);
        };

        // Asked together, answered within one limit.
        QFuture<void> deadline = services.clock->sleep(safetyCheckLimit);
        QFuture<bool> grabbed = services.listener->isKeyboardGrabbed();
        QFuture<FocusedField> field = services.focusedField
            ? services.focusedField()
            : QtFuture::makeReadyFuture(FocusedField::ordinary);
        QFuture<std::optional<QString>> previous = readPlainText(services.pasteboard);

        // Both answers are awaited against the same deadline, so together they wait at most
        // safetyCheckLimit, 400 ms, not 800 ms.
        const std::optional<bool> isGrabbed = co_await resultBefore(grabbed, deadline);
        const std::optional<FocusedField> focused = co_await resultBefore(field, deadline);
        if (!self)
            co_return;
        if (const char *reason = refusal(isGrabbed, focused)) {
            qCInfo(lcSnippets, "A snippet keyword was not expanded: %s", reason);
            end(Outcome::refused);
            co_return;
        }
        // Checked only after the safety answers, so any press during that wait cancels the
        // expansion.
        if (self->m_typedOn) {
            qCInfo(lcSnippets, "Typing went on after a snippet keyword; not expanded");
            end(Outcome::cancelled);
            co_return;
        }
        // The outer optional is empty when the read did not finish before the deadline, the inner
        // one when there was no plain text; in either case nothing is restored.
        const std::optional<std::optional<QString>> saved =
            co_await resultBefore(previous, deadline);

        const bool erased =
            co_await services.paste->sendKeyPresses(KeySender::Key::backSpace, int(length));
        if (!self)
            co_return;
        if (!erased) {
            qCWarning(lcSnippets, "Could not post the keys that erase a snippet keyword");
            end(Outcome::failed);
            co_return;
        }
        co_await services.clock->sleep(erasePause);
        if (!self)
            co_return;
        services.paste->writeString(text);
        // The count taken right after this write identifies it: if it is unchanged after
        // restoreDelay, nothing else was copied meanwhile and the saved text may go back.
        const qint64 written = services.pasteboard->changeCount();
        // The snippet goes where it was typed, not to a window a shortcut remembered.
        services.paste->forgetPasteTarget();
        const bool pasted = co_await services.paste->sendPasteKeystroke();
        if (!self)
            co_return;
        if (!pasted)
            qCWarning(lcSnippets, "Could not post the paste keystroke of a snippet");
        co_await services.clock->sleep(restoreDelay);
        if (!self)
            co_return;
        if (saved && *saved && services.pasteboard->changeCount() == written)
            services.paste->writeString(**saved);
        if (pasted)
            qCInfo(lcSnippets, "Expanded a snippet keyword");
        end(pasted ? Outcome::expanded : Outcome::failed);
    }(this, *clip->text, graphemeCount(keyword));
}
