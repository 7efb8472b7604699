/*
 * Builds the clipboard flavours for each kind of clip, writes them through the pasteboard and
 * reports each write as the program's own. It also posts synthetic key strokes for pasting and
 * erasing. Key jobs all go to one single-thread pool, so remembering a target, erasing and pasting
 * run in the order they were asked for. Each job returns a future that is resolved on that worker.
 * Without a sender, the pool or accessibility trust, a job finishes at once with false or window
 * 0.
 */
#include "core/paste/PasteService.h"

#include "core/paste/CitationFormatter.h"
#include "core/paste/LinkCleaner.h"
#include "platform/Accessibility.h"
#include "platform/PasteKeyInterceptor.h"
#include "platform/Pasteboard.h"

#include <QFile>
#include <QImage>
#include <QPromise>
#include <QStringEncoder>

#include <thread>

namespace {

const QString plainTextType = QStringLiteral("text/plain;charset=utf-8");
const QString rtfType = QStringLiteral("text/rtf");
const QString htmlType = QStringLiteral("text/html");
const QString uriListType = QStringLiteral("text/uri-list");
const QString mozillaURLType = QStringLiteral("text/x-moz-url");
const QString pngType = QStringLiteral("image/png");
const QString tiffType = QStringLiteral("image/tiff");

PasteboardEntry plainText(const QString &text)
{
    return { plainTextType, text.toUtf8() };
}

// Firefox and Chromium write and read text/x-moz-url as UTF-16LE without a byte-order mark.
QByteArray mozillaURL(const QString &address)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(address);
}

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // An empty file reads as empty bytes, not nullopt; only an open or read error gives nullopt.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Whether `picture`'s header promises a picture that decode() will take; the TIFF itself is
// made only when a client asks for it.
bool convertible(const QByteArray &picture)
{
    const auto size = ImageStore::dimensions(picture);
    // Only the header is read here. The qint64 product keeps 50000 × 50000 = 2.5e9 pixels from
    // overflowing int before the comparison.
    return size && !size->isEmpty()
        && qint64(size->width()) * size->height() <= ImageStore::maxDecodePixels;
}

QByteArray tiffOf(const QByteArray &picture)
{
    const QImage image = ImageStore::decode(picture);
    // A picture that fails to decode or to encode yields empty bytes.
    if (image.isNull())
        return {};
    return ImageStore::encode(image, "tiff").value_or(QByteArray());
}

} // namespace

PasteService::PasteService(Pasteboard *pasteboard, ImageStore images,
                           OwnWriteReporter ownWriteReporter, QString citationFontFamily)
    : m_pasteboard(pasteboard)
    , m_images(std::move(images))
    , m_ownWriteReporter(std::move(ownWriteReporter))
    , m_citationFontFamily(std::move(citationFontFamily))
{ }

bool PasteService::write(const ClipItem &item, bool plainTextOnly, std::optional<bool> cleanLink)
{
    // When no entries can be built, the pasteboard is left as it was and false is returned.
    const auto entries = entriesFor(item, plainTextOnly, cleanLink);
    if (!entries)
        return false;
    writeEntries(*entries);
    return true;
}

void PasteService::writeString(const QString &text)
{
    writeEntries({ plainText(text) });
}

bool PasteService::writeCitation(const ClipItem &item, CitationFormat format)
{
    const auto text = CitationFormatter::text(item, format);
    const auto rich = CitationFormatter::richText(item, m_citationFontFamily);
    // Both the plain and the rich forms are needed; if either is missing, nothing is written.
    if (!text || !rich)
        return false;
    writeEntries({ plainText(*text), { rtfType, rich->rtf }, { htmlType, rich->html.toUtf8() } });
    return true;
}

std::optional<QList<PasteboardEntry>> PasteService::entriesFor(const ClipItem &item,
                                                               bool plainTextOnly,
                                                               std::optional<bool> cleanLink) const
{
    switch (item.kind) {
    case ClipKind::text: {
        QList<PasteboardEntry> entries { plainText(item.text.value_or(QString())) };
        if (!plainTextOnly) {
            if (item.rtf)
                entries.append({ rtfType, *item.rtf });
            if (item.html)
                entries.append({ htmlType, item.html->toUtf8() });
        }
        return entries;
    }
    case ClipKind::link: {
        QString address = item.text.value_or(QString());
        // An explicit cleanLink wins over the m_cleanLinks setting in either direction.
        if (cleanLink.value_or(m_cleanLinks))
            address = LinkCleaner::cleanedString(address);
        QList<PasteboardEntry> entries { plainText(address) };
        if (!address.isEmpty()) {
            // text/uri-list lines end in CRLF. An empty address gets only the plain entry, so no
            // empty link is offered.
            entries.append({ uriListType, address.toUtf8() + "\r\n" });
            entries.append({ mozillaURLType, mozillaURL(address) });
        }
        return entries;
    }
    case ClipKind::image:
    case ClipKind::screenshot:
        if (plainTextOnly) {
            // A picture pasted as plain text falls back to its recognised text, trimmed; with
            // none, write returns false and writes nothing.
            const QString recognised = item.ocrText.value_or(QString()).trimmed();
            if (recognised.isEmpty())
                return std::nullopt;
            return QList<PasteboardEntry> { plainText(recognised) };
        }
        return pictureEntries(item);
    }
    return std::nullopt;
}

