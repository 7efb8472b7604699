#pragma once

#include "core/paste/CitationFormat.h"
#include "core/store/ClipItem.h"
#include "core/store/ImageStore.h"
#include "platform/KeySender.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class PasteKeyInterceptor;
class Pasteboard;
struct PasteboardEntry;

// Puts recorded clips back on the clipboard: as copied, as plain text, as a clean link, or as a
// citation, and plain strings for the views that copy a value.
//
// What each clip offers (MIME types; the X11 pasteboard adds UTF8_STRING, STRING and TEXT for
// the plain text):
//  - text: "text/plain;charset=utf-8", then "text/rtf" and "text/html" when the clip has them
//    and the paste is not plain;
//  - link: the address as plain text, as "text/uri-list" and as "text/x-moz-url" (UTF-16LE, the
//    browsers' form), cleaned of tracking parameters when asked;
//  - image or screenshot: "image/png" (the stored file's bytes as they are) and "image/tiff"
//    (made from it only when a client asks for it, on the pasteboard's thread; left out when
//    the picture's header is unreadable); pasted as plain text, the recognised text.
//
// A write that cannot be made (a picture whose file is gone, a plain paste of a picture without
// recognised text, a citation without source) leaves the clipboard as it was, so the user's
// current clipboard is never lost to a failed paste. Every write that reached the clipboard is
// reported through `ownWriteReporter` (the container wires it to
// PasteboardMonitor::markOwnWrite) so that capture never records it as a copy; nothing is
// reported when nothing was written, because taking the change count as seen then could hide a
// real copy that has not been read yet.
//
// The paste keystroke (after a write, so that the target application pastes it) is Ctrl+V, or
// Ctrl+Shift+V when the receiving window is a terminal emulator (known WM_CLASS names and
// desktop ids, plus the ones of setExtraTerminalClasses). The modifier keys the user still holds
// from a shortcut are released for it and pressed again afterwards, so the target sees exactly
// that chord and the keyboard is left as the user holds it. A remembered paste target that lost
// the keyboard meanwhile is activated again first (bounded by pasteTargetWait); when it cannot
// be, no keystroke is sent. All key work runs in order on a worker thread of this object.
//
// Thread: main thread only. Ownership: the application container owns it; `pasteboard`, and the
// key sender and accessibility service when set, must outlive it. Errors: never throws;
// failures are the `false` results.
class PasteService
{
public:
    using OwnWriteReporter = std::function<void()>;

    // `ownWriteReporter` may be empty (contexts without capture). `citationFontFamily` is the
    // family the rich flavours of a citation are set in (the desktop's UI font).
    PasteService(Pasteboard *pasteboard, ImageStore images, OwnWriteReporter ownWriteReporter = {},
                 QString citationFontFamily = QStringLiteral("sans-serif"));

    // Whether link clips are cleaned when the caller does not say (the "cleanLinks" setting).
    bool cleanLinks() const { return m_cleanLinks; }
    void setCleanLinks(bool clean) { m_cleanLinks = clean; }

    // Replaces the clipboard with `item`; true when something was written. `cleanLink` absent:
    // follow cleanLinks(). `plainTextOnly` leaves out a text clip's rich flavours and turns a
    // picture into its recognised text (trimmed); it does not change links.
    bool write(const ClipItem &item, bool plainTextOnly = false,
               std::optional<bool> cleanLink = std::nullopt);

    // Replaces the clipboard with one plain string (an empty one included).
    void writeString(const QString &text);

    // Writes `item` as a citation in `format` as plain text, with the quote and its linked
    // source as RTF and HTML. False, and the clipboard untouched, when the clip has no
    // citation (see CitationFormatter).
    bool writeCitation(const ClipItem &item, CitationFormat format);

    // How long a paste target that lost the keyboard may take to get it back.
    static constexpr std::chrono::milliseconds pasteTargetWait { 300 };
    // The pause between giving the keyboard back to the target and the keystroke, so that it has
    // taken the focus in before the keys arrive.
    static constexpr std::chrono::milliseconds refocusPause { 60 };

