#pragma once

#include "core/store/ClipItem.h"
#include "platform/PasteKeyInterceptor.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class PasteService;

// One-by-one pasting of stacked clips: every paste chord the user presses in any application
// pastes the next clip, until none is left.
//
// While clips remain, the interceptor catches the user's Ctrl+V and Ctrl+Shift+V. A press of the
// chord the focused window pastes with (PasteService::pastesWithShift: Ctrl+Shift+V in a
// terminal, Ctrl+V elsewhere, decided for the window that had the keyboard at the press) writes
// the next clip to the clipboard, and then the press itself goes on to the application, which
// pastes it. The other chord goes on untouched and does not advance the stack (Ctrl+V in a
// terminal is a control character, Ctrl+Shift+V elsewhere whatever the application makes of
// it). Nothing is typed for the user, so the press reaches the application exactly as it was
// made. After the last clip, and on cancel(), the interceptor lets go, and the chords paste
// whatever the clipboard holds.
//
// Two ways to begin:
//  - start(): the first clip goes on the clipboard at once and is pasted by
//    sendInitialKeystroke() (the panel's one-by-one paste); the user's presses paste the rest;
//  - startForUserPastes(): every clip is left to the user's presses, the first one included
//    (`quillet stack`); the first is put on the clipboard at once all the same.
//
// A clip that cannot be written when its turn comes (its picture file is gone, or it has been
// deleted from the history meanwhile, as far as the clip lookup tells) is skipped, and the press
// that asked for it is dropped rather than pasting the previous clip again. A press that the
// interceptor had to let go before the clip was on the clipboard keeps the clip for the next
// press.
//
// Observable state: remainingCount() (clips still to paste), position() (1-based place of the
// next clip in the run, 0 when idle), runLength() (clips in the run) and isActive(); changed()
// is emitted once for each change of any of them.
//
// Thread: main thread only. Ownership: the application container owns it; the paste service and
// the interceptor must outlive it. Errors: nothing throws; a store error in the clip lookup counts
// as a deleted clip.
class PasteStackController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int remainingCount READ remainingCount NOTIFY changed)
    Q_PROPERTY(int position READ position NOTIFY changed)
    Q_PROPERTY(int runLength READ runLength NOTIFY changed)
    Q_PROPERTY(bool isActive READ isActive NOTIFY changed)

public:
    // The clip as the history holds it now, by identifier; nothing when it is gone.
    using ClipLookup = std::function<std::optional<ClipItem>(qint64 id)>;

    PasteStackController(PasteService *paste, PasteKeyInterceptor *interceptor,
                         QObject *parent = nullptr);
    ~PasteStackController() override;

    // Looked up before each clip is written; without a lookup the clips are written as given.
    void setClipLookup(ClipLookup lookup) { m_lookup = std::move(lookup); }

    // Writes the first of `items` (as copied, links cleaned as the paste service's setting says)
    // and leaves the rest to the user's presses. When that write fails nothing is stacked.
    void start(const QList<ClipItem> &items);
    // Leaves all of `items` to the user's presses; the first is written at once. When that
    // write fails nothing is stacked.
    void startForUserPastes(const QList<ClipItem> &items);
    // Posts the paste keystroke for the clip start() wrote; true when it was sent.
    QFuture<bool> sendInitialKeystroke();
    // Forgets the remaining clips; the paste chords are the applications' again.
    void cancel();

    // The joined paste: writes the text and link clips of `items` as one plain string with
    // `separator` between them (PasteStack::joinedText, links cleaned as the paste service's
    // setting says). False, and the clipboard untouched, when that text is empty (pictures
    // only). The caller posts the paste keystroke.
    bool writeJoined(const QList<ClipItem> &items, const QString &separator);

    const QList<ClipItem> &remaining() const { return m_remaining; }
    int remainingCount() const { return int(m_remaining.size()); }
    int position() const { return m_remaining.isEmpty() ? 0 : m_runLength - remainingCount() + 1; }
    int runLength() const { return m_remaining.isEmpty() ? 0 : m_runLength; }
    bool isActive() const { return !m_remaining.isEmpty(); }

Q_SIGNALS:
    void changed();

private:
    void begin(const QList<ClipItem> &items, bool firstByKeystroke);
    // Writes `item` as it is now; false when it is gone or cannot be written.
    bool write(const ClipItem &item);
    void onPressed(quint64 press, PasteKeyInterceptor::Chord chord, const QStringList &windowClass);
    void advance(quint64 press);
    void stop();
    void announce(int remainingBefore, int runBefore);

    PasteService *m_paste;
    PasteKeyInterceptor *m_interceptor;
    ClipLookup m_lookup;
    QList<ClipItem> m_remaining;
    int m_runLength = 0;
};