std::optional<QList<PasteboardEntry>> PasteService::pictureEntries(const ClipItem &item) const
{
    if (!item.imagePath)
        return std::nullopt;
    // Only names of the store's own form resolve, so a crafted path reads nothing else.
    const QString path = m_images.imageURL(*item.imagePath).toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    const auto picture = readWholeFile(path);
    if (!picture)
        return std::nullopt;
    // The PNG is given as bytes. The TIFF entry has no bytes, only a function that converts its
    // own copy of the PNG when called.
    QList<PasteboardEntry> entries { { pngType, *picture, {} } };
    // Decoding and re-encoding a large screenshot takes a good part of a second and the TIFF is
    // several times the PNG's size, while nearly every program takes the PNG.
    if (convertible(*picture))
        entries.append({ tiffType, {}, [png = *picture] { return tiffOf(png); } });
    return entries;
}

void PasteService::writeEntries(const QList<PasteboardEntry> &entries)
{
    m_pasteboard->write(entries);
    // The reporter runs right after every write this service makes, restores through writeString
    // included.
    if (m_ownWriteReporter)
        m_ownWriteReporter();
}

namespace {

// WM_CLASS instance or class names and desktop ids of terminal emulators, lower case. Terminals
// take Ctrl+V as a control character and paste with Ctrl+Shift+V.
const QStringList knownTerminals {
    u"xterm"_qs,
    u"uxterm"_qs,
    u"rxvt"_qs,
    u"urxvt"_qs,
    u"rxvt-unicode"_qs,
    u"aterm"_qs,
    u"eterm"_qs,
    u"gnome-terminal"_qs,
    u"gnome-terminal-server"_qs,
    u"org.gnome.terminal"_qs,
    u"kgx"_qs,
    u"org.gnome.console"_qs,
    u"ptyxis"_qs,
    u"org.gnome.ptyxis"_qs,
    u"konsole"_qs,
    u"org.kde.konsole"_qs,
    u"yakuake"_qs,
    u"org.kde.yakuake"_qs,
    u"xfce4-terminal"_qs,
    u"alacritty"_qs,
    u"kitty"_qs,
    u"tilix"_qs,
    u"com.gexperts.tilix"_qs,
    u"terminator"_qs,
    u"st"_qs,
    u"st-256color"_qs,
    u"foot"_qs,
    u"footclient"_qs,
    u"wezterm"_qs,
    u"org.wezfurlong.wezterm"_qs,
    u"lxterminal"_qs,
    u"mate-terminal"_qs,
    u"qterminal"_qs,
    u"terminology"_qs,
    u"sakura"_qs,
    u"guake"_qs,
    u"tilda"_qs,
    u"cool-retro-term"_qs,
    u"deepin-terminal"_qs,
    u"contour"_qs,
    u"blackbox"_qs,
    u"com.raggesilver.blackbox"_qs,
    u"ghostty"_qs,
    u"com.mitchellh.ghostty"_qs,
    u"roxterm"_qs,
    u"termite"_qs,
    u"hyper"_qs,
};

} // namespace

void PasteService::setKeySender(KeySender *sender, Accessibility *accessibility)
{
    m_keySender = sender;
    m_accessibility = accessibility;
    // The pool is made once and kept across later calls. Its single thread means key jobs never
    // overlap and run in the order they were started.
    if (!m_keyWorker) {
        m_keyWorker = std::make_unique<QThreadPool>();
        m_keyWorker->setMaxThreadCount(1);
        m_keyWorker->setObjectName(u"paste keys"_qs);
    }
}

