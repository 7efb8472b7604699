/*
 * Drives the one-by-one paste. begin writes the first clip and arms the interceptor for the rest.
 * Each caught press reaches onPressed, which checks the chord against the focused window, and
 * advance writes the next clip before answering the press. The run state is m_remaining and
 * m_runLength. Each entry point that changes them takes a snapshot first and ends with announce,
 * which emits changed only on a difference. begin, cancel and the unavailable handler all go
 * through stop, so the interceptor is disarmed whenever a run ends.
 */
#include "core/paste/PasteStackController.h"

#include "core/paste/PasteService.h"
#include "core/paste/PasteStack.h"
#include "platform/PasteKeyInterceptor.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcPasteStack, "app.tolva.Quillet.pastestack")

} // namespace

PasteStackController::PasteStackController(PasteService *paste, PasteKeyInterceptor *interceptor,
                                           QObject *parent)
    : QObject(parent)
    , m_paste(paste)
    , m_interceptor(interceptor)
{
    connect(m_interceptor, &PasteKeyInterceptor::pressed, this, &PasteStackController::onPressed);
    // Once the chords can no longer be caught, an active run is ended here rather than left
    // waiting for presses that never arrive.
    connect(m_interceptor, &PasteKeyInterceptor::unavailable, this, [this] {
        if (!isActive())
            return;
        qCWarning(lcPasteStack, "Could not catch Ctrl+V for the paste stack; the stack ends");
        const int before = remainingCount();
        const int runBefore = runLength();
        stop();
        announce(before, runBefore);
    });
}

PasteStackController::~PasteStackController()
{
    // Only an armed interceptor is disarmed, so a stack that ended or never began leaves it as it
    // is.
    if (m_interceptor->isArmed())
        m_interceptor->disarm();
}

void PasteStackController::start(const QList<ClipItem> &items)
{
    begin(items, true);
}

void PasteStackController::startForUserPastes(const QList<ClipItem> &items)
{
    begin(items, false);
}

void PasteStackController::begin(const QList<ClipItem> &items, bool firstByKeystroke)
{
    // The snapshot is taken before stop() so that announce compares against the old run; replacing
    // a run with one of the same length and remaining count emits nothing.
    const int before = remainingCount();
    const int runBefore = runLength();
    stop();
    // Nothing is stacked unless the first clip is written, and an empty list only clears the old
    // run. With 3 clips, start() keeps clips 2 and 3, so position() is 3 - 2 + 1 = 2;
    // startForUserPastes keeps all 3, so position() is 1.
    if (!items.isEmpty() && write(items.first())) {
        m_runLength = int(items.size());
        m_remaining = firstByKeystroke ? items.mid(1) : items;
        qCInfo(lcPasteStack, "Paste stack of %d clips started", m_runLength);
        // A single clip passed to start() leaves nothing remaining, so the interceptor stays off
        // and isActive() is false at once.
        if (!m_remaining.isEmpty())
            m_interceptor->arm();
    } else if (!items.isEmpty()) {
        qCInfo(lcPasteStack, "The first stacked clip cannot be written; nothing stacked");
    }
    announce(before, runBefore);
}

QFuture<bool> PasteStackController::sendInitialKeystroke()
{
    // The paste service pauses the interceptor around its keys: this Ctrl+V is not the user's.
    return m_paste->sendPasteKeystroke();
}

void PasteStackController::cancel()
{
    const int before = remainingCount();
    const int runBefore = runLength();
    if (isActive())
        qCInfo(lcPasteStack, "Paste stack cancelled with %d clips left", before);
    stop();
    announce(before, runBefore);
}

bool PasteStackController::writeJoined(const QList<ClipItem> &items, const QString &separator)
{
    const QString text = PasteStack::joinedText(items, m_paste->cleanLinks(), separator);
    // Empty text means no text or link clip gave any characters; returning before writeString
    // keeps the clipboard unchanged.
    if (text.isEmpty())
        return false;
    m_paste->writeString(text);
    return true;
}

bool PasteStackController::write(const ClipItem &item)
{
    // Without a lookup, or for a clip with no identifier, the given copy is written as it is.
    if (!m_lookup || !item.id)
        return m_paste->write(item);
    std::optional<ClipItem> current;
    // A lookup that throws counts as a deleted clip, so the caller skips the clip and the
    // exception does not propagate.
    try {
        current = m_lookup(*item.id);
    } catch (const std::exception &) {
        current.reset();
    }
    return current && m_paste->write(*current);
}

void PasteStackController::onPressed(quint64 press, PasteKeyInterceptor::Chord chord,
                                     const QStringList &windowClass)
{
    // The paste chord is decided for each press from the window class. For example, Ctrl+V in a
    // terminal during a run is answered true and passes through without advancing.
    const auto pasteChord = m_paste->pastesWithShift(windowClass)
        ? PasteKeyInterceptor::Chord::ctrlShiftV
        : PasteKeyInterceptor::Chord::ctrlV;
    // When no run is active, every chord goes to advance, which lets the press through and disarms
    // the interceptor.
    if (chord != pasteChord && isActive()) {
        m_interceptor->answer(press, true);
        return;
    }
    advance(press);
}

void PasteStackController::advance(quint64 press)
{
    // Reached when the interceptor is still armed but nothing is left: the press is let through
    // and the interceptor released.
    if (m_remaining.isEmpty()) {
        m_interceptor->answer(press, true);
        m_interceptor->disarm();
        return;
    }
    const int before = remainingCount();
    const int runBefore = runLength();
    // The clip is removed before the write, so a failed write drops it for good, while a press
    // that was let go too early puts it back in front.
    const ClipItem next = m_remaining.takeFirst();
    if (!write(next)) {
        // Delivering the press would paste the previous clip a second time.
        m_interceptor->answer(press, false);
        qCInfo(lcPasteStack, "A stacked clip is gone or cannot be written; skipped");
    } else if (!m_interceptor->answer(press, true)) {
        // The press went on before the clip was on the clipboard: the next press pastes it.
        m_remaining.prepend(next);
        qCWarning(lcPasteStack, "A paste went through before its stacked clip was ready");
    }
    // This covers both cases: the last clip pasted and the last clip skipped.
    if (m_remaining.isEmpty()) {
        m_interceptor->disarm();
        qCInfo(lcPasteStack, "Paste stack finished");
    }
    announce(before, runBefore);
}

void PasteStackController::stop()
{
    m_remaining.clear();
    m_runLength = 0;
    if (m_interceptor->isArmed())
        m_interceptor->disarm();
}

void PasteStackController::announce(int remainingBefore, int runBefore)
{
    // Emits only when one of the two counts changed; position() and isActive() are derived from
    // them and need no check of their own.
    if (remainingBefore != remainingCount() || runBefore != runLength())
        Q_EMIT changed();
}
