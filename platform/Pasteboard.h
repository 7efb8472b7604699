#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The system clipboard (the X11 CLIPBOARD selection) as capture and the paste service see it.
//
// On X11 a copy is a promise: the content stays with the application that copied it, and every
// read asks that owner, who may be slow, busy or gone. Reading is therefore split in two:
//  - `Pasteboard` (main thread) answers cheap questions (the change count) and writes;
//  - `PasteboardSource` (one worker thread) performs the blocking requests, each bounded.
// Nothing here ever blocks the main thread on another application.

// The answer to one request for one type.
struct PasteboardData
{
    enum class Status {
        ok, // `bytes` holds the whole payload (possibly empty)
        absent, // the type is not offered, or the owner refused it
        tooLarge, // the payload exceeds the size cap of the request; `bytes` is empty
        failed, // the owner did not answer in time, went away, or the transfer broke
    };

    Status status = Status::absent;
    QByteArray bytes;

    bool isOk() const { return status == Status::ok; }
    bool operator==(const PasteboardData &) const = default;
};

// One type offered on the clipboard and its payload, for writing.
struct PasteboardEntry
{
    // Makes a payload on demand. Called on a thread of the pasteboard, never the writer's, and
    // at most once per write; it must be safe to call there (own copies, no GUI objects). An
    // empty result means the payload cannot be made: that request is refused.
    using Producer = std::function<QByteArray()>;

    QString type; // a MIME type or X11 target name, e.g. "text/plain;charset=utf-8"
    QByteArray bytes;
    // When set, `bytes` is not used: the payload is made by `produce` only if a reader asks for
    // this type, so that a costly conversion nobody pastes is never made.
    Producer produce;

    // Producers are compared by presence only.
    bool operator==(const PasteboardEntry &other) const
    {
        return type == other.type && bytes == other.bytes
            && bool(produce) == bool(other.produce);
    }
};

// Who made a change of the clipboard, as seen when the change was announced. A plain value.
struct PasteboardOrigin
{
    // The process of the client that took the clipboard, when the display server can say
    // (X-Resource on X11).
    std::optional<qint64> ownerProcess;
    // The window through which that client owns the clipboard (0: unknown).
    quint32 ownerWindow = 0;
    // The client itself (on X11 its resource base, which all of its windows share); equal for
    // two changes made by the same client, 0 when unknown.
    quint32 ownerClient = 0;
    // The active window at the moment of the change (0: none or unknown).
    quint32 frontWindow = 0;
    // The new owner is the desktop's clipboard manager (the client that owns
    // CLIPBOARD_MANAGER) taking over content another application offered: not a new copy.
    bool byClipboardManager = false;

    bool operator==(const PasteboardOrigin &) const = default;
};

// Blocking access to the clipboard's current content.
//
// Thread: created on the main thread by `Pasteboard::source()`, then used by exactly one thread
// at a time, never the main thread (the pasteboard monitor's reader thread). `changeCount()` may
// be called from any thread.
// Bounds: every `types()`/`data()` call returns within the source's per-request time-out; once
// the source's total budget for the whole read is spent, remaining calls fail at once
// (`types()` gives an empty list, `data()` gives `failed`). The Linux implementation uses a
// time-out of about one second per request and a budget of a few seconds.
// Errors: never throws; failures are reported in the result.
class PasteboardSource
{
public:
    virtual ~PasteboardSource() = default;

    // The same counter as `Pasteboard::changeCount()`, read now. Thread-safe and cheap.
    virtual qint64 changeCount() const = 0;

    // The types the current owner offers (MIME types and X11 target names, as offered; X11
    // meta targets such as TARGETS, TIMESTAMP, MULTIPLE and SAVE_TARGETS are left out). Empty
    // when nothing is offered or the owner does not answer.
    virtual QStringList types() = 0;

    // The payload of `type`. A payload larger than `maxBytes` is not transferred in full: the
    // result is `tooLarge` (the implementation may stop the transfer as soon as it knows).
    virtual PasteboardData data(const QString &type, qsizetype maxBytes) = 0;

    // Who made the change whose content this source reads (the owner asked by its first
    // request). Empty when unknown.
    virtual PasteboardOrigin origin() { return {}; }
};

// The clipboard itself.
//
// Thread: main thread only. Owned by the application container (the platform backend creates
// it); collaborators keep plain pointers and must not outlive it.
// Errors: never throws.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // A counter raised on every change of the clipboard's owner or content (on X11: every
    // XFixes selection-owner notice for CLIPBOARD, including "owner gone"). It never goes down.
    // Cheap: it reads a cached value and makes no request.
    virtual qint64 changeCount() const = 0;

    // A source for reading the current content on a worker thread. Each call gives a fresh
    // source; a source may outlive later changes of the clipboard (it then reads the newer
    // content, and its `changeCount()` tells the caller so).
    virtual std::shared_ptr<PasteboardSource> source() = 0;

    // Takes ownership of the clipboard and offers `entries` (in order of preference; a type
    // appears at most once). The call does not wait for any reader. The change count is raised
    // before the call returns, and the owner-change notice caused by this write does not raise
    // it a second time, so that `PasteboardMonitor::markOwnWrite()` right after a write covers
    // it completely. Writing an empty list clears the clipboard.
    virtual void write(const QList<PasteboardEntry> &entries) = 0;

    // Asks to be told of every change: `handler` is called, on a thread of the pasteboard's own,
    // soon after each raise of the change count (it must only post work elsewhere, quickly).
    // An empty handler removes it; once this call returns the old handler is never called
    // again. Returns false when the pasteboard cannot announce changes (then the count must be
    // polled); the handler is not kept then.
    virtual bool setChangeHandler(std::function<void()> handler)
    {
        Q_UNUSED(handler);
        return false;
    }
};