bool PasteService::isTerminal(const QStringList &windowClass, const QStringList &extraClasses)
{
    for (const QString &name : windowClass) {
        // Names are trimmed and lower-cased before the lookup, so "Konsole" and " XTerm " both
        // match; blank names are skipped.
        const QString lower = name.trimmed().toLower();
        if (lower.isEmpty())
            continue;
        if (knownTerminals.contains(lower))
            return true;
        for (const QString &extra : extraClasses) {
            if (lower.compare(extra.trimmed(), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QList<KeySender::Stroke> PasteService::pasteStrokes(const QList<quint32> &held, quint32 control,
                                                    std::optional<quint32> shift, quint32 v)
{
    QList<KeySender::Stroke> strokes;
    // Held keys are released first and pressed again last, so they do not join the chord. With
    // held {A} and no shift, the order is A up, Ctrl down, V down, V up, Ctrl up, A down.
    for (quint32 key : held)
        strokes.append({ key, false });
    strokes.append({ control, true });
    if (shift)
        strokes.append({ *shift, true });
    strokes.append({ v, true });
    strokes.append({ v, false });
    if (shift)
        strokes.append({ *shift, false });
    strokes.append({ control, false });
    for (quint32 key : held)
        strokes.append({ key, true });
    return strokes;
}

QFuture<KeySender::WindowId> PasteService::rememberPasteTarget()
{
    auto promise = std::make_shared<QPromise<KeySender::WindowId>>();
    QFuture<KeySender::WindowId> future = promise->future();
    promise->start();
    if (!m_keySender || !m_keyWorker) {
        promise->addResult(0);
        promise->finish();
        return future;
    }
    KeySender *sender = m_keySender;
    // The job stores the active window in the shared target, which a later paste job reads on the
    // same worker.
    m_keyWorker->start([sender, target = m_pasteTarget, promise] {
        const KeySender::WindowId window = sender->activeWindow();
        target->store(window);
        promise->addResult(window);
        promise->finish();
    });
    return future;
}

QFuture<bool> PasteService::onKeyWorker(std::function<bool(KeySender &)> keys)
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    // Each refusal finishes the future with false at once, so nothing is queued and no caller
    // waits on the worker.
    if (!m_keySender || !m_keyWorker || !m_accessibility || !m_accessibility->isProcessTrusted()) {
        promise->addResult(false);
        promise->finish();
        return future;
    }
    m_keyWorker->start([sender = m_keySender, keys = std::move(keys), promise] {
        promise->addResult(keys(*sender));
        promise->finish();
    });
    return future;
}

QFuture<bool> PasteService::sendPasteKeystroke()
{
    PasteKeyInterceptor *interceptor = m_keyInterceptor;
    const QStringList extraTerminals = m_extraTerminalClasses;
    // The target is read on the worker, after any remembering asked for before.
    return onKeyWorker([interceptor, pasteTarget = m_pasteTarget, extraTerminals](KeySender &keys) {
        KeySender *sender = &keys;
        const KeySender::WindowId target = pasteTarget->load();
        KeySender::WindowId window = sender->activeWindow();
        // A remembered window that is not active is raised first. If that fails within
        // pasteTargetWait, nothing is sent; otherwise refocusPause passes before any key is sent.
        if (target != 0 && window != target) {
            if (!sender->activateWindow(target, pasteTargetWait))
                return false;
            window = target;
            std::this_thread::sleep_for(refocusPause);
        }
        const std::optional<quint32> control = sender->keycodeFor(KeySender::Key::control);
        const std::optional<quint32> v = sender->keycodeFor(KeySender::Key::v);
        std::optional<quint32> shift;
        // In a terminal the chord needs Shift, and a missing Shift keycode fails the paste rather
        // than sending Ctrl+V.
        if (window != 0 && isTerminal(sender->windowClass(window), extraTerminals)) {
            shift = sender->keycodeFor(KeySender::Key::shift);
            if (!shift)
                return false;
        }
        if (!control || !v)
            return false;
        // OwnKeys stays in scope until send returns, so it spans the whole stroke sequence.
        const PasteKeyInterceptor::OwnKeys own(interceptor);
        return sender->send(pasteStrokes(sender->heldModifierKeys(), *control, shift, *v));
    });
}

QFuture<bool> PasteService::sendKeyPresses(KeySender::Key key, int count)
{
    return onKeyWorker([key, count](KeySender &keys) {
        KeySender *sender = &keys;
        const std::optional<quint32> keycode = sender->keycodeFor(key);
        // A key without a keycode sends nothing and reports false.
        if (!keycode)
            return false;
        const QList<quint32> held = sender->heldModifierKeys();
        // With held {Shift} and count 3, the list is Shift up, three down/up pairs and Shift down,
        // which makes eight strokes. A count of 0 only lifts and restores the modifiers.
        QList<KeySender::Stroke> strokes;
        for (quint32 modifier : held)
            strokes.append({ modifier, false });
        for (int i = 0; i < count; ++i) {
            strokes.append({ *keycode, true });
            strokes.append({ *keycode, false });
        }
        for (quint32 modifier : held)
            strokes.append({ modifier, true });
        return sender->send(strokes);
    });
}