    // What posts keys (either may be null: then no keystroke is ever sent). `accessibility`
    // answers whether posting keys is allowed.
    void setKeySender(KeySender *sender, Accessibility *accessibility);
    // The interceptor of the user's Ctrl+V (may be null): paused while the paste keystroke is
    // posted, so that it never catches our own keys. It must outlive this service.
    void setKeyInterceptor(PasteKeyInterceptor *interceptor) { m_keyInterceptor = interceptor; }

    // Window classes that paste with Ctrl+Shift+V besides the known terminals (the
    // "terminalWindowClasses" setting); compared without regard to case.
    void setExtraTerminalClasses(const QStringList &classes) { m_extraTerminalClasses = classes; }
    // Whether a window with `windowClass` (WM_CLASS instance and class names) is a terminal.
    static bool isTerminal(const QStringList &windowClass, const QStringList &extraClasses = {});
    // Whether a window with `windowClass` pastes with Ctrl+Shift+V: a known terminal or one of
    // setExtraTerminalClasses(), as the paste keystroke decides. The paste stack asks it.
    bool pastesWithShift(const QStringList &windowClass) const
    {
        return isTerminal(windowClass, m_extraTerminalClasses);
    }

    // The strokes of one paste: the `held` modifier keys released, control (and shift) with v
    // pressed and released, and the held keys pressed again.
    static QList<KeySender::Stroke> pasteStrokes(const QList<quint32> &held, quint32 control,
                                                 std::optional<quint32> shift, quint32 v);

    // Records the window that has the keyboard now (call it before our own window takes it) as
    // the window the next keystrokes go to. Does not wait: the window is looked up on the key
    // worker, ahead of any keystroke asked for later; the future gives it (0 without a key
    // sender).
    QFuture<KeySender::WindowId> rememberPasteTarget();
    void forgetPasteTarget() { m_pasteTarget->store(0); }
    // The remembered window as far as the key worker has looked it up.
    KeySender::WindowId pasteTarget() const { return m_pasteTarget->load(); }

    // Posts the paste keystroke to the paste target, else to the active window. The future is
    // true when the keys were posted; false without trust or a key sender, when a key of the
    // chord is missing from the keymap, or when the target could not be given the keyboard.
    QFuture<bool> sendPasteKeystroke();

    // Posts `count` presses of `key` to the active window, back to back, after the key work
    // asked for before (the held modifier keys released around them, as for the paste). The
    // future is true when the keys were posted; false without trust or a key sender, or when
    // the keymap has no such key.
    QFuture<bool> sendKeyPresses(KeySender::Key key, int count);

private:
    // Runs `keys` on the key worker with the key sender; false at once when keys cannot be
    // posted (no sender, or not trusted).
    QFuture<bool> onKeyWorker(std::function<bool(KeySender &)> keys);
    // The entries for `item`, or nullopt when nothing usable can be written.
    std::optional<QList<PasteboardEntry>> entriesFor(const ClipItem &item, bool plainTextOnly,
                                                     std::optional<bool> cleanLink) const;
    std::optional<QList<PasteboardEntry>> pictureEntries(const ClipItem &item) const;
    void writeEntries(const QList<PasteboardEntry> &entries);

    Pasteboard *m_pasteboard;
    ImageStore m_images;
    OwnWriteReporter m_ownWriteReporter;
    QString m_citationFontFamily;
    bool m_cleanLinks = false;

    KeySender *m_keySender = nullptr;
    Accessibility *m_accessibility = nullptr;
    PasteKeyInterceptor *m_keyInterceptor = nullptr;
    QStringList m_extraTerminalClasses;
    // Written on the key worker, read there and by pasteTarget().
    std::shared_ptr<std::atomic<KeySender::WindowId>> m_pasteTarget =
        std::make_shared<std::atomic<KeySender::WindowId>>(0);
    // One thread, so that key work runs in the order asked; declared last so that its
    // destructor waits for that work before the members it reads go.
    std::unique_ptr<QThreadPool> m_keyWorker;
};
