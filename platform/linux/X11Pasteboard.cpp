#include "platform/linux/X11Pasteboard.h"

#include "platform/linux/X11ClipboardWatcher.h"
#include "platform/linux/X11SelectionOwner.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QString>

#include <chrono>
#include <thread>

namespace {

// How long a source waits for the watcher to note the origin of the owner it reads.
constexpr std::chrono::milliseconds originWait { 100 };

// Targets that describe the selection rather than hold its content.
bool isMetaTarget(const QByteArray &target)
{
    static const QSet<QByteArray> meta { "TARGETS",         "TIMESTAMP",
                                         "MULTIPLE",        "SAVE_TARGETS",
                                         "DELETE",          "INSERT_SELECTION",
                                         "INSERT_PROPERTY", "_QUILLET_TIMESTAMP" };
    return meta.contains(target);
}

PasteboardData::Status toStatus(X11SelectionReader::Status status)
{
    switch (status) {
    case X11SelectionReader::Status::ok:
        return PasteboardData::Status::ok;
    case X11SelectionReader::Status::noOwner:
    case X11SelectionReader::Status::refused:
        return PasteboardData::Status::absent;
    case X11SelectionReader::Status::tooLarge:
        return PasteboardData::Status::tooLarge;
    case X11SelectionReader::Status::timedOut:
    case X11SelectionReader::Status::failed:
        break;
    }
    return PasteboardData::Status::failed;
}

class X11PasteboardSource : public PasteboardSource
{
public:
    X11PasteboardSource(std::shared_ptr<X11ClipboardWatcher> watcher,
                        const X11Pasteboard::Options &options)
        : m_watcher(std::move(watcher))
        , m_reader(options.display, options.selection, options.reading)
    { }

    qint64 changeCount() const override { return m_watcher->changeCount(); }

    QStringList types() override
    {
        QStringList names;
        for (const QByteArray &target : m_reader.targets()) {
            if (!isMetaTarget(target))
                names.append(QString::fromUtf8(target));
        }
        return names;
    }

    PasteboardData data(const QString &type, qsizetype maxBytes) override
    {
        // Only what the owner lists is asked for: an unlisted type costs no request.
        const QStringList offered = types();
        if (offered.isEmpty()) {
            const bool silent = m_reader.targetsStatus() == X11SelectionReader::Status::timedOut
                || m_reader.targetsStatus() == X11SelectionReader::Status::failed;
            return { silent ? PasteboardData::Status::failed : PasteboardData::Status::absent, {} };
        }
        if (!offered.contains(type))
            return { PasteboardData::Status::absent, {} };
        X11SelectionReader::Result result = m_reader.read(type.toUtf8(), maxBytes);
        return { toStatus(result.status), std::move(result.data) };
    }

    PasteboardOrigin origin() override
    {
        m_reader.targets();
        const xcb_window_t owner = m_reader.owner();
        if (owner == XCB_WINDOW_NONE || !m_watcher->isValid())
            return {};
        // The watcher notes the origin as the notice arrives, within moments of the change; a
        // read that raced ahead of it waits that long.
        const QDeadlineTimer deadline(originWait.count());
        for (;;) {
            if (auto origin = m_watcher->origin(owner))
                return *origin;
            if (deadline.hasExpired())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Still the owner's own client: the copy is never given to whatever is in front later.
        PasteboardOrigin fallback;
        fallback.ownerWindow = owner;
        fallback.ownerClient = m_watcher->clientOf(owner);
        return fallback;
    }

private:
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    X11SelectionReader m_reader;
};

QList<X11SelectionOwner::Item> withTextAliases(const QList<PasteboardEntry> &entries)
{
    QList<X11SelectionOwner::Item> items;
    QSet<QString> named;
    for (const PasteboardEntry &entry : entries) {
        if (named.contains(entry.type))
            continue;
        named.insert(entry.type);
        items.append({ entry.type.toUtf8(), entry.bytes, entry.produce, {} });
    }
    const PasteboardEntry *text = nullptr;
    for (const PasteboardEntry &entry : entries) {
        if (entry.produce)
            continue;
        if (entry.type == QLatin1String("text/plain;charset=utf-8")
            || (entry.type == QLatin1String("text/plain") && !text))
            text = &entry;
    }
    if (!text)
        return items;
    const auto alias = [&](const QString &target, const QByteArray &bytes,
                           const QByteArray &type = {}) {
        if (!named.contains(target))
            items.append({ target.toUtf8(), bytes, {}, type });
    };
    alias(QStringLiteral("UTF8_STRING"), text->bytes);
    // Toolkits offer UTF-8 under the bare MIME name too, and some clients (Java, Emacs) ask
    // for nothing else.
    alias(QStringLiteral("text/plain"), text->bytes);
    alias(QStringLiteral("STRING"), QString::fromUtf8(text->bytes).toLatin1());
    // TEXT asks for whatever encoding the owner likes; the answer's type names it.
    alias(QStringLiteral("TEXT"), text->bytes, QByteArrayLiteral("UTF8_STRING"));
    return items;
}

} // namespace

X11Pasteboard::X11Pasteboard()
    : X11Pasteboard(Options {})
{ }

X11Pasteboard::X11Pasteboard(Options options)
    : m_options(std::move(options))
    , m_watcher(std::make_shared<X11ClipboardWatcher>(m_options.display, m_options.selection))
    , m_owner(std::make_unique<X11SelectionOwner>(m_options.display, m_options.selection,
                                                  m_options.writePieceBytes))
{ }

X11Pasteboard::~X11Pasteboard() = default;

bool X11Pasteboard::isValid() const
{
    return m_watcher->isValid() && m_owner->isValid();
}

qint64 X11Pasteboard::changeCount() const
{
    return m_watcher->changeCount();
}

std::shared_ptr<PasteboardSource> X11Pasteboard::source()
{
    return std::make_shared<X11PasteboardSource>(m_watcher, m_options);
}

bool X11Pasteboard::setChangeHandler(std::function<void()> handler)
{
    return m_watcher->setChangeHandler(std::move(handler));
}

void X11Pasteboard::write(const QList<PasteboardEntry> &entries)
{
    if (!m_owner->isValid())
        return;
    // Counted before the owner thread takes the selection, so that the caller's next read of
    // the change count already includes this write.
    m_watcher->countOwnChange(m_owner->window());
    m_owner->offer(withTextAliases(entries));
}
